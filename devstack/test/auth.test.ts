import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import type { Devstack } from "../src/server.js";
import { signHs256 } from "../src/keys.js";
import { client, freshEmail, signedIn, startTestDevstack } from "./helpers.js";

let ds: Devstack;
before(async () => {
  ds = await startTestDevstack();
});
after(async () => {
  await ds?.stop();
});

describe("auth with the official supabase-js client", () => {
  test("sign-up, password sign-in, getUser", async () => {
    const sb = client(ds);
    const email = freshEmail("signup");
    const up = await sb.auth.signUp({ email, password: "hunter22", options: { data: { full_name: "Ada Lovelace" } } });
    assert.equal(up.error, null);
    assert.ok(up.data.session?.access_token);
    assert.equal(up.data.user?.email, email);
    assert.equal(up.data.user?.user_metadata.full_name, "Ada Lovelace");

    const sb2 = client(ds);
    const inn = await sb2.auth.signInWithPassword({ email, password: "hunter22" });
    assert.equal(inn.error, null);
    const s = inn.data.session!;
    assert.equal(s.token_type, "bearer");
    assert.ok(s.expires_in > 0 && s.expires_at! > Date.now() / 1000);
    const { data, error } = await sb2.auth.getUser();
    assert.equal(error, null);
    assert.equal(data.user?.id, s.user.id);

    // The profile row exists from the sign-up trigger.
    const prof = await sb2.from("profiles").select("full_name, username, bio, role, account_role").eq("id", s.user.id).single();
    assert.equal(prof.error, null);
    assert.deepEqual(prof.data, { full_name: "Ada Lovelace", username: email.split("@")[0], bio: null, role: null, account_role: "user" });
  });

  test("errors in the auth service's shape", async () => {
    const sb = client(ds);
    const email = freshEmail("dup");
    await sb.auth.signUp({ email, password: "hunter22" });
    const again = await sb.auth.signUp({ email, password: "hunter22" });
    assert.equal(again.error?.status, 422);
    assert.equal(again.error?.code, "user_already_exists");
    const wrong = await sb.auth.signInWithPassword({ email, password: "nope-nope" });
    assert.equal(wrong.error?.status, 400);
    assert.equal(wrong.error?.message, "Invalid login credentials");
    const weak = await sb.auth.signUp({ email: freshEmail(), password: "123" });
    assert.equal(weak.error?.code, "weak_password");
    const res = await fetch(`${ds.origin}/auth/v1/token?grant_type=password`, {
      method: "POST",
      headers: { apikey: ds.anonKey, "content-type": "application/json" },
      body: "{not json",
    });
    assert.equal(res.status, 400);
    const body = await res.json();
    assert.deepEqual(Object.keys(body).sort(), ["code", "error_code", "msg"]);
  });

  test("setSession, refresh, updateUser, signOut (local)", async () => {
    const { session } = await signedIn(ds, "session");
    const sb = client(ds);
    const events: string[] = [];
    sb.auth.onAuthStateChange((e) => events.push(e));
    const set = await sb.auth.setSession({ access_token: session.access_token, refresh_token: session.refresh_token });
    assert.equal(set.error, null);
    assert.equal(set.data.user?.id, session.user.id);
    assert.ok(events.includes("SIGNED_IN"));

    const ref = await sb.auth.refreshSession();
    assert.equal(ref.error, null);
    assert.notEqual(ref.data.session?.refresh_token, session.refresh_token);
    assert.ok(events.includes("TOKEN_REFRESHED"));

    // The rotated-out token may be reused within the reuse interval (two windows refreshing at once).
    const reuse = await client(ds).auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal(reuse.error, null);

    const upd = await sb.auth.updateUser({ data: { full_name: "Grace Hopper", bio: "COBOL" } });
    assert.equal(upd.error, null);
    assert.equal(upd.data.user?.user_metadata.full_name, "Grace Hopper");
    assert.ok(events.includes("USER_UPDATED"));
    const cleared = await sb.auth.updateUser({ data: { bio: null } });
    assert.equal(cleared.data.user?.user_metadata.bio, undefined);

    const token = (await sb.auth.getSession()).data.session!.access_token;
    const out = await sb.auth.signOut({ scope: "local" });
    assert.equal(out.error, null);
    assert.ok(events.includes("SIGNED_OUT"));
    // The ended session's access token no longer identifies a session.
    const after = await client(ds).auth.getUser(token);
    assert.ok(after.error);
    const raw = await fetch(`${ds.origin}/auth/v1/user`, { headers: { apikey: ds.anonKey, Authorization: `Bearer ${token}` } });
    assert.equal(raw.status, 403);
    assert.equal((await raw.json()).error_code, "session_not_found");
  });

  test("refresh token reuse after the interval ends the session", async () => {
    const { session } = await signedIn(ds, "reuse");
    const first = await client(ds).auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal(first.error, null);
    await ds.app.db.pool.query(`update auth.refresh_tokens set revoked_at = now() - interval '1 minute' where revoked`);
    const stolen = await client(ds).auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal(stolen.error?.code, "refresh_token_already_used");
    const child = await client(ds).auth.refreshSession({ refresh_token: first.data.session!.refresh_token });
    assert.ok(child.error, "the whole session was ended");
    const unknown = await client(ds).auth.refreshSession({ refresh_token: "not-a-token" });
    assert.equal(unknown.error?.code, "refresh_token_not_found");
  });

  test("forged, expired, unsigned and wrong-algorithm tokens are refused", async () => {
    const { session } = await signedIn(ds, "forge");
    const [h, p] = session.access_token.split(".");
    const claims = JSON.parse(Buffer.from(p, "base64url").toString());
    const now = Math.floor(Date.now() / 1000);
    const bad = {
      forged: signHs256(claims, "some-other-secret-some-other-secret"),
      expired: signHs256({ ...claims, exp: now - 10 }, ds.app.opts.jwtSecret),
      unsigned: `${Buffer.from(JSON.stringify({ alg: "none", typ: "JWT" })).toString("base64url")}.${p}.`,
      tampered: `${h}.${Buffer.from(JSON.stringify({ ...claims, role: "service_role" })).toString("base64url")}.${session.access_token.split(".")[2]}`,
      garbage: "abc.def.ghi",
    };
    for (const [name, tok] of Object.entries(bad)) {
      const u = await fetch(`${ds.origin}/auth/v1/user`, { headers: { apikey: ds.anonKey, Authorization: `Bearer ${tok}` } });
      assert.equal(u.status, 403, `${name} /user`);
      assert.equal((await u.json()).error_code, "bad_jwt");
      const r = await fetch(`${ds.origin}/rest/v1/profiles?select=*`, { headers: { apikey: ds.anonKey, Authorization: `Bearer ${tok}` } });
      assert.equal(r.status, 401, `${name} rest`);
      const body = await r.json();
      assert.match(body.code, /^PGRST30[13]$/);
      assert.equal(body.message.includes(claims.sub), false);
      const a = await fetch(`${ds.origin}/api/meetings`, {
        method: "POST",
        headers: { Authorization: `Bearer ${tok}`, "content-type": "application/json" },
        body: "{}",
      });
      assert.equal(a.status, 401, `${name} api`);
    }
    const noKey = await fetch(`${ds.origin}/rest/v1/profiles`);
    assert.equal(noKey.status, 401);
    const badKey = await fetch(`${ds.origin}/rest/v1/profiles`, { headers: { apikey: "x.y.z" } });
    assert.equal(badKey.status, 401);
  });

  test("sign-in page: account on first use, redirect to /desktop-auth/success", async () => {
    const page = await fetch(`${ds.origin}/login?source=desktop`);
    assert.equal(page.status, 200);
    assert.match(await page.text(), /name="source" value="desktop"/);
    const email = freshEmail("page");
    const post = (password: string) =>
      fetch(`${ds.origin}/login`, {
        method: "POST",
        redirect: "manual",
        headers: { "content-type": "application/x-www-form-urlencoded" },
        body: new URLSearchParams({ email, password, source: "desktop" }),
      });
    const first = await post("pagepass1");
    assert.equal(first.status, 303);
    const loc = new URL(first.headers.get("location")!, ds.origin);
    assert.equal(loc.origin, ds.origin);
    assert.equal(loc.pathname, "/desktop-auth/success");
    const at = loc.searchParams.get("access_token")!;
    const rt = loc.searchParams.get("refresh_token")!;
    assert.ok(at && rt);
    const sb = client(ds);
    const set = await sb.auth.setSession({ access_token: at, refresh_token: rt });
    assert.equal(set.data.user?.email, email);
    const second = await post("pagepass1");
    assert.equal(second.status, 303);
    const wrong = await post("wrongpass");
    assert.equal(wrong.status, 400);
    assert.match(await wrong.text(), /Invalid login credentials/);
  });

  test("sign-in page: the desktop client's one-time key is carried to the success page, anything else is not", async () => {
    const key = "A".repeat(42) + "w";
    const page = await fetch(`${ds.origin}/login?source=desktop&movra_key=${key}`);
    assert.match(await page.text(), new RegExp(`name="movra_key" value="${key}"`));
    const email = freshEmail("key");
    for (const [sent, carried] of [
      [key, key],
      ["short", null],
      [`${key}&access_token=x`, null],
      ["", null],
    ] as const) {
      const res = await fetch(`${ds.origin}/login`, {
        method: "POST",
        redirect: "manual",
        headers: { "content-type": "application/x-www-form-urlencoded" },
        body: new URLSearchParams({ email, password: "keypass12", source: "desktop", movra_key: sent }),
      });
      assert.equal(res.status, 303);
      const loc = new URL(res.headers.get("location")!, ds.origin);
      assert.equal(loc.searchParams.get("movra_key"), carried, sent);
      assert.equal(loc.searchParams.getAll("access_token").length, 1);
    }
  });

  test("PKCE: authorization code exchanged with its verifier", async () => {
    const email = freshEmail("pkce");
    await client(ds).auth.signUp({ email, password: "pkcepass1" });
    const verifier = "v".repeat(20) + "-verifier-0123456789abcdefghij";
    const challenge = (await import("node:crypto")).createHash("sha256").update(verifier).digest("base64url");
    const res = await fetch(`${ds.origin}/login`, {
      method: "POST",
      redirect: "manual",
      headers: { "content-type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({
        email,
        password: "pkcepass1",
        code_challenge: challenge,
        code_challenge_method: "s256",
        redirect_to: `${ds.origin}/desktop`,
      }),
    });
    assert.equal(res.status, 303);
    const code = new URL(res.headers.get("location")!).searchParams.get("code")!;
    const tok = (body: unknown) =>
      fetch(`${ds.origin}/auth/v1/token?grant_type=pkce`, {
        method: "POST",
        headers: { apikey: ds.anonKey, "content-type": "application/json" },
        body: JSON.stringify(body),
      });
    const bad = await tok({ auth_code: code, code_verifier: "wrong-verifier-wrong-verifier-wrong-verifier" });
    assert.equal(bad.status, 403);
    // A failed exchange consumes the code; get a new one.
    const res2 = await fetch(`${ds.origin}/login`, {
      method: "POST",
      redirect: "manual",
      headers: { "content-type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({
        email,
        password: "pkcepass1",
        code_challenge: challenge,
        code_challenge_method: "s256",
        redirect_to: `${ds.origin}/desktop`,
      }),
    });
    const code2 = new URL(res2.headers.get("location")!).searchParams.get("code")!;
    const good = await tok({ auth_code: code2, code_verifier: verifier });
    assert.equal(good.status, 200);
    const s = await good.json();
    assert.equal(s.user.email, email);
    const replay = await tok({ auth_code: code2, code_verifier: verifier });
    assert.equal(replay.status, 404);
  });

  test("CORS preflight and headers for the desktop origin", async () => {
    const pre = await fetch(`${ds.origin}/rest/v1/history_logs`, {
      method: "OPTIONS",
      headers: {
        Origin: "movra-app://localhost",
        "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers": "apikey, authorization, x-client-info, content-type, prefer",
      },
    });
    assert.ok(pre.status === 204 || pre.status === 200);
    assert.equal(pre.headers.get("access-control-allow-origin"), "movra-app://localhost");
    assert.match(pre.headers.get("access-control-allow-headers")!, /prefer/);
    assert.match(pre.headers.get("access-control-allow-methods")!, /PATCH/);
    const get = await fetch(`${ds.origin}/api/releases/version`, { headers: { Origin: "movra-app://localhost" } });
    assert.equal(get.headers.get("access-control-allow-origin"), "movra-app://localhost");
    assert.match(get.headers.get("access-control-expose-headers")!, /x-movra-ai-mode/);
    assert.match(get.headers.get("access-control-expose-headers")!, /content-range/);
  });
});

