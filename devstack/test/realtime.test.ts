import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import type { RealtimePostgresChangesPayload } from "@supabase/supabase-js";
import { WebSocket } from "ws";
import type { Devstack } from "../src/server.js";
import { signedIn, sleep, startTestDevstack, waitFor } from "./helpers.js";

let ds: Devstack;
before(async () => {
  ds = await startTestDevstack();
});
after(async () => {
  await ds?.stop();
});

type Row = Record<string, unknown>;

function subscribe(
  sb: Awaited<ReturnType<typeof signedIn>>["sb"],
  name: string,
  table: string,
  filter?: string,
  event: "*" | "INSERT" | "UPDATE" | "DELETE" = "*",
) {
  const got: RealtimePostgresChangesPayload<Row>[] = [];
  let status = "";
  const channel = sb
    .channel(name)
    .on(
      "postgres_changes" as never,
      { event, schema: "public", table, ...(filter ? { filter } : {}) } as never,
      (p: RealtimePostgresChangesPayload<Row>) => got.push(p),
    )
    .subscribe((s: string) => (status = s));
  return { got, channel, status: () => status };
}

describe("realtime postgres_changes with supabase-js", () => {
  test("insert, update and delete callbacks with a user filter; isolation between users", async () => {
    const a = await signedIn(ds, "rtA");
    const b = await signedIn(ds, "rtB");
    await a.sb.realtime.setAuth(a.session.access_token);
    await b.sb.realtime.setAuth(b.session.access_token);
    const subA = subscribe(a.sb, `history_logs_user_${a.userId}`, "history_logs", `user_id=eq.${a.userId}`);
    // B tries to listen to A's rows by filtering on A's id, and to everything without a filter.
    const spyB = subscribe(b.sb, "spy", "history_logs", `user_id=eq.${a.userId}`);
    const allB = subscribe(b.sb, "allB", "history_logs");
    await waitFor(
      () => subA.status() === "SUBSCRIBED" && spyB.status() === "SUBSCRIBED" && allB.status() === "SUBSCRIBED",
      5000,
      "SUBSCRIBED",
    );

    const ins = await a.sb
      .from("history_logs")
      .insert({ company: "Umbrella", duration: 30, transcript: [{ id: "1", role: "user", text: "hi" }] })
      .select()
      .single();
    assert.equal(ins.error, null);
    await a.sb.from("history_logs").update({ company: "Umbrella 2", ai_responses_count: 3 }).eq("id", ins.data!.id);
    await a.sb.from("history_logs").delete().eq("id", ins.data!.id);
    await b.sb.from("history_logs").insert({ company: "B's own", duration: 1 });
    await ds.drainRealtime();
    await waitFor(() => subA.got.length >= 3 || undefined, 5000, "three changes");
    await waitFor(() => allB.got.length >= 1 || undefined, 5000, "B's own change");
    await sleep(200);

    assert.deepEqual(
      subA.got.map((p) => p.eventType),
      ["INSERT", "UPDATE", "DELETE"],
    );
    const [i, u, d] = subA.got as Array<RealtimePostgresChangesPayload<Row> & { new: Row; old: Row }>;
    assert.equal(i.new.company, "Umbrella");
    assert.equal(i.new.duration, 30);
    assert.deepEqual(i.new.transcript, [{ id: "1", role: "user", text: "hi" }]);
    assert.equal(i.schema, "public");
    assert.equal(i.table, "history_logs");
    assert.match(i.commit_timestamp, /Z$/);
    assert.equal(u.new.company, "Umbrella 2");
    assert.equal(u.new.ai_responses_count, 3);
    assert.equal(u.old.company, "Umbrella");
    assert.equal(d.old.id, ins.data!.id);
    assert.equal(d.old.user_id, a.userId);

    assert.equal(spyB.got.length, 0, "B never receives A's rows");
    assert.deepEqual(
      allB.got.map((p) => (p as { new: Row }).new.company),
      ["B's own"],
    );
    assert.equal(
      subA.got.some((p) => (p as { new: Row }).new?.company === "B's own"),
      false,
    );

    await a.sb.removeChannel(subA.channel);
    await b.sb.removeAllChannels();
  });

  test("event-specific bindings, several tables on one channel, removeChannel closes", async () => {
    const a = await signedIn(ds, "rt2");
    await a.sb.realtime.setAuth(a.session.access_token);
    const seen: string[] = [];
    let status = "";
    const ch = a.sb
      .channel("workspace_realtime_sync")
      .on(
        "postgres_changes" as never,
        { event: "*", schema: "public", table: "meetings", filter: `user_id=eq.${a.userId}` } as never,
        (p: { eventType: string }) => seen.push(`meetings:${p.eventType}`),
      )
      .on(
        "postgres_changes" as never,
        { event: "INSERT", schema: "public", table: "resumes", filter: `user_id=eq.${a.userId}` } as never,
        (p: { eventType: string }) => seen.push(`resumes:${p.eventType}`),
      )
      .on(
        "postgres_changes" as never,
        { event: "DELETE", schema: "public", table: "resumes", filter: `user_id=eq.${a.userId}` } as never,
        (p: { eventType: string }) => seen.push(`resumes:${p.eventType}`),
      )
      .subscribe((s: string) => (status = s));
    await waitFor(() => status === "SUBSCRIBED", 5000, "SUBSCRIBED");
    const m = await a.sb.from("meetings").insert({ company: "Hooli", is_assistant: true }).select().single();
    await a.sb.from("meetings").update({ is_assistant: false }).eq("id", m.data!.id);
    const r = await a.sb.from("resumes").insert({ title: "CV" }).select().single();
    await a.sb.from("resumes").update({ title: "CV2" }).eq("id", r.data!.id);
    await a.sb.from("resumes").delete().eq("id", r.data!.id);
    await ds.drainRealtime();
    await waitFor(() => seen.length >= 4 || undefined, 5000, "four changes");
    await sleep(150);
    assert.deepEqual(seen, ["meetings:INSERT", "meetings:UPDATE", "resumes:INSERT", "resumes:DELETE"]);
    const res = await a.sb.removeChannel(ch);
    assert.equal(res, "ok");
  });

  test("raw protocol: vsn 2.0.0 heartbeat, join reply with ids, access_token push, bad bindings", async () => {
    const a = await signedIn(ds, "raw");
    const ws = new WebSocket(`${ds.origin.replace("http", "ws")}/realtime/v1/websocket?apikey=${ds.anonKey}&vsn=2.0.0`);
    const msgs: unknown[][] = [];
    ws.on("message", (d) => msgs.push(JSON.parse(d.toString())));
    await new Promise((r) => ws.once("open", r));
    ws.send(JSON.stringify([null, "1", "phoenix", "heartbeat", {}]));
    const binding = { event: "*", schema: "public", table: "session_qna" };
    ws.send(
      JSON.stringify([
        "2",
        "2",
        "realtime:x",
        "phx_join",
        { config: { postgres_changes: [binding] }, access_token: a.session.access_token },
      ]),
    );
    ws.send(
      JSON.stringify([
        "3",
        "3",
        "realtime:bad",
        "phx_join",
        { config: { postgres_changes: [{ event: "*", schema: "public", table: "pg_shadow" }] } },
      ]),
    );
    ws.send(
      JSON.stringify([
        "4",
        "4",
        "realtime:inj",
        "phx_join",
        {
          config: { postgres_changes: [{ event: "*", schema: "public", table: "meetings", filter: "user_id=eq.x' or 1=1--" }] },
          access_token: a.session.access_token,
        },
      ]),
    );
    ws.send(
      JSON.stringify(["5", "5", "realtime:forged", "phx_join", { config: { postgres_changes: [binding] }, access_token: "abc.def.ghi" }]),
    );
    await waitFor(() => msgs.filter((m) => m[3] === "phx_reply").length >= 5 || undefined, 5000, "replies");
    const reply = (ref: string) =>
      msgs.find((m) => m[1] === ref && m[3] === "phx_reply") as [
        string,
        string,
        string,
        string,
        { status: string; response: { postgres_changes?: Array<{ id: number }> } },
      ];
    assert.deepEqual(reply("1"), [null, "1", "phoenix", "phx_reply", { status: "ok", response: {} }]);
    const join = reply("2");
    assert.equal(join[0], "2");
    assert.equal(join[4].status, "ok");
    const id = join[4].response.postgres_changes![0].id;
    assert.equal(typeof id, "number");
    assert.deepEqual(join[4].response.postgres_changes, [{ id, ...binding }]);
    assert.equal(reply("3")[4].status, "error");
    assert.equal(reply("4")[4].status, "ok", "a filter value is only compared, never executed");
    assert.equal(reply("5")[4].status, "error");

    // session_qna rows reach their owner (through the parent history row).
    const h = await a.sb.from("history_logs").insert({ company: "QA" }).select().single();
    await a.sb.from("session_qna").insert({ history_log_id: h.data!.id, question: "Q", answer: "A", sort_order: 0 });
    await ds.drainRealtime();
    const change = await waitFor(
      () => msgs.find((m) => m[3] === "postgres_changes" && m[2] === "realtime:x") as unknown[] | undefined,
      5000,
      "change",
    );
    const payload = change[4] as { ids: number[]; data: { type: string; record: Row; columns: Array<{ name: string; type: string }> } };
    assert.deepEqual(payload.ids, [id]);
    assert.equal(payload.data.type, "INSERT");
    assert.equal(payload.data.record.question, "Q");
    assert.ok(payload.data.columns.some((c) => c.name === "sort_order" && c.type === "int4"));
    assert.equal(
      msgs.some((m) => m[2] === "realtime:inj" && m[3] === "postgres_changes"),
      false,
    );

    // A pushed token that does not verify closes the channel.
    ws.send(JSON.stringify(["2", "6", "realtime:x", "access_token", { access_token: "forged.token.value" }]));
    await waitFor(() => msgs.find((m) => m[2] === "realtime:x" && m[3] === "phx_close") || undefined, 5000, "phx_close");
    ws.close();
  });

  test("raw protocol: vsn 1.0.0 objects", async () => {
    const ws = new WebSocket(`${ds.origin.replace("http", "ws")}/realtime/v1/websocket?apikey=${ds.anonKey}&vsn=1.0.0`);
    const msgs: Array<Record<string, unknown>> = [];
    ws.on("message", (d) => msgs.push(JSON.parse(d.toString())));
    await new Promise((r) => ws.once("open", r));
    ws.send(JSON.stringify({ topic: "phoenix", event: "heartbeat", payload: {}, ref: "1" }));
    ws.send(JSON.stringify({ topic: "realtime:y", event: "phx_join", payload: { config: {} }, ref: "2", join_ref: "2" }));
    ws.send(JSON.stringify({ topic: "realtime:y", event: "phx_leave", payload: {}, ref: "3", join_ref: "2" }));
    await waitFor(() => msgs.find((m) => m.event === "phx_close") || undefined, 5000, "phx_close");
    assert.deepEqual(msgs[0], { topic: "phoenix", event: "phx_reply", payload: { status: "ok", response: {} }, ref: "1", join_ref: null });
    assert.equal((msgs[1].payload as { status: string }).status, "ok");
    ws.close();
    const bad = new WebSocket(`${ds.origin.replace("http", "ws")}/realtime/v1/websocket?apikey=nope&vsn=2.0.0`);
    const err = await new Promise<Error>((r) => bad.once("error", r));
    assert.match(err.message, /401/);
  });
});

