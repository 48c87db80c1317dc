import { blake2b } from "@noble/hashes/blake2.js";
import nacl from "tweetnacl";
import { afterEach, describe, expect, it, vi } from "vitest";
import { buildSignInUrl, loginAddress, postHandoff, readHandoffTokens, runHandoff, type HandoffPage, type HandoffView } from "./handoff";
import { base64url, fromBase64 } from "./sealedBox";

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
    ["?movra_at=a&movra_rt=b&movra_key=K", "/desktop-auth/success"],
  ])("removes all five token parameters and the key from %s", (search, cleaned) => {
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
    ["https://movra.example", "?movra_key=abc_-1", "https://movra.example/login?source=desktop&movra_key=abc_-1"],
  ])("%s %s", (base, search, expected) => {
    expect(loginAddress(base, search)).toBe(expected);
  });
});

describe("runHandoff", () => {
  function fakePage(post: HandoffPage["post"], search = "?movra_at=a&movra_rt=r&movra_key=K") {
    const views: HandoffView[] = [];
    let left = false;
    const page: HandoffPage & { views: HandoffView[]; leave(): void } = {
      pathname: "/desktop-auth/success",
      search,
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

  it("falls back to the custom scheme when the post fails, saying the sign-in did not reach the app", async () => {
    const page = fakePage(async () => false);
    await runHandoff(page);
    expect(page.views.map((v) => v.state)).toEqual(["loading", "ready"]);
    expect(page.views[1].message).toBe("Sign-in did not reach the Movra app. Click Open Movra to finish signing in there.");
    expect(page.navigate).toHaveBeenCalledWith("movra://auth?access_token=a&refresh_token=r");
  });

  it("posts nothing without the client's key: the pair would go in the clear to whoever listens", async () => {
    const post = vi.fn(async () => true);
    const page = fakePage(post, "?movra_at=a&movra_rt=r");
    await runHandoff(page);
    expect(post).not.toHaveBeenCalled();
    expect(page.views.map((v) => v.state)).toEqual(["loading", "ready"]);
    expect(page.navigate).toHaveBeenCalledWith("movra://auth?access_token=a&refresh_token=r");
  });

  it("says the user is signed in once the client took the pair", async () => {
    const post = vi.fn(async () => true);
    const page = fakePage(post);
    await runHandoff(page);
    expect(post).toHaveBeenCalledWith("a", "r", "K");
    expect(page.views.map((v) => v.state)).toEqual(["loading", "opened"]);
    expect(page.navigate).not.toHaveBeenCalled();
  });
});

describe("postHandoff", () => {
  afterEach(() => vi.unstubAllGlobals());

  /** What the client holding the secret key reads from a posted body. */
  function open(body: string, keys: nacl.BoxKeyPair) {
    const sealed = fromBase64((JSON.parse(body) as { sealed: string }).sealed);
    const ephemeral = sealed.subarray(0, 32);
    const nonce = blake2b(new Uint8Array([...ephemeral, ...keys.publicKey]), { dkLen: 24 });
    const plain = nacl.box.open(sealed.subarray(32), nonce, ephemeral, keys.secretKey);
    return plain && (JSON.parse(new TextDecoder().decode(plain)) as { access_token: string; refresh_token: string; proof: string });
  }

  const keys = nacl.box.keyPair();
  const key = base64url(keys.publicKey);

  it.each<[string, (body: string) => Response, boolean]>([
    ["the client that holds the key answers the proof", (body) => new Response(open(body, keys)!.proof), true],
    ["a squatter answering 200 OK like the client used to", () => new Response("OK"), false],
    ["a squatter answering an empty 200", () => new Response(""), false],
    ["the client refusing the box", () => new Response("Not sealed for a sign-in of this app", { status: 403 }), false],
  ])("%s", async (_name, answer, taken) => {
    const bodies: string[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (_url: string, init: RequestInit) => {
        bodies.push(String(init.body));
        return answer(String(init.body));
      }),
    );
    expect(await postHandoff("access.jwt", "refresh-1", key)).toBe(taken);
    // Whoever listens sees a sealed box only, never a token.
    expect(Object.keys(JSON.parse(bodies[0]))).toEqual(["sealed"]);
    expect(bodies[0]).not.toMatch(/access|refresh/);
    expect(open(bodies[0], keys)).toMatchObject({ access_token: "access.jwt", refresh_token: "refresh-1" });
  });

  it("is false for a key that is not one, without posting", async () => {
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    expect(await postHandoff("a", "r", "not-a-key")).toBe(false);
    expect(fetch).not.toHaveBeenCalled();
  });
});
