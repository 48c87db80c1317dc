import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { resolveCleanUrl } from "./cleanUrls";

const root = mkdtempSync(join(tmpdir(), "movra-clean-urls-"));
mkdirSync(join(root, "desktop-auth"));
for (const file of ["desktop.html", "desktop-auth.html", "desktop-auth/success.html"]) writeFileSync(join(root, file), "");
writeFileSync(join(tmpdir(), "outside.html"), "");

afterAll(() => rmSync(root, { recursive: true, force: true }));

describe("resolveCleanUrl", () => {
  it.each([
    ["/desktop", "/desktop.html"],
    ["/desktop/", "/desktop.html"],
    ["/desktop?overlay=overlay", "/desktop.html?overlay=overlay"],
    ["/desktop-auth", "/desktop-auth.html"],
    ["/desktop-auth/success?movra_at=a&movra_rt=b", "/desktop-auth/success.html?movra_at=a&movra_rt=b"],
    ["/desktop.html", null],
    ["/", null],
    ["/missing", null],
    ["/_app/desktop-abc.js", null],
    ["/desktop-auth/", "/desktop-auth.html"],
    ["/../outside", null],
    ["/%2e%2e/outside", null],
    ["/%E0%A4%A", null],
  ])("%s -> %s", (url, expected) => {
    expect(resolveCleanUrl(root, url)).toBe(expected);
  });
});
