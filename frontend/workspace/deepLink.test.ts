import { describe, expect, it, vi } from "vitest";
import { createDeepLinkSignIn, LAST_DEEP_LINK_TOKEN_KEY, parseDeepLink, tokenDigest, type DeepLinkDeps } from "./deepLink";

describe("parseDeepLink", () => {
  it.each<[string, unknown, { access_token: string; refresh_token: string } | null]>([
    ["the handoff URL", "movra://auth?access_token=a.b.c&refresh_token=r1", { access_token: "a.b.c", refresh_token: "r1" }],
    ["with a slash before the query", "movra://auth/?access_token=A&refresh_token=R", { access_token: "A", refresh_token: "R" }],
    ["without the question mark", "movra://authaccess_token=A&refresh_token=R", { access_token: "A", refresh_token: "R" }],
    ["any case", "MOVRA://Auth?access_token=A&refresh_token=R", { access_token: "A", refresh_token: "R" }],
    ["encoded values", "movra://auth?access_token=a%2Bb%3D&refresh_token=r%20s", { access_token: "a+b=", refresh_token: "r s" }],
    ["token stands in for access_token", "movra://auth?token=T&refresh_token=R", { access_token: "T", refresh_token: "R" }],
    ["access_token wins over token", "movra://auth?token=T&access_token=A&refresh_token=R", { access_token: "A", refresh_token: "R" }],
    ["no refresh token", "movra://auth?access_token=A", null],
    ["an empty refresh token", "movra://auth?access_token=A&refresh_token=", null],
    ["no access token", "movra://auth?refresh_token=R", null],
    ["another scheme", "https://movra.example/auth?access_token=A&refresh_token=R", null],
    ["another movra path", "movra://open?access_token=A&refresh_token=R", null],
    ["garbage", "%%%movra://auth?%E0%A4%A", null],
    ["not a string", { url: "movra://auth?access_token=A&refresh_token=R" }, null],
  ])("%s", (_name, url, expected) => {
    expect(parseDeepLink(url)).toEqual(expected);
  });
});

function memoryStorage() {
  const items = new Map<string, string>();
  return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v), items };
}

interface Account {
  id: string;
  email: string;
}

interface HarnessOptions {
  currentToken?: string;
  setError?: unknown;
  path?: string;
  /** The account each token belongs to, as the authentication service would answer. */
  accounts?: Record<string, Account>;
  /** The user's answer when asked to switch accounts; absent, nobody is asked. */
  confirm?: boolean;
  /** The ticket of the sign-in the window started. */
  started?: string;
}

function harness(options: HarnessOptions = {}) {
  let current = options.currentToken ?? null;
  const accounts = options.accounts ?? {};
  const storage = memoryStorage();
  const frames: Array<() => void> = [];
  const auth = {
    getSession: vi.fn(async () => ({ data: { session: current ? { access_token: current, user: accounts[current] } : null } })),
    getUser: vi.fn(async (jwt: string) =>
      accounts[jwt] ? { data: { user: accounts[jwt] }, error: null } : { data: { user: null }, error: { message: "invalid JWT" } },
    ),
    setSession: vi.fn(async (pair: { access_token: string }) => {
      await Promise.resolve();
      if (options.setError) return { error: options.setError };
      current = pair.access_token;
      return { error: null };
    }),
  };
  const replacePath = vi.fn();
  const log = { info: vi.fn(), warn: vi.fn(), error: vi.fn() };
  const confirm = vi.fn(async () => options.confirm === true);
  const deps: DeepLinkDeps = {
    auth,
    storage,
    nextFrame: (fn) => void frames.push(fn),
    path: () => options.path ?? "/desktop",
    replacePath,
    log,
    ...(options.confirm === undefined ? {} : { confirmSwitch: confirm }),
  };
  const signIn = createDeepLinkSignIn(deps);
  signIn.expect(options.started ?? "tA");
  return {
    signIn,
    auth,
    storage,
    frames,
    replacePath,
    log,
    confirm,
    current: () => current,
    signOut: () => void (current = null),
  };
}

// The answer to a sign-in the window started (harness() expects the ticket "tA").
const URL_A = "movra://auth?access_token=tokA&refresh_token=refA&ticket=tA";