describe("guessing passwords and borrowing the sign-in", () => {
  const password = (email: string, pw: string) =>
    fetch(`${ds.origin}/auth/v1/token?grant_type=password`, {
      method: "POST",
      headers: { apikey: ds.anonKey, "content-type": "application/json" },
      body: JSON.stringify({ email, password: pw }),
    });
  const login = (fields: Record<string, string>, headers: Record<string, string> = {}) =>
    fetch(`${ds.origin}/login`, {
      method: "POST",
      redirect: "manual",
      headers: { "content-type": "application/x-www-form-urlencoded", ...headers },
      body: new URLSearchParams(fields),
    });

  test("a wrong password costs the same password check whether the e-mail is known or not", async () => {
    const known = await signedIn(ds, "timing");
    const original = ds.app.auth.passwords.check;
    let checks = 0;
    ds.app.auth.passwords.check = (pw, stored) => {
      checks++;
      return original(pw, stored);
    };
    try {
      for (const email of [known.email, freshEmail("nobody")]) {
        checks = 0;
        const res = await password(email, "not the password");
        assert.equal(res.status, 400);
        assert.equal((await res.json()).error_code, "invalid_credentials");
        assert.equal(checks, 1, email);
      }
    } finally {
      ds.app.auth.passwords.check = original;
    }
  });

  test("failed passwords are limited per e-mail and client; other accounts still sign in", async () => {
    const victim = await signedIn(ds, "guessed");
    const bystander = await signedIn(ds, "bystander");
    ds.app.auth.signInLimit.reset();
    try {
      // Guesses spread over many e-mails lock none of them; 30 at one e-mail lock that one.
      for (let i = 0; i < 40; i++) assert.equal((await password(freshEmail("spray"), `guess ${i}`)).status, 400);
      const answers: number[] = [];
      for (let i = 0; i < 31; i++) answers.push((await password(victim.email.toUpperCase(), `guess ${i}`)).status);
      assert.deepEqual(answers, [...Array(30).fill(400), 429]);
      const right = await password(victim.email, victim.password);
      assert.equal(right.status, 429, "while the limit holds, the right password is not told from a wrong one");
      assert.deepEqual(await right.json(), { code: 429, error_code: "over_request_rate_limit", msg: "Request rate limit reached" });
      const page = await login({ email: victim.email, password: victim.password, source: "desktop" });
      assert.equal(page.status, 429, "the sign-in page shares the limit");
      assert.equal((await password(bystander.email, bystander.password)).status, 200, "another account is not locked out");
      const other = await login({ email: bystander.email, password: bystander.password, source: "desktop" });
      assert.equal(other.status, 303);
    } finally {
      ds.app.auth.signInLimit.reset();
    }
    assert.equal((await password(victim.email, victim.password)).status, 200);
  });

  test("new accounts are limited per client address, as the auth service limits sign-ups", async () => {
    const signUp = (email: string) =>
      fetch(`${ds.origin}/auth/v1/signup`, {
        method: "POST",
        headers: { apikey: ds.anonKey, "content-type": "application/json" },
        body: JSON.stringify({ email, password: "correct horse battery" }),
      });
    ds.app.auth.signUpLimit.reset();
    try {
      const answers: number[] = [];
      for (let i = 0; i < 31; i++) answers.push((await signUp(freshEmail("flood"))).status);
      assert.deepEqual(answers, [...Array(30).fill(200), 429]);
      const page = await login({ email: freshEmail("flood"), password: "correct horse battery", source: "desktop" });
      assert.equal(page.status, 429, "the sign-in page makes no account either");
      const made = await ds.app.db.pool.query(`select count(*)::int as n from auth.users where email like 'flood.%'`);
      assert.equal(made.rows[0].n, 30);
    } finally {
      ds.app.auth.signUpLimit.reset();
    }
  });

  test("the sign-in page refuses posts from other and opaque origins", async () => {
    for (const origin of ["null", "https://evil.example", "http://127.0.0.1:1"]) {
      const email = freshEmail("csrf");
      const res = await login({ email, password: "attacker-pass", source: "desktop" }, { Origin: origin });
      assert.equal(res.status, 403, origin);
      const made = await ds.app.db.pool.query(`select 1 from auth.users where email = $1`, [email]);
      assert.equal(made.rowCount, 0, `${origin}: no account was made`);
    }
    const own = await login({ email: freshEmail("own"), password: "own-pass-1", source: "desktop" }, { Origin: ds.origin });
    assert.equal(own.status, 303);
  });

  test("a PKCE code goes only to an allowed redirect target", async () => {
    const email = freshEmail("redirect");
    await client(ds).auth.signUp({ email, password: "redirect-pass" });
    const cases: Array<[string, string]> = [
      [`${ds.origin}/desktop`, ds.origin],
      ["movra-app://localhost/desktop", "movra-app://localhost"],
      ["http://127.0.0.1:9/steal", ds.origin],
      ["http://localhost:5173/app", ds.origin],
      [`${ds.origin}.evil.example/x`, ds.origin],
      ["https://evil.example/cb", ds.origin],
      ["//evil.example/cb", ds.origin],
    ];
    for (const [redirectTo, lands] of cases) {
      const res = await login({
        email,
        password: "redirect-pass",
        code_challenge: "c".repeat(43),
        code_challenge_method: "s256",
        redirect_to: redirectTo,
      });
      assert.equal(res.status, 303, redirectTo);
      const loc = new URL(res.headers.get("location")!, ds.origin);
      assert.equal(`${loc.protocol}//${loc.host}`, lands, redirectTo);
      assert.equal(loc.searchParams.has("code"), lands !== ds.origin || redirectTo.startsWith(ds.origin + "/"), redirectTo);
    }
  });
});
