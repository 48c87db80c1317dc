import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import pg from "pg";
import type { Devstack } from "../src/server.js";
import { signedIn, startTestDevstack, waitFor } from "./helpers.js";

let ds: Devstack;
before(async () => {
  ds = await startTestDevstack();
});
after(async () => {
  await ds?.stop();
});

async function snapshot() {
  const r = await ds.app.db.pool.query(`
    select (select json_agg(t order by id) from public.history_logs t)::text as h,
           (select json_agg(t order by id) from public.session_qna t)::text as q,
           (select json_agg(t order by id) from public.resumes t)::text as r,
           (select json_agg(t order by id) from public.meetings t)::text as m,
           (select json_agg(t order by id) from public.profiles t)::text as p`);
  return r.rows[0];
}

describe("user A can neither read, change nor receive user B's rows", () => {
  test("reads, updates, deletes and inserts across users", async () => {
    const a = await signedIn(ds, "isoA");
    const b = await signedIn(ds, "isoB");
    const h = await b.sb.from("history_logs").insert({ company: "B secret", duration: 5 }).select().single();
    const qa = await b.sb.from("session_qna").insert({ history_log_id: h.data!.id, question: "q", answer: "a" }).select().single();
    const r = await b.sb.from("resumes").insert({ title: "B cv", content: "private" }).select().single();
    const m = await b.sb.from("meetings").insert({ company: "B asst", is_assistant: true }).select().single();
    await b.sb.from("feedback").insert({ type: "message", title: "B msg" });
    const before = await snapshot();

    for (const t of ["history_logs", "session_qna", "resumes", "meetings", "feedback"]) {
      const all = await a.sb.from(t).select("*");
      assert.deepEqual(all.data, [], `${t}: A sees none of B's rows`);
    }
    assert.deepEqual((await a.sb.from("profiles").select("id")).data, [{ id: a.userId }]);
    const byId = await a.sb.from("history_logs").select("*").eq("id", h.data!.id).single();
    assert.equal(byId.error?.code, "PGRST116");
    const embedded = await a.sb.from("history_logs").select("id, session_qna(*)").eq("user_id", b.userId);
    assert.deepEqual(embedded.data, []);

    const upd = await a.sb.from("history_logs").update({ company: "pwned" }).eq("id", h.data!.id).select();
    assert.deepEqual(upd.data, []);
    const upd2 = await a.sb.from("profiles").update({ full_name: "pwned" }).eq("id", b.userId).select();
    assert.deepEqual(upd2.data, []);
    const del = await a.sb.from("resumes").delete().eq("id", r.data!.id).select();
    assert.deepEqual(del.data, []);
    const delAll = await a.sb.from("meetings").delete().neq("company", "").select();
    assert.deepEqual(delAll.data, []);

    const forged = await a.sb.from("history_logs").insert({ user_id: b.userId, company: "planted" });
    assert.equal(forged.status, 403);
    assert.equal(forged.error?.code, "42501");
    const child = await a.sb.from("session_qna").insert({ history_log_id: h.data!.id, question: "planted", answer: "x" });
    assert.equal(child.error?.code, "42501");
    const steal = await a.sb.from("history_logs").update({ user_id: a.userId }).eq("id", h.data!.id).select();
    assert.deepEqual(steal.data, []);
    const ownThenMove = await a.sb.from("history_logs").insert({ company: "mine" }).select().single();
    const move = await a.sb.from("history_logs").update({ user_id: b.userId }).eq("id", ownThenMove.data!.id);
    assert.ok(move.error, "rows cannot be handed to another user");
    const refOther = await a.sb.from("meetings").insert({ company: "x", resume_id: r.data!.id });
    assert.equal(refOther.error?.code, "23503", "no references to another user's rows");
    assert.equal(refOther.error?.message.includes("private"), false);
    const anon = await fetch(`${ds.origin}/rest/v1/history_logs?select=*`, { headers: { apikey: ds.anonKey } });
    assert.deepEqual(await anon.json(), []);
    const anonWrite = await fetch(`${ds.origin}/rest/v1/history_logs`, {
      method: "POST",
      headers: { apikey: ds.anonKey, "content-type": "application/json" },
      body: JSON.stringify({ company: "anon" }),
    });
    assert.equal(anonWrite.status, 401);

    // Service API: another user's assistant id answers 404 and changes nothing.
    const api = (method: string, path: string, body?: unknown) =>
      fetch(`${ds.origin}${path}`, {
        method,
        headers: { Authorization: `Bearer ${a.session.access_token}`, "content-type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
    assert.equal((await api("PATCH", `/api/meetings/${m.data!.id}`, { company: "pwned" })).status, 404);
    assert.equal((await api("DELETE", `/api/meetings/${m.data!.id}`)).status, 404);
    assert.equal((await api("GET", `/api/meetings/${m.data!.id}`)).status, 404);
    const withOthersResume = await api("POST", "/api/meetings", { company: "x", resumeId: r.data!.id, isAssistant: true });
    assert.equal(withOthersResume.status, 400);

    const afterSnap = await snapshot();
    const mine = (s: Record<string, string>) => JSON.parse(s.h ?? "[]").filter((x: { user_id: string }) => x.user_id === b.userId);
    assert.deepEqual(mine(afterSnap), mine(before));
    for (const k of ["q", "r", "m"]) assert.equal(afterSnap[k], before[k], `${k} unchanged`);
    void qa;
  });
});

describe("a user cannot raise their own rights or learn of other users' rows", () => {
  test("account role, resolved feedback, and an upsert onto another user's id", async () => {
    const a = await signedIn(ds, "rightsA");
    const b = await signedIn(ds, "rightsB");
    const role = await a.sb.from("profiles").update({ account_role: "admin" }).eq("id", a.userId);
    assert.equal(role.error?.code, "42501");
    assert.equal(role.status, 403);
    const named = await a.sb.from("profiles").update({ full_name: "Ada", bio: "maths" }).eq("id", a.userId);
    assert.equal(named.error, null, "the profile's own fields stay editable");
    const prof = await a.sb.from("profiles").select("account_role, full_name").eq("id", a.userId).single();
    assert.deepEqual(prof.data, { account_role: "user", full_name: "Ada" });

    const resolved = await a.sb.from("feedback").insert({ type: "issue", title: "x", is_resolved: true });
    assert.equal(resolved.error?.code, "42501");
    const open = await a.sb.from("feedback").insert({ type: "issue", title: "y", is_resolved: false }).select("is_resolved").single();
    assert.deepEqual(open.data, { is_resolved: false });

    const theirs = await b.sb.from("history_logs").insert({ company: "B private" }).select().single();
    const id = theirs.data!.id;
    const upsert = await a.sb.from("history_logs").upsert({ id, company: "x" }).select();
    const insert = await a.sb.from("history_logs").insert({ id, company: "x" }).select();
    assert.equal(upsert.status, 409);
    assert.deepEqual([upsert.status, upsert.error], [insert.status, insert.error], "an upsert tells no more than an insert");
    const merged = await a.sb.from("history_logs").upsert([
      { id, company: "x" },
      { id: crypto.randomUUID(), company: "y" },
    ]);
    assert.equal(merged.status, 409, "a batch meeting another user's row is refused as a whole");
    assert.equal((await b.sb.from("history_logs").select("company").eq("id", id).single()).data?.company, "B private");

    // Upserts of the caller's own and of new ids still work.
    const fresh = crypto.randomUUID();
    assert.equal((await a.sb.from("history_logs").upsert({ id: fresh, company: "new" })).status, 201);
    const own = await a.sb.from("history_logs").upsert({ id: fresh, company: "changed" }).select("company").single();
    assert.deepEqual(own.data, { company: "changed" });
  });

  test("one user's burst of expensive filters does not hold every database connection", async () => {
    const heavy = await signedIn(ds, "heavy");
    const light = await signedIn(ds, "light");
    await ds.app.db.pool.query(
      `insert into public.resumes (user_id, title, content) select $1, 'r' || g, repeat(md5(g::text), 8) from generate_series(1, 5000) g`,
      [heavy.userId],
    );
    // Each request matches 100 patterns against every row: about half a second of database work.
    const or = Array.from({ length: 100 }, (_, i) => `content.ilike.*zz${i}q*`).join(",");
    const get = (token: string, path: string) =>
      fetch(`${ds.origin}/rest/v1/${path}`, { headers: { apikey: ds.anonKey, Authorization: `Bearer ${token}` } });
    let finished = 0;
    const burst = Array.from({ length: 24 }, () =>
      get(heavy.session.access_token, `resumes?select=id&or=(${encodeURIComponent(or)})`).then((r) => {
        finished++;
        return r.status;
      }),
    );
    const monitor = new pg.Client({ ...ds.app.db.info });
    await monitor.connect();
    try {
      await waitFor(
        async () => {
          const r = await monitor.query(
            `select count(*)::int as n from pg_stat_activity where state = 'active' and query like '%ilike%' and pid <> pg_backend_pid()`,
          );
          return r.rows[0].n >= 4 || undefined;
        },
        10_000,
        "the burst to reach the database",
      );
    } finally {
      await monitor.end();
    }
    const mine = await get(light.session.access_token, `profiles?select=id`);
    assert.equal(mine.status, 200);
    assert.equal(finished, 0, "another user is answered while the burst is still running");
    assert.deepEqual(new Set(await Promise.all(burst)), new Set([200]));
  });
});

describe("injection attempts through filters, order, select and embedded names", () => {
  const cases: Array<[string, number, string]> = [
    ["history_logs?select=*&company=eq.x'%3B drop table public.history_logs%3B--", 200, ""],
    ["history_logs?select=*&company=in.(a,b')%3Bdrop table x%3B--)", 200, ""],
    ["history_logs?select=*&id=eq.1 or 1=1", 400, "22P02"],
    ["history_logs?select=*&company%3Bdrop=eq.x", 400, "42703"],
    ["history_logs?select=*&nonexistent=eq.x", 400, "42703"],
    ["history_logs?select=*&company=raw.x", 400, "PGRST100"],
    ["history_logs?select=*&company=is.null%3Bdrop", 400, "PGRST100"],
    ["history_logs?select=*&order=created_at%3Bdrop table x", 400, "PGRST100"],
    ["history_logs?select=*&order=created_at.desc,(select 1)", 400, "PGRST100"],
    ["history_logs?select=*&order=pg_sleep.asc", 400, "42703"],
    ["history_logs?select=*&order=created_at.sideways", 400, "PGRST100"],
    ["history_logs?select=id,(select password from auth.users)", 400, "PGRST100"],
    ["history_logs?select=id,encrypted_password", 400, "42703"],
    ["history_logs?select=id::text;drop", 400, "PGRST100"],
    ["history_logs?select=id::regclass", 400, "PGRST100"],
    ["history_logs?select=id,users(encrypted_password)", 400, "PGRST200"],
    ["history_logs?select=id,session_qna(question,password)", 400, "42703"],
    ['history_logs?select=id,"session_qna"(count)', 200, ""],
    ["history_logs?select=id,x:session_qna!inner(count)", 200, ""],
    ["history_logs?select=*&limit=1;drop", 400, "PGRST100"],
    ["history_logs?select=*&offset=-1", 400, "PGRST100"],
    ["history_logs?select=*&or=(company.eq.x,id.eq.1) or 1=1", 400, "PGRST100"],
    ["history_logs?select=*&or=(1=1)", 400, "PGRST100"],
    ["history_logs?select=*&and=(company.eq.a,evil.eq.b)", 400, "42703"],
    // A filter tree nested 16 deep is parsed; one nested thousands deep is refused, not a crash.
    [`history_logs?select=*&or=(${"and(".repeat(15)}company.eq.x${")".repeat(15)})`, 200, ""],
    [`history_logs?select=*&or=(${"and(".repeat(16)}company.eq.x${")".repeat(16)})`, 400, "PGRST100"],
    [`history_logs?select=*&or=(${"not.or(".repeat(1500)}company.eq.x${")".repeat(1500)})`, 400, "PGRST100"],
    ["pg_shadow?select=*", 404, "PGRST205"],
    ["auth.users?select=*", 404, "PGRST205"],
    ["realtime.changes?select=*", 404, "PGRST205"],
    ["..%2F..%2Fetc%2Fpasswd", 404, "PGRST205"],
    ["history_logs?select=*&session_qna.question=eq.x", 400, "PGRST100"],
  ];
  test("each attempt answers PostgREST's error shape and changes nothing", async () => {
    const a = await signedIn(ds, "inj");
    await a.sb.from("history_logs").insert({ company: "keep" });
    const before = await snapshot();
    for (const [path, status, code] of cases) {
      const res = await fetch(`${ds.origin}/rest/v1/${path}`, {
        headers: { apikey: ds.anonKey, Authorization: `Bearer ${a.session.access_token}` },
      });
      const text = await res.text();
      assert.equal(res.status, status, `${path}: ${text}`);
      if (code) {
        const body = JSON.parse(text);
        assert.deepEqual(Object.keys(body).sort(), ["code", "details", "hint", "message"], path);
        assert.equal(body.code, code, `${path}: ${text}`);
        assert.doesNotMatch(text, /encrypted_password.*scrypt|\$scrypt/);
      }
    }
    // Writes with hostile bodies.
    const post = (path: string, body: string, headers: Record<string, string> = {}) =>
      fetch(`${ds.origin}/rest/v1/${path}`, {
        method: "POST",
        headers: {
          apikey: ds.anonKey,
          Authorization: `Bearer ${a.session.access_token}`,
          "content-type": "application/json",
          Prefer: "return=representation",
          ...headers,
        },
        body,
      });
    assert.equal((await post("history_logs", '{"company":"x","evil; drop table x":1}')).status, 400);
    assert.equal((await post("history_logs?columns=company,%22x%22%22%3Bdrop%22", '{"company":"x"}')).status, 400);
    assert.equal((await post("history_logs", "{not json")).status, 400);
    assert.equal((await post("history_logs", "")).status, 400);
    const weird = await post("history_logs", JSON.stringify({ company: "'); drop table public.history_logs; --" }));
    assert.equal(weird.status, 201);
    assert.equal((await weird.json())[0].company, "'); drop table public.history_logs; --");
    // The 9 MB inserts that once held the database for everyone are refused before they reach it.
    for (const size of [9 * 1024 * 1024, 21 * 1024 * 1024]) {
      const big = await post("history_logs", JSON.stringify({ company: "x".repeat(size) }));
      assert.equal(big.status, 413, `${size} bytes`);
    }
    const afterSnap = await snapshot();
    assert.equal(JSON.parse(afterSnap.h).length, JSON.parse(before.h).length + 1);
    const tables = await ds.app.db.pool.query(`select count(*)::int as n from pg_tables where schemaname = 'public'`);
    assert.equal(tables.rows[0].n, 6);
  });
});