describe("deep-link sign-in", () => {
  it("the same link from the scheme and from the host event (twice) sets the session once", async () => {
    const h = harness();
    await Promise.all([h.signIn.handle([URL_A][0]), h.signIn.handle(URL_A), h.signIn.handle(URL_A)]);
    await h.signIn.handle(URL_A);
    expect(h.auth.setSession).toHaveBeenCalledTimes(1);
    expect(h.auth.setSession).toHaveBeenCalledWith({ access_token: "tokA", refresh_token: "refA" });
  });

  it("remembers the accepted token in session storage as a digest, never in clear", async () => {
    const h = harness();
    await h.signIn.handle(URL_A);
    const stored = h.storage.items.get(LAST_DEEP_LINK_TOKEN_KEY);
    expect(stored).toBe(await tokenDigest("tokA"));
    expect(stored).not.toContain("tokA");
    // A fresh page of the same window (new memory, same session storage) ignores the link.
    const again = createDeepLinkSignIn({ ...harnessDeps(h), storage: h.storage });
    await again.handle(URL_A);
    expect(h.auth.setSession).toHaveBeenCalledTimes(1);
  });

  it("a link carrying the session already in force sets nothing and counts as accepted", async () => {
    const h = harness({ currentToken: "tokA" });
    await h.signIn.handle(URL_A);
    expect(h.auth.setSession).not.toHaveBeenCalled();
    expect(h.storage.items.get(LAST_DEEP_LINK_TOKEN_KEY)).toBe(await tokenDigest("tokA"));
  });

  it("moves a window off another path to /desktop on the next frame", async () => {
    const h = harness({ path: "/login" });
    await h.signIn.handle(URL_A);
    expect(h.replacePath).not.toHaveBeenCalled();
    h.frames.forEach((f) => f());
    expect(h.replacePath).toHaveBeenCalledWith("/desktop");
  });

  it.each<[string, unknown, "warn" | "error", boolean]>([
    [
      "a lock collision is skipped and tried again on the next delivery",
      new Error("Acquiring an exclusive Navigator LockManager lock timed out"),
      "warn",
      true,
    ],
    ["an AbortError is a lock collision too", Object.assign(new Error("aborted"), { name: "AbortError" }), "warn", true],
    ["another failure is logged and recorded as not accepted", { message: "Invalid Refresh Token" }, "error", true],
  ])("%s", async (_name, error, level, retried) => {
    const h = harness({ setError: error });
    await h.signIn.handle(URL_A);
    expect(h.log[level]).toHaveBeenCalledTimes(1);
    expect(h.storage.items.has(LAST_DEEP_LINK_TOKEN_KEY)).toBe(false);
    await h.signIn.handle(URL_A);
    expect(h.auth.setSession).toHaveBeenCalledTimes(retried ? 2 : 1);
    const logged = JSON.stringify([...h.log.warn.mock.calls, ...h.log.error.mock.calls, ...h.log.info.mock.calls]);
    expect(logged).not.toContain("tokA");
    expect(logged).not.toContain("refA");
  });

  it("ignores links without a token pair and garbage without touching the session", async () => {
    const h = harness();
    for (const url of ["movra://auth?access_token=A", "movra://auth", "hello", 42, null]) await h.signIn.handle(url);
    expect(h.auth.getSession).not.toHaveBeenCalled();
    expect(h.auth.setSession).not.toHaveBeenCalled();
  });
});

function harnessDeps(h: ReturnType<typeof harness>): DeepLinkDeps {
  return { auth: h.auth, storage: h.storage, nextFrame: () => undefined, path: () => "/desktop", replacePath: h.replacePath, log: h.log };
}

