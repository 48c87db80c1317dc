// The overlay's layout in Chromium at the window sizes of its three modes, in both tones,
// from a fixture state: what stays in reach and whole, and pictures of each in build/screens/.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { OverlayViewModel } from "../../overlay/layout/types";
import { servePagesInChromium } from "./chromium";
import { screenshot } from "./workspaceFixture";

const pages = servePagesInChromium();

/** The window size of each mode, as the host sizes the overlay window. */
const SIZES = { full: { width: 1040, height: 560 }, coding: { width: 600, height: 420 } } as const;
type Mode = keyof typeof SIZES;

const now = Date.now();
const SESSION: Partial<OverlayViewModel> = {
  transcript: [
    {
      id: "e1",
      text: "Tell me about a cycle you disagreed with your manager.",
      speaker: "interviewer",
      label: "Interviewer",
      time: now,
      interim: false,
    },
    { id: "e2", text: "Sure, at Acme we had a release freeze.", speaker: "user", label: "You", time: now, interim: false },
    { id: "interim-interviewer", text: "and how did it end", speaker: "interviewer", label: "Interviewer", time: now, interim: true },
  ],
  thread: [
    {
      id: "t1",
      question: "Tell me about a time you disagreed with your manager.",
      answer: "**Situation** — a release freeze.\n\n- I asked for data\n- We shipped behind a flag",
      mode: "behavioral",
    },
  ],
  answered: [
    {
      id: "a1",
      question: "Tell me about a time you disagreed with your manager.",
      answer: "…",
      screenshots: [],
      timestamp: new Date(now).toISOString(),
    },
  ],
  degradedNotice: true,
};

let page: Page;

async function render(mode: Mode, patch: Partial<OverlayViewModel>): Promise<void> {
  await page.setViewportSize(SIZES[mode]);
  await page.evaluate(([m, p]) => window.overlayProbe.render({ mode: m, ...p }, "#e9ebef"), [mode, patch] as const);
}

/** Whether the control is drawn whole inside its pane and is what a click at its centre reaches. */
function inReach(selector: string) {
  return page.evaluate((sel) => {
    const el = document.querySelector<HTMLElement>(sel);
    if (!el) return `${sel}: missing`;
    const box = el.getBoundingClientRect();
    const pane = (el.closest(".ov-pane") ?? el.closest(".ov-panel"))!.getBoundingClientRect();
    if (box.width === 0 || box.left < pane.left || box.right > pane.right + 0.5)
      return `${sel}: cut (${box.left}–${box.right} in ${pane.left}–${pane.right})`;
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return hit && el.contains(hit) ? "ok" : `${sel}: covered by ${hit?.className}`;
  }, selector);
}

beforeAll(async () => {
  page = await pages.context.newPage();
  await page.goto(`${pages.origin}/tests/browser/overlay-probe`);
  await page.waitForFunction(() => document.title === "overlay probe ready");
});

afterAll(async () => {
  await page?.close();
});

describe("the overlay's layout", () => {
  it.each(["full", "coding"] as const)(
    "%s: the capture notice leaves the header, the answer controls and the transcript actions in reach",
    async (mode) => {
      await render(mode, SESSION);
      for (const selector of [
        ".ov-header .ov-btn--danger",
        '[aria-label^="Answer only view"]',
        ".ov-category--system-design",
        ".ov-category--behavioral",
        '[aria-label="Hide transcript"]',
        ".ov-pane--transcript .ov-live .ov-dot",
        '[aria-label="Hide questions"]',
        ".ov-degraded button",
      ])
        expect(await inReach(selector)).toBe("ok");
    },
  );

  it("the transcript's live word is shown whole or not at all", async () => {
    for (const mode of ["full", "coding"] as const) {
      await render(mode, { ...SESSION, degradedNotice: false });
      const word = await page.evaluate(() => {
        const el = document.querySelector<HTMLElement>(".ov-pane--transcript .ov-live__word")!;
        const box = el.getBoundingClientRect();
        const actions = el.closest(".ov-pane__actions")!.getBoundingClientRect();
        return getComputedStyle(el).display === "none" ? "hidden" : box.right <= actions.right + 0.5 ? "whole" : "cut";
      });
      expect(word, mode).toBe(mode === "full" ? "whole" : "hidden");
    }
  });

  it("pictures of each size and tone, with the capture notice, a transcript and an answer", async () => {
    for (const mode of ["full", "coding"] as const)
      for (const tone of ["dark", "light"] as const) {
        await render(mode, { ...SESSION, tone, plate: tone === "light" ? "light" : "warm", strength: 80 });
        await screenshot(page, `overlay-layout-${mode}-${tone}`);
      }
    await page.setViewportSize({ width: 380, height: 64 });
    for (const tone of ["dark", "light"] as const) {
      await page.evaluate(
        (t) =>
          window.overlayProbe.render(
            { mode: "stealth", tone: t, plate: t === "light" ? "light" : "warm", strength: 80, degradedNotice: true },
            "#e9ebef",
          ),
        tone,
      );
      await screenshot(page, `overlay-layout-stealth-${tone}`);
    }
  });
});
