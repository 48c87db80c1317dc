import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import type { Devstack } from "../src/server.js";
import { signedIn, startTestDevstack } from "./helpers.js";

let ds: Devstack;
before(async () => {
  ds = await startTestDevstack();
});
after(async () => {
  await ds?.stop();
});

describe("PostgREST query shapes of the front end (supabase-js)", () => {
  test("profiles: single row read, update of full_name and bio", async () => {
    const { sb, userId } = await signedIn(ds, "prof");
    const upd = await sb.from("profiles").update({ full_name: "Linus", bio: "kernels" }).eq("id", userId);
    assert.equal(upd.error, null);
    assert.equal(upd.status, 204);
    const one = await sb.from("profiles").select("full_name, username, bio, role, account_role").eq("id", userId).single();
    assert.equal(one.data?.full_name, "Linus");
    assert.equal(one.data?.bio, "kernels");
    const none = await sb.from("profiles").select("*").eq("id", "00000000-0000-0000-0000-000000000000").single();
    assert.equal(none.status, 406);
    assert.deepEqual(none.error, {
      code: "PGRST116",
      details: "The result contains 0 rows",
      hint: null,
      message: "Cannot coerce the result to a single JSON object",
    });
    const maybe = await sb.from("profiles").select("*").eq("id", "00000000-0000-0000-0000-000000000000").maybeSingle();
    assert.equal(maybe.error, null);
    assert.equal(maybe.data, null);
  });

  test("resumes: create with fallbacks, list newest first, update, delete", async () => {
    const { sb, userId } = await signedIn(ds, "docs");
    const existing = await sb.from("resumes").select("id, tags, is_primary").eq("user_id", userId);
    assert.deepEqual(existing.data, []);
    const full = await sb
      .from("resumes")
      .insert({
        user_id: userId,
        title: "CV",
        content: "Jane Doe\nEngineer",
        file_type: "text/plain",
        file_size: 17,
        is_primary: true,
        doc_type: "resume",
        tags: [],
      })
      .select()
      .single();
    assert.equal(full.error, null);
    assert.equal(full.status, 201);
    assert.equal(full.data.title, "CV");
    assert.deepEqual(full.data.tags, []);
    assert.equal(full.data.is_primary, true);
    // An older layout's column is refused in PostgREST's shape, so the client's next shape is tried.
    const old = await sb.from("resumes").insert({ user_id: userId, title: "Old", resume_text: "x", is_primary: false }).select().single();
    assert.equal(old.status, 400);
    assert.equal(old.error?.code, "PGRST204");
    assert.match(old.error!.message, /Could not find the 'resume_text' column of 'resumes'/);
    const note = await sb
      .from("resumes")
      .insert({ user_id: userId, title: "Notes", content: "n", is_primary: false, doc_type: "meeting_notes", tags: ["meeting_notes"] })
      .select()
      .single();
    assert.equal(note.error, null);
    const list = await sb.from("resumes").select("*").eq("user_id", userId).order("created_at", { ascending: false });
    assert.deepEqual(
      list.data!.map((r) => r.title),
      ["Notes", "CV"],
    );
    const tagged = await sb.from("resumes").select("id").contains("tags", ["meeting_notes"]);
    assert.equal(tagged.data!.length, 1);
    const upd = await sb
      .from("resumes")
      .update({ title: "CV 2", content: "new", file_type: "text/plain", file_size: 3 })
      .eq("id", full.data.id)
      .eq("user_id", userId)
      .select()
      .single();
    assert.equal(upd.error, null);
    assert.equal(upd.data.title, "CV 2");
    const del = await sb.from("resumes").delete().eq("id", note.data.id).eq("user_id", userId).select("id");
    assert.deepEqual(del.data, [{ id: note.data.id }]);
    const gone = await sb.from("resumes").delete().eq("id", note.data.id).eq("user_id", userId).select("id");
    assert.deepEqual(gone.data, []);
  });

  test("meetings: assistants of the user", async () => {
    const { sb, userId } = await signedIn(ds, "meet");
    await sb.from("meetings").insert([
      { company: "Acme", is_assistant: true, custom_instructions: "STAR" },
      { company: "Scratch", is_assistant: false },
    ]);
    const q = await sb.from("meetings").select("*").eq("user_id", userId).eq("is_assistant", true);
    assert.equal(q.error, null);
    assert.deepEqual(
      q.data!.map((m) => m.company),
      ["Acme"],
    );
  });

  test("history_logs and session_qna: save a session, list with child counts, read one", async () => {
    const { sb, userId } = await signedIn(ds, "hist");
    const transcript = [{ id: "1", role: "interviewer", text: "Tell me about yourself" }];
    const base = {
      user_id: userId,
      company: "Globex",
      role: "SRE",
      duration: 95,
      ai_responses_count: 2,
      transcript,
      type: "Technical",
      job_description: "Keep it up",
    };
    const saved = await sb
      .from("history_logs")
      .insert({ ...base, custom_instructions: "brief", date: "2026-12-16" })
      .select()
      .single();
    assert.equal(saved.error, null);
    assert.equal(saved.status, 201);
    assert.deepEqual(saved.data.transcript, transcript);
    assert.equal(saved.data.date, "2026-12-16");
    const pairs = await sb.from("session_qna").insert([
      { history_log_id: saved.data.id, question: "Q1", answer: "A1", screenshots: [], sort_order: 0 },
      { history_log_id: saved.data.id, question: "Q2", answer: "A2", screenshots: ["data:image/jpeg;base64,AAAA"], sort_order: 1 },
    ]);
    assert.equal(pairs.error, null);
    assert.equal(pairs.status, 201);
    await sb.from("history_logs").insert({ user_id: userId, company: "Initech", role: "Dev", duration: 10, type: "Technical" });

    const list = await sb
      .from("history_logs")
      .select("id, company, created_at, meeting_id, duration, ai_responses_count, session_type, questions:session_qna(count)")
      .eq("user_id", userId)
      .order("created_at", { ascending: false });
    assert.equal(list.error, null);
    assert.deepEqual(
      list.data!.map((r) => [r.company, r.questions]),
      [
        ["Initech", [{ count: 0 }]],
        ["Globex", [{ count: 2 }]],
      ],
    );
    const plain = await sb
      .from("history_logs")
      .select("*,session_qna(count)")
      .eq("user_id", userId)
      .order("created_at", { ascending: false })
      .limit(50);
    assert.deepEqual(plain.data![1].session_qna, [{ count: 2 }]);
    const embedded = await sb.from("history_logs").select("id, session_qna(question, sort_order)").eq("id", saved.data.id).single();
    assert.deepEqual(embedded.data!.session_qna, [
      { question: "Q1", sort_order: 0 },
      { question: "Q2", sort_order: 1 },
    ]);

    const one = await sb.from("history_logs").select("*").eq("id", saved.data.id).eq("user_id", userId).maybeSingle();
    assert.equal(one.data!.job_description, "Keep it up");
    const qa = await sb.from("session_qna").select("*").eq("history_log_id", saved.data.id).order("sort_order", { ascending: true });
    assert.deepEqual(
      qa.data!.map((r) => r.question),
      ["Q1", "Q2"],
    );
    assert.deepEqual(qa.data![1].screenshots, ["data:image/jpeg;base64,AAAA"]);

    const counted = await sb.from("history_logs").select("*", { count: "exact", head: true }).eq("user_id", userId);
    assert.equal(counted.count, 2);
    const paged = await sb.from("history_logs").select("id", { count: "exact" }).eq("user_id", userId).range(1, 1);
    assert.equal(paged.count, 2);
    assert.equal(paged.data!.length, 1);
    const inSet = await sb.from("history_logs").select("company").in("company", ["Globex", "a,b", 'quo"te']);
    assert.deepEqual(inSet.data, [{ company: "Globex" }]);
    const notNull = await sb.from("history_logs").select("company").not("custom_instructions", "is", null);
    assert.deepEqual(notNull.data, [{ company: "Globex" }]);
    const either = await sb.from("history_logs").select("company").or("company.eq.Initech,duration.gt.1000");
    assert.deepEqual(either.data, [{ company: "Initech" }]);
  });

  test("feedback: insert returning the stored row, list the user's requests", async () => {
    const { sb, userId, email } = await signedIn(ds, "fb");
    const cols = "id, type, category, title, content, email, is_resolved, created_at";
    const ins = await sb
      .from("feedback")
      .insert({
        user_id: userId,
        type: "issue",
        category: "overlay",
        title: "Froze",
        content: "Steps",
        email,
        app_version: "1.0.40",
        surface: "desktop",
      })
      .select(cols)
      .single();
    assert.equal(ins.error, null);
    assert.deepEqual(Object.keys(ins.data!).sort(), cols.split(", ").sort());
    assert.equal(ins.data!.is_resolved, false);
    await sb.from("feedback").insert({ user_id: userId, type: "message", category: "general", title: "Hi", content: "Hello" });
    const list = await sb
      .from("feedback")
      .select(cols)
      .eq("user_id", userId)
      .in("type", ["message", "issue"])
      .order("created_at", { ascending: false })
      .limit(50);
    assert.deepEqual(
      list.data!.map((r) => r.type),
      ["message", "issue"],
    );
    const tooLong = await sb.from("feedback").insert({ user_id: userId, type: "message", category: "x".repeat(51) });
    assert.equal(tooLong.status, 400);
    assert.equal(tooLong.error?.code, "22001");
  });

  test("upsert and missing=default", async () => {
    const { sb, userId } = await signedIn(ds, "ups");
    const a = await sb.from("resumes").insert({ title: "A" }).select().single();
    assert.equal(a.data!.user_id, userId, "user_id defaults to the caller");
    const up = await sb.from("resumes").upsert({ id: a.data!.id, title: "A2" }).select().single();
    assert.equal(up.error, null);
    assert.equal(up.data!.title, "A2");
    const bulk = await sb
      .from("resumes")
      .insert([{ title: "B" }, { title: "C", is_primary: true }], { defaultToNull: false })
      .select("title, is_primary");
    assert.equal(bulk.error, null);
    assert.deepEqual(bulk.data, [
      { title: "B", is_primary: false },
      { title: "C", is_primary: true },
    ]);
  });
});
