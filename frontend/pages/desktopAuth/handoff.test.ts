import { describe, expect, it, vi } from "vitest";
import { buildSignInUrl, loginAddress, readHandoffTokens, runHandoff, type HandoffPage, type HandoffView } from "./handoff";

describe("readHandoffTokens", () => {
  it.each([
    ["movra_at wins over the others", "?token=t&access_token=a&movra_at=m&refresh_token=r", "m", "r"],
    ["access_token before token", "?token=t&access_token=a&movra_rt=m&refresh_token=r", "a", "m"],
    ["empty values are skipped", "?movra_at=&access_token=&token=t&movra_rt=&refresh_token=r", "t", "r"],
    ["a missing refresh token stays empty", "?movra_at=m", "m", ""],
    ["nothing at all", "", "", ""],
  ])("%s", (_name, search, access, refresh) => {
    const tokens = readHandoffTokens("/desktop-auth/success", search);
    expect([tokens.accessToken, tokens.refreshToken]).toEqual([access, refresh]);
  });

  it.each([
    ["?movra_at=a&movra_rt=b", "/desktop-auth/success"],
    ["?from=web&movra_at=a&token=c&access_token=d&refresh_token=e&movra_rt=b&step=2", "/desktop-auth/success?from=web&step=2"],
  ])("removes all five token parameters from %s", (search, cleaned) => {
    expect(readHandoffTokens("/desktop-auth/success", search).cleanedAddress).toBe(cleaned);
  });
});

describe("buildSignInUrl", () => {
  it("encodes both tokens as URI components", () => {
    expect(buildSignInUrl("a+b/c=", "r&x=1")).toBe("movra://auth?access_token=a%2Bb%2Fc%3D&refresh_token=r%26x%3D1");
  });
});

describe("loginAddress", () => {
  it.each([
    ["https://movra.example", "", "https://movra.example/login?source=desktop"],
    ["https://movra.example//", "?redirect=/app/home?tab=1", "https://movra.example/login?source=desktop&redirect=%2Fapp%2Fhome%3Ftab%3D1"],
    ["http://127.0.0.1:3000", "?redirect=", "http://127.0.0.1:3000/login?source=desktop&redirect="],
  ])("%s %s", (base, search, expected) => {
    expect(loginAddress(base, search)).toBe(expected);
  });
});

describe("runHandoff", () => {
  function fakePage(post: HandoffPage["post"]) {
    const views: HandoffView[] = [];
    let left = false;
    const page: HandoffPage & { views: HandoffView[]; leave(): void } = {
      pathname: "/desktop-auth/success",
      search: "?movra_at=a&movra_rt=r",
      replaceAddress: vi.fn(),
      show: (view) => views.push(view),
      post,
      nextFrame: (callback) => callback(),
      navigate: vi.fn(),
      hasLeft: () => left,
      views,
      leave: () => (left = true),
    };
    return page;
  }

  it("does nothing more once the page was left while posting", async () => {
    let finish!: (ok: boolean) => void;
    const page = fakePage(() => new Promise((resolve) => (finish = resolve)));
    const run = runHandoff(page);
    page.leave();
    finish(false);
    await run;
    expect(page.views.map((v) => v.state)).toEqual(["loading"]);
    expect(page.navigate).not.toHaveBeenCalled();
  });

  it("falls back to the custom scheme when the post fails", async () => {
    const page = fakePage(async () => false);
    await runHandoff(page);
    expect(page.views.map((v) => v.state)).toEqual(["loading", "ready"]);
    expect(page.navigate).toHaveBeenCalledWith("movra://auth?access_token=a&refresh_token=r");
  });
});