/** An unsigned token with the claims that matter here; the service's answers are the harness's. */
function jwt(claims: Record<string, unknown>): string {
  const part = (value: unknown) => btoa(JSON.stringify(value)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  return `${part({ alg: "HS256" })}.${part(claims)}.sig`;
}

const link = (access: string) => `movra://auth?access_token=${encodeURIComponent(access)}&refresh_token=r-${access.length}`;

describe("a pair delivered while a session is in force", () => {
  const ada = { id: "u1", email: "ada@example.com" };
  const bob = { id: "u2", email: "bob@example.com" };
  const adaNow = jwt({ sub: "u1", iat: 1_000 });
  const adaLater = jwt({ sub: "u1", iat: 2_000 });
  const adaEarlier = jwt({ sub: "u1", iat: 500 });
  const bobLater = jwt({ sub: "u2", iat: 2_000 });
  const accounts = { [adaNow]: ada, [adaLater]: ada, [adaEarlier]: ada, [bobLater]: bob };

  it.each<[string, { token: string; confirm?: boolean }, { set: boolean; asked: boolean; recorded: boolean }]>([
    [
      "a newer pair of the same account is taken without asking",
      { token: adaLater, confirm: false },
      { set: true, asked: false, recorded: true },
    ],
    [
      "another account's pair is taken when the user agrees",
      { token: bobLater, confirm: true },
      { set: true, asked: true, recorded: true },
    ],
    [
      "another account's pair is refused when the user declines",
      { token: bobLater, confirm: false },
      { set: false, asked: true, recorded: true },
    ],
    ["another account's pair is refused where nobody can be asked", { token: bobLater }, { set: false, asked: false, recorded: true }],
    [
      "a pair older than the session is ignored, the service not even asked",
      { token: adaEarlier, confirm: true },
      { set: false, asked: false, recorded: true },
    ],
    [
      "a pair the service does not recognise changes nothing",
      { token: jwt({ sub: "u9", iat: 3_000 }), confirm: true },
      { set: false, asked: false, recorded: false },
    ],
  ])("%s", async (_name, { token, confirm }, expected) => {
    const h = harness({ currentToken: adaNow, accounts, confirm });
    await h.signIn.handle(link(token));
    expect(h.auth.setSession).toHaveBeenCalledTimes(expected.set ? 1 : 0);
    expect(h.current()).toBe(expected.set ? token : adaNow);
    if (expected.asked) expect(h.confirm).toHaveBeenCalledWith({ current: "ada@example.com", next: "bob@example.com" });
    else expect(h.confirm).not.toHaveBeenCalled();
    expect(h.storage.items.get(LAST_DEEP_LINK_TOKEN_KEY) === (await tokenDigest(token))).toBe(expected.recorded);
    if (token === adaEarlier) expect(h.auth.getUser).not.toHaveBeenCalled();
  });

  it("asks once: the same declined link delivered again keeps the account without a second question", async () => {
    const h = harness({ currentToken: adaNow, accounts, confirm: false });
    await Promise.all([h.signIn.handle(link(bobLater)), h.signIn.handle(link(bobLater))]);
    await h.signIn.handle(link(bobLater));
    expect(h.confirm).toHaveBeenCalledTimes(1);
    expect(h.current()).toBe(adaNow);
  });
});

describe("a pair delivered while signed out", () => {
  const ada = { id: "u1", email: "ada@example.com" };
  const token = jwt({ sub: "u1", iat: 1_000 });
  const accounts = { [token]: ada };
  const withTicket = (ticket: string) => `${link(token)}&ticket=${ticket}`;

  it.each<[string, { url: string; started?: string; confirm?: boolean }, { set: boolean; asked: boolean }]>([
    [
      "the answer to a sign-in this window started is taken without asking",
      { url: withTicket("t1"), started: "t1", confirm: false },
      { set: true, asked: false },
    ],
    ["a pair nobody here asked for is taken when the user agrees", { url: link(token), confirm: true }, { set: true, asked: true }],
    ["a pair nobody here asked for is refused when the user declines", { url: link(token), confirm: false }, { set: false, asked: true }],
    [
      "a ticket of no sign-in of this window counts as not asked for",
      { url: withTicket("forged"), started: "t1", confirm: false },
      { set: false, asked: true },
    ],
    ["where nobody can be asked, a pair not asked for is refused", { url: link(token), started: "t1" }, { set: false, asked: false }],
  ])("%s", async (_name, { url, started, confirm }, expected) => {
    const h = harness({ accounts, confirm, started });
    await h.signIn.handle(url);
    expect(h.current()).toBe(expected.set ? token : null);
    if (expected.asked) expect(h.confirm).toHaveBeenCalledWith({ next: "ada@example.com" });
    else expect(h.confirm).not.toHaveBeenCalled();
  });

  it("a ticket answers its sign-in once: the same ticket with another pair is asked about", async () => {
    const other = jwt({ sub: "u1", iat: 2_000 });
    const h = harness({ accounts: { ...accounts, [other]: ada }, confirm: false, started: "t1" });
    await h.signIn.handle(withTicket("t1"));
    h.signOut();
    await h.signIn.handle(`${link(other)}&ticket=t1`);
    expect(h.confirm).toHaveBeenCalledTimes(1);
  });
});
