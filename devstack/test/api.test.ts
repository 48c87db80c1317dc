import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import type { Devstack } from "../src/server.js";
import { resolveStatic } from "../src/http/static.js";
import { signedIn, startTestDevstack } from "./helpers.js";

let ds: Devstack;
let user: Awaited<ReturnType<typeof signedIn>>;
before(async () => {
  ds = await startTestDevstack();
  user = await signedIn(ds, "api");
});
after(async () => {
  await ds?.stop();
});

const api = (
  method: string,
  p: string,
  body?: unknown,
  token: string | null = user.session.access_token,
  extra: Record<string, string> = {},
) =>
  fetch(`${ds.origin}${p}`, {
    method,
    headers: {
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
      "Content-Type": "application/json",
      Origin: "movra-app://localhost",
      ...extra,
    },
    body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
  });

async function readChunks(res: Response) {
  const chunks: Uint8Array[] = [];
  const reader = res.body!.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
  }
  return chunks;
}

const fault = (body: unknown) =>
  fetch(`${ds.origin}/__devstack/faults`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
const clearFaults = () => fetch(`${ds.origin}/__devstack/faults`, { method: "DELETE" });

describe("answer streaming", () => {
  const request = {
    focusQuestion: "How would you reverse a linked list in place?",
    recentTranscript: "Interviewer: How would you reverse a linked list in place?",
    answerModel: "gpt-4",
    company: "Acme",
    role: "Backend engineer",
    resume: "Jane Doe\nEngineer at Initech",
    parsedResume: { basics: { name: "Jane Doe" }, work: [{ company: "Initech", role: "Engineer", bullets: [] }], skills: ["Go", "Kafka"] },
    screenshots: ["data:image/jpeg;base64,/9j/AAAA"],
  };

  test("plain UTF-8 text in uneven chunks, split multi-byte characters, x-movra headers", async () => {
    const res = await api("POST", "/api/ai/answer", request);
    assert.equal(res.status, 200);
    assert.match(res.headers.get("content-type")!, /^text\/plain; charset=utf-8/);
    assert.equal(res.headers.get("x-movra-ai-mode"), "coding");
    assert.match(res.headers.get("x-movra-flow-request-id")!, /^flow_/);
    assert.match(res.headers.get("x-movra-ai-model")!, /local-composer/);
    assert.equal(res.headers.get("x-movra-ai-provider"), "movra-devstack");
    for (const h of ["x-movra-ai-auth-ms", "x-movra-ai-context-ms", "x-movra-ai-prep-ms"]) assert.match(res.headers.get(h)!, /^\d+$/);
    assert.match(res.headers.get("access-control-expose-headers")!, /x-movra-ai-mode/);
    const chunks = await readChunks(res);
    assert.ok(chunks.length > 10, "many chunks");
    assert.ok(new Set(chunks.map((c) => c.length)).size > 3, "uneven sizes");
    const decoder = new TextDecoder("utf-8", { fatal: true });
    const splitChars = chunks.filter((c) => {
      try {
        decoder.decode(c);
        return false;
      } catch {
        return true;
      }
    });
    assert.ok(splitChars.length > 0, "some chunk boundary splits a multi-byte character");
    const streaming = new TextDecoder();
    const text = chunks.map((c) => streaming.decode(c, { stream: true })).join("") + streaming.decode();
    assert.match(text, /Local composer/);
    assert.match(text, /```typescript\n[\s\S]*reverseList[\s\S]*```/);
    assert.match(text, /1 screenshot attached/);
    assert.ok(!text.includes("\uFFFD"));
    // Deterministic: same request, same text.
    const again = await (await api("POST", "/api/ai/answer", request)).text();
    assert.equal(again, text);
  });

  test("modes from the focus question and the resume", async () => {
    const intro = await api("POST", "/api/ai/answer", {
      focusQuestion: "Tell me about yourself",
      parsedResume: request.parsedResume,
      role: "SRE",
    });
    assert.equal(intro.headers.get("x-movra-ai-mode"), "behavioral");
    const t = await intro.text();
    assert.match(t, /Jane Doe/);
    assert.match(t, /Engineer at Initech/);
    const design = await api("POST", "/api/ai/answer", { focusQuestion: "How would you design a rate limiter for an API?" });
    assert.equal(design.headers.get("x-movra-ai-mode"), "system-design");
    await design.text();
    const fromTranscript = await api("POST", "/api/ai/answer", { recentTranscript: "Interviewer: What is a closure in JavaScript?" });
    assert.match(await fromTranscript.text(), /What is a closure in JavaScript/);
  });

  test("prefetch streams the same way; short focus answers 204", async () => {
    const res = await api("POST", "/api/ai/prefetch", request);
    assert.equal(res.status, 200);
    assert.match(await res.text(), /reverseList/);
    const none = await api("POST", "/api/ai/prefetch", { focusQuestion: "ok" });
    assert.equal(none.status, 204);
  });

  test("warm-up", async () => {
    const res = await api("POST", "/api/ai/warmup", { company: "Acme", role: "SRE", resume: "x" });
    const body = await res.json();
    assert.equal(body.ok, true);
    assert.equal(typeof body.warmMs, "number");
    assert.equal(typeof body.prefixLen, "number");
  });

  test("bad input: no token, malformed JSON, oversized body", async () => {
    assert.equal((await api("POST", "/api/ai/answer", request, null)).status, 401);
    assert.deepEqual(await (await api("POST", "/api/ai/answer", request, null)).json(), { error: "Unauthorized" });
    const bad = await api("POST", "/api/ai/answer", "{oops");
    assert.equal(bad.status, 400);
    assert.deepEqual(await bad.json(), { error: "Invalid JSON body" });
    const big = await api("POST", "/api/ai/answer", JSON.stringify({ screenshots: ["x".repeat(26 * 1024 * 1024)] }));
    assert.equal(big.status, 413);
  });

  test("fault switches: first model fails with 500, fallback works; stream breaks midway; delays", async () => {
    await fault({ failFirstAnswerModel: true });
    const first = await api("POST", "/api/ai/answer", { ...request, answerModel: "grok" });
    assert.equal(first.status, 500);
    assert.ok((await first.json()).error);
    const fallback = await api("POST", "/api/ai/answer", { ...request, answerModel: "gpt-4o-mini" });
    assert.equal(fallback.status, 200);
    await fallback.text();
    await clearFaults();
    await fault({ breakAnswerStream: true });
    const broken = await api("POST", "/api/ai/answer", request);
    assert.equal(broken.status, 200);
    await assert.rejects(broken.text());
    await clearFaults();
    // Delayed responses: a request held for 5 s is still unanswered when the client gives up.
    await fault({ delayMs: 5000 });
    await assert.rejects(fetch(`${ds.origin}/api/releases/version`, { signal: AbortSignal.timeout(200) }), /abort|timeout/i);
    await clearFaults();
    assert.equal((await api("GET", "/api/releases/version")).status, 200);
  });
});

describe("answer counters and the all-models fault", () => {
  const counts = async () => (await fetch(`${ds.origin}/__devstack/answers`)).json();
  const request = { focusQuestion: "How would you design a rate limiter for an API?" };

  test("requests are counted per endpoint; a stream counts as open until the client leaves", async () => {
    assert.deepEqual((await (await fetch(`${ds.origin}/__devstack/answers`, { method: "DELETE" })).json()).requests, {
      answer: 0,
      prefetch: 0,
      warmup: 0,
    });
    await fault({ answerChunkDelayMs: 50 });
    const controller = new AbortController();
    const res = await api("POST", "/api/ai/answer", request, user.session.access_token);
    const slow = await fetch(`${ds.origin}/api/ai/prefetch`, {
      method: "POST",
      headers: { Authorization: `Bearer ${user.session.access_token}`, "Content-Type": "application/json" },
      body: JSON.stringify(request),
      signal: controller.signal,
    });
    await slow.body!.getReader().read();
    assert.equal((await counts()).openStreams, 2);
    controller.abort();
    await res.body!.cancel();
    for (let i = 0; i < 100 && (await counts()).openStreams !== 0; i++) await new Promise((r) => setTimeout(r, 20));
    const after = await counts();
    assert.equal(after.openStreams, 0);
    assert.deepEqual(after.requests, { answer: 1, prefetch: 1, warmup: 0 });
    await api("POST", "/api/ai/warmup", {});
    assert.equal((await counts()).requests.warmup, 1);
    await clearFaults();
  });

  test("failAllAnswerModels fails the fallback model too", async () => {
    await fault({ failAllAnswerModels: true });
    for (const answerModel of ["grok", "gpt-4o-mini"]) {
      const res = await api("POST", "/api/ai/answer", { ...request, answerModel });
      assert.equal(res.status, 500);
      await res.body?.cancel();
    }
    await clearFaults();
  });
});

describe("service API", () => {
  test("meetings: create, update, delete in the MeetingRecord form, rows in the table", async () => {
    const doc = await user.sb.from("resumes").insert({ title: "CV", content: "x" }).select().single();
    const body = {
      company: "Acme",
      customInstructions: "STAR",
      resumeId: doc.data!.id,
      resumeText: "Jane\n",
      projectContext: null,
      isAssistant: true,
    };
    const created = await api("POST", "/api/meetings", body);
    assert.equal(created.status, 200);
    const rec = await created.json();
    assert.equal(rec._id, rec.id);
    assert.equal(rec.company, "Acme");
    assert.equal(rec.customInstructions, "STAR");
    assert.equal(rec.notes, "STAR");
    assert.equal(rec.resumeId, doc.data!.id);
    assert.equal(rec.resumeText, "Jane\n");
    assert.equal(rec.isAssistant, true);
    assert.match(rec.createdAt, /Z$/);
    const row = await user.sb.from("meetings").select("*").eq("id", rec.id).single();
    assert.equal(row.data!.custom_instructions, "STAR");
    assert.equal(row.data!.user_id, user.userId);

    const patched = await (await api("PATCH", `/api/meetings/${rec.id}`, { ...body, company: "Acme 2", resumeId: null })).json();
    assert.equal(patched.company, "Acme 2");
    assert.equal(patched.resumeId, null);
    const missing = await api("POST", "/api/meetings", { ...body, company: "  " });
    assert.equal(missing.status, 400);
    assert.ok((await missing.json()).error);
    assert.equal((await api("PATCH", "/api/meetings/not-a-uuid", body)).status, 404);
    const del = await api("DELETE", `/api/meetings/${rec.id}`);
    assert.equal(del.status, 200);
    assert.equal((await del.json()).success, true);
    assert.equal((await api("DELETE", `/api/meetings/${rec.id}`)).status, 404);
  });

  test("presence is kept and readable", async () => {
    const res = await api("POST", "/api/live/presence", { active: true, os: "linux", surface: "desktop" });
    assert.equal(res.status, 200);
    await api("POST", "/api/live/presence", { active: false, os: "linux", surface: "desktop" });
    const mine = await (await api("GET", "/api/live/presence")).json();
    assert.equal(mine.presence.active, false);
    assert.equal(mine.presence.beats, 2);
    assert.equal(mine.presence.surface, "desktop");
    const all = await (await fetch(`${ds.origin}/__devstack/presence`)).json();
    assert.ok(all.some((p: { userId: string }) => p.userId === user.userId));
    assert.equal(ds.app.presence.get(user.userId)?.os, "linux");
  });

  test("deepgram token", async () => {
    const res = await api("GET", "/api/deepgram/token");
    const body = await res.json();
    assert.equal(typeof body.key, "string");
    assert.ok(body.key.length > 20);
    const anon = await api("GET", "/api/deepgram/token", undefined, null);
    assert.equal(anon.status, 401);
    // A token of a session that signed out no longer opens the API.
    const u = await signedIn(ds, "gone");
    await u.sb.auth.signOut({ scope: "local" });
    assert.equal((await api("GET", "/api/deepgram/token", undefined, u.session.access_token)).status, 401);
  });

  test("releases: version, manifest, installers signed with minisign", async () => {
    const info = await (await fetch(`${ds.origin}/api/releases/version`, { headers: { Accept: "application/json" } })).json();
    for (const k of ["version", "macDownloadUrl", "macIntelDownloadUrl", "winDownloadUrl"]) assert.ok(info[k], k);
    const manifest = await (await fetch(`${ds.origin}/downloads/latest.json`)).json();
    assert.equal(manifest.version, info.version);
    assert.ok(manifest.notes && manifest.pub_date);
    const win = manifest.platforms["windows-x86_64"];
    assert.ok(win.url.startsWith(ds.origin));
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "movra-verify-"));
    const bin = Buffer.from(await (await fetch(win.url)).arrayBuffer());
    fs.writeFileSync(path.join(dir, "installer"), bin);
    fs.writeFileSync(path.join(dir, "installer.minisig"), Buffer.from(win.signature, "base64"));
    const pub = Buffer.from(ds.app.releases.publicKeyBase64()!, "base64").toString();
    assert.equal(ds.app.releases.publicKeyBase64()!.length, 152);
    fs.writeFileSync(path.join(dir, "key.pub"), pub);
    execFileSync("minisign", [
      "-V",
      "-q",
      "-p",
      path.join(dir, "key.pub"),
      "-m",
      path.join(dir, "installer"),
      "-x",
      path.join(dir, "installer.minisig"),
    ]);
    fs.writeFileSync(path.join(dir, "installer"), Buffer.concat([bin, Buffer.from("tampered")]));
    assert.throws(() =>
      execFileSync(
        "minisign",
        ["-V", "-q", "-p", path.join(dir, "key.pub"), "-m", path.join(dir, "installer"), "-x", path.join(dir, "installer.minisig")],
        { stdio: "pipe" },
      ),
    );
    fs.rmSync(dir, { recursive: true, force: true });
    const bumped = await (
      await fetch(`${ds.origin}/__devstack/release`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ version: "1.0.41" }),
      })
    ).json();
    assert.equal(bumped.version, "1.0.41");
    assert.equal((await (await fetch(`${ds.origin}/downloads/latest.json`)).json()).version, "1.0.41");
    assert.equal((await fetch(`${ds.origin}/downloads/..%2F..%2Fetc%2Fpasswd`)).status, 404);
  });

  test("releases: published installers, and the tampered, truncated and other-key faults", async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "movra-publish-"));
    const pkg = path.join(dir, "movra_1.0.42_amd64.deb");
    fs.writeFileSync(pkg, Buffer.from(Array.from({ length: 4096 }, (_, i) => i % 251)));
    const setup = path.join(dir, "movra_1.0.42_x64-setup.exe");
    fs.writeFileSync(setup, Buffer.from(Array.from({ length: 3000 }, (_, i) => i % 13)));
    const post = (p: string, body: unknown) =>
      fetch(`${ds.origin}${p}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
    assert.equal((await post("/__devstack/release", { version: "1.0.42", linuxPackage: "relative.deb" })).status, 400);
    assert.equal((await post("/__devstack/release", { version: "1.0.42", windowsSetup: "setup.exe" })).status, 400);
    assert.equal((await post("/__devstack/release", { version: "1.0.42", linuxPackage: pkg, windowsSetup: setup })).status, 200);
    fs.writeFileSync(path.join(dir, "key.pub"), Buffer.from(ds.app.releases.publicKeyBase64()!, "base64"));
    /** A platform's download and whether minisign accepts it with devstack's key. */
    const download = async (platform: string, file: string) => {
      const entry = (await (await fetch(`${ds.origin}/downloads/latest.json`)).json()).platforms[platform];
      assert.equal(entry.url, `${ds.origin}/downloads/${path.basename(file)}`);
      let body: Buffer | null = null;
      try {
        body = Buffer.from(await (await fetch(entry.url)).arrayBuffer());
      } catch {
        // the connection went away half way
      }
      if (!body) return { body, verified: false };
      fs.writeFileSync(path.join(dir, "got"), body);
      fs.writeFileSync(path.join(dir, "got.minisig"), Buffer.from(entry.signature, "base64"));
      const args = ["-V", "-q", "-p", path.join(dir, "key.pub"), "-m", path.join(dir, "got"), "-x", path.join(dir, "got.minisig")];
      try {
        execFileSync("minisign", args, { stdio: "pipe" });
        return { body, verified: true };
      } catch {
        return { body, verified: false };
      }
    };
    const linux = () => download("linux-x86_64", pkg);
    try {
      for (const file of [pkg, setup]) {
        const published = await download(file === pkg ? "linux-x86_64" : "windows-x86_64", file);
        assert.ok(published.verified, file);
        assert.deepEqual(published.body, fs.readFileSync(file));
      }
      for (const [fault, check] of [
        ["tampered", (r: Awaited<ReturnType<typeof linux>>) => r.body?.length === 4096 && !r.verified],
        ["truncated", (r: Awaited<ReturnType<typeof linux>>) => r.body === null || r.body.length < 4096],
        ["other-key", (r: Awaited<ReturnType<typeof linux>>) => r.body?.length === 4096 && !r.verified],
      ] as const) {
        assert.equal((await post("/__devstack/faults", { updateFault: fault })).status, 200);
        assert.ok(check(await linux()), fault);
        await fetch(`${ds.origin}/__devstack/faults`, { method: "DELETE" });
      }
      assert.ok((await linux()).verified);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test("front-end build routes: /desktop, /desktop-auth, /desktop-auth/success; no way out of the folder", () => {
    const dist = fs.mkdtempSync(path.join(os.tmpdir(), "movra-dist-"));
    fs.mkdirSync(path.join(dist, "desktop-auth"));
    for (const f of ["desktop.html", "desktop-auth.html", "desktop-auth/success.html", "_app/a.js"]) {
      fs.mkdirSync(path.dirname(path.join(dist, f)), { recursive: true });
      fs.writeFileSync(path.join(dist, f), f);
    }
    assert.equal(resolveStatic(dist, "/desktop"), path.join(dist, "desktop.html"));
    assert.equal(resolveStatic(dist, "/desktop-auth"), path.join(dist, "desktop-auth.html"));
    assert.equal(resolveStatic(dist, "/desktop-auth/success"), path.join(dist, "desktop-auth/success.html"));
    assert.equal(resolveStatic(dist, "/_app/a.js"), path.join(dist, "_app/a.js"));
    assert.equal(resolveStatic(dist, "/../../etc/passwd"), undefined);
    assert.equal(resolveStatic(dist, "/%2e%2e/%2e%2e/etc/passwd"), undefined);
    assert.equal(resolveStatic(dist, "/missing"), undefined);
    fs.rmSync(dist, { recursive: true, force: true });
  });

  test("help pages and the front-end routes", async () => {
    const faq = await fetch(`${ds.origin}/faqs`);
    assert.equal(faq.status, 200);
    assert.match(await faq.text(), /FAQs/);
    assert.equal((await fetch(`${ds.origin}/nothing-here`)).status, 404);
  });

  test("account deletion removes the user and all their rows", async () => {
    const u = await signedIn(ds, "del");
    const h = await u.sb.from("history_logs").insert({ company: "bye" }).select().single();
    await u.sb.from("session_qna").insert({ history_log_id: h.data!.id, question: "q", answer: "a" });
    await u.sb.from("resumes").insert({ title: "cv" });
    await u.sb.from("feedback").insert({ type: "message", title: "t" });
    const res = await api("POST", "/api/account/delete", undefined, u.session.access_token);
    assert.equal(res.status, 200);
    const left = await ds.app.db.pool.query(
      `select (select count(*) from auth.users where id = $1) + (select count(*) from public.profiles where id = $1) + (select count(*) from public.history_logs where user_id = $1)
        + (select count(*) from public.session_qna where history_log_id = $2) + (select count(*) from public.resumes where user_id = $1) + (select count(*) from public.feedback where user_id = $1)
        + (select count(*) from auth.refresh_tokens where user_id = $1) as n`,
      [u.userId, h.data!.id],
    );
    assert.equal(Number(left.rows[0].n), 0);
    assert.equal((await api("POST", "/api/account/delete", undefined, u.session.access_token)).status, 401);
    const signIn = await u.sb.auth.signInWithPassword({ email: u.email, password: u.password });
    assert.equal(signIn.error?.message, "Invalid login credentials");
  });
});
