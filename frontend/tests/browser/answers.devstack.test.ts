// `useAIAssistant` mounted by React (in StrictMode, as the pages are) in Chromium, against a
// real devstack: answers stream into the view, a prefetch is taken over without a request,
// and a screen that goes away leaves no stream open at the service.

import { createClient } from "@supabase/supabase-js";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type {} from "../../bench/webview/answerProbe";
import { buildAnswerProbe } from "../../bench/webview/build.mjs";
import { devstackUnavailable, startDevstack, type RunningDevstack } from "../devstack/devstack";
import { until } from "../until";
import { launchChromium, type Browser } from "./chromium";
import { startStaticServer, type StaticServer } from "./staticServer";

const unavailable = devstackUnavailable();

let ds: RunningDevstack;
let browser: Browser;
let pages: StaticServer;
let probe: string;
let token: string;

const admin = async (path: string, method = "GET", body?: unknown) =>
  (await fetch(`${ds.origin}${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body) })).json();
const counts = () => admin("/__devstack/answers") as Promise<{ requests: Record<string, number>; openStreams: number }>;

beforeAll(async () => {
  if (unavailable) return;
  [ds, browser, probe, pages] = await Promise.all([
    startDevstack(),
    launchChromium(),
    buildAnswerProbe(),
    startStaticServer(inject("distDir")),
  ]);
  const client = createClient(ds.origin, ds.anonKey, { auth: { persistSession: false, autoRefreshToken: false } });
  const { data } = await client.auth.signUp({
    email: `hook.${process.pid}.${Date.now()}@example.com`,
    password: "correct horse battery",
  });
  token = data.session!.access_token;
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await pages?.close();
  await ds?.stop();
});

async function mounted(): Promise<Page> {
  const page = await browser.context.newPage();
  // A page of the built front end on an origin of its own, so the answer service is
  // cross-origin as it is for the host's pages.
  await page.goto(`${pages.origin}/404.html`);
  await page.addScriptTag({ content: probe });
  await page.evaluate(([origin, t]) => window.__answerBench!.mount(origin, t), [ds.origin, token]);
  await page.waitForFunction(() => window.__answerBench!.ready());
  return page;
}

const marksWhenDone = (page: Page) =>
  page.waitForFunction(() => {
    const m = window.__answerBench!.marks();
    return m.done ? m : null;
  });

describe.skipIf(unavailable)("useAIAssistant in a page", () => {
  it("streams an answer into the view, then takes a prefetch over without a request", async () => {
    const page = await mounted();
    await page.evaluate(() => window.__answerBench!.ask("What is a closure in JavaScript?"));
    const marks = (await (await marksWhenDone(page)).jsonValue())!;
    expect(marks.text).toMatch(/^_Local composer[\s\S]*✓$/);
    expect(await page.evaluate(() => window.__answerBench!.state())).toEqual({ busy: false, phase: "done" });
    expect(await page.evaluate(() => document.body.innerText)).toContain("What is a closure in JavaScript");

    const question = "How would you design a url shortener for a million users?";
    await page.evaluate((q) => window.__answerBench!.prime(q), question);
    await page.waitForFunction((q) => window.__answerBench!.primedStatus(q) === "done", question);
    const before = (await counts()).requests.answer;
    await page.evaluate((q) => window.__answerBench!.reset().then(() => window.__answerBench!.takeOver(q)), question);
    const taken = await page.evaluate(() => window.__answerBench!.marks());
    expect(taken.textBeforeReturn).toBe(true);
    expect(taken.text).toContain("url shortener");
    expect((await counts()).requests.answer).toBe(before);
    await page.close();
  }, 30_000);

  it("a screen that goes away cancels its answer and every prefetch", async () => {
    await admin("/__devstack/faults", "POST", { answerChunkDelayMs: 60 });
    try {
      const page = await mounted();
      await page.evaluate(() => {
        window.__answerBench!.prime("how does a hash map handle collisions");
        window.__answerBench!.prime("how would you design a rate limiter");
        window.__answerBench!.ask("what is a closure in javascript");
      });
      await until(counts, (c) => c.openStreams === 3, "three open streams");
      await page.evaluate(() => window.__answerBench!.unmount());
      await until(counts, (c) => c.openStreams === 0, "every stream to close");
      await page.close();
    } finally {
      await admin("/__devstack/faults", "DELETE");
    }
  }, 30_000);
});