describe("one socket cannot take the realtime service for itself", () => {
  const url = () => `${ds.origin.replace("http", "ws")}/realtime/v1/websocket?apikey=${ds.anonKey}&vsn=2.0.0`;
  async function socket() {
    const ws = new WebSocket(url());
    const replies = new Map<string, { status: string; response: { reason?: string } }>();
    ws.on("message", (d) => {
      const m = JSON.parse(d.toString());
      if (m[3] === "phx_reply") replies.set(m[1], m[4]);
    });
    await new Promise((r) => ws.once("open", r));
    return { ws, replies };
  }
  const binding = (table = "history_logs") => ({ event: "*", schema: "public", table });

  test("channels and postgres_changes bindings are capped per socket", async () => {
    const a = await signedIn(ds, "caps");
    const join = (ws: WebSocket, ref: string, topic: string, bindings: unknown[]) =>
      ws.send(
        JSON.stringify([ref, ref, topic, "phx_join", { config: { postgres_changes: bindings }, access_token: a.session.access_token }]),
      );

    const many = await socket();
    for (let i = 0; i < 101; i++) join(many.ws, `c${i}`, `realtime:c${i}`, []);
    join(many.ws, "again", "realtime:c0", []);
    await waitFor(() => many.replies.size >= 102 || undefined, 10000, "join replies");
    assert.equal([...many.replies.entries()].filter(([ref, r]) => ref !== "again" && r.status === "ok").length, 100);
    assert.deepEqual(many.replies.get("c100"), { status: "error", response: { reason: "Too many channels" } });
    assert.equal(many.replies.get("again")!.status, "ok", "joining a channel again is no new channel");
    many.ws.close();

    const wide = await socket();
    join(
      wide.ws,
      "1",
      "realtime:wide",
      Array.from({ length: 101 }, () => binding()),
    );
    join(
      wide.ws,
      "2",
      "realtime:full",
      Array.from({ length: 100 }, () => binding()),
    );
    join(wide.ws, "3", "realtime:more", [binding("resumes")]);
    join(
      wide.ws,
      "4",
      "realtime:full",
      Array.from({ length: 99 }, () => binding()),
    );
    join(wide.ws, "5", "realtime:more", [binding("resumes")]);
    await waitFor(() => wide.replies.size >= 5 || undefined, 5000, "join replies");
    assert.deepEqual(
      ["1", "2", "3", "4", "5"].map((r) => wide.replies.get(r)!.status),
      ["error", "ok", "error", "ok", "ok"],
    );
    assert.match(wide.replies.get("1")!.response.reason!, /Too many postgres_changes bindings/);
    wide.ws.close();
  });

  test("a socket that stops reading is dropped; a reading one keeps its changes", async () => {
    const a = await signedIn(ds, "slow");
    const join = (ws: WebSocket) =>
      ws.send(
        JSON.stringify([
          "1",
          "1",
          "realtime:slow",
          "phx_join",
          { config: { postgres_changes: [binding()] }, access_token: a.session.access_token },
        ]),
      );
    const slow = await socket();
    const reader = await socket();
    let received = 0;
    reader.ws.on("message", (d) => (received += d.toString().includes("postgres_changes") ? 1 : 0));
    join(slow.ws);
    join(reader.ws);
    await waitFor(() => (slow.replies.size && reader.replies.size) || undefined, 5000, "joins");
    const open = ds.realtime.connections;
    slow.ws.pause(); // reads nothing more: the server's send buffer fills
    const big = "x".repeat(512 * 1024);
    let inserted = 0;
    while (ds.realtime.connections === open && inserted < 160) {
      const r = await a.sb.from("history_logs").insert({ company: "big", job_description: big });
      assert.equal(r.error, null);
      inserted++;
      await ds.drainRealtime();
    }
    assert.equal(ds.realtime.connections, open - 1, `dropped after ${inserted} changes of 512 KiB`);
    await waitFor(() => received >= inserted || undefined, 20000, "every change at the reading socket");
    slow.ws.terminate();
    reader.ws.close();
  });
});
