// Answers in Chromium as the app draws them: links go to the app's opener (the system
// browser in the host), and a part that fails to draw says what failed while the rest of
// the window stays.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { servePagesInChromium } from "./chromium";

const pages = servePagesInChromium();
let page: Page;

beforeAll(async () => {
  page = await pages.context.newPage();
  await page.goto(`${pages.origin}/tests/browser/answer-probe`);
  await page.waitForFunction(() => document.title === "answer probe ready");
});

afterAll(async () => {
  await page?.close();
});

describe("an answer in the window", () => {
  it.each([
    ["a markdown link", "**See** [the docs](https://example.com/docs?a=1).", "the docs", "https://example.com/docs?a=1"],
    ["a bare address", "**See** www.example.org for more.", "www.example.org", "http://www.example.org"],
    ["a link in prose", "Read https://example.com/guide first.", null, null],
  ])("%s opens through the app's opener", async (_what, content, label, href) => {
    await page.evaluate((c) => window.answerProbe.render(c), content);
    if (!label) {
      // Prose has no links: nothing to click.
      expect(await page.locator("a").count()).toBe(0);
      return;
    }
    const before = pages.context.pages().length;
    await page.getByRole("link", { name: label }).click();
    expect(await page.evaluate(() => window.answerProbe.opened.at(-1))).toBe(href);
    expect(pages.context.pages().length).toBe(before);
    expect(page.url()).toContain("/tests/browser/answer-probe");
  });

  it("shows 20 KB of nested quotes as text", async () => {
    await page.evaluate((c) => window.answerProbe.render(c), `**Hostile**\n\n${">".repeat(20_000)} deep`);
    await expect.poll(() => page.locator("blockquote").count()).toBeGreaterThan(0);
    expect(await page.locator("blockquote").count()).toBeLessThanOrEqual(12);
    expect(await page.locator(".ai-response-render").textContent()).toContain(`${">".repeat(100)}`);
  });

  it("a screen that fails to draw says so and the rest of the window stays", async () => {
    await page.evaluate(() => window.answerProbe.renderFailingScreen());
    const alert = page.getByRole("alert");
    await expect.poll(() => alert.textContent()).toContain("The Documents screen stopped working.");
    expect(await alert.textContent()).toContain("reading 'title'");
    expect(await page.getByRole("navigation", { name: "Sidebar" }).textContent()).toBe("Sidebar still here");
    expect(await alert.getByRole("button", { name: "Try again" }).isVisible()).toBe(true);
  });
});
