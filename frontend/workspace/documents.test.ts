import { describe, expect, it } from "vitest";
import { createDocumentOps } from "./documents";
import { fakeSupabase } from "../tests/fakeSupabase";

const CURRENT = [
  "id",
  "user_id",
  "title",
  "content",
  "file_type",
  "file_size",
  "is_primary",
  "is_archived",
  "doc_type",
  "tags",
  "created_at",
];

describe("document writes against older table layouts", () => {
  it.each<[string, string[], Record<string, unknown>]>([
    ["the current layout", CURRENT, { content: "hello", doc_type: "resume", file_type: "text/plain" }],
    [
      "a table without doc_type, tags, file_type and file_size",
      ["id", "user_id", "title", "content", "is_primary", "created_at"],
      { content: "hello" },
    ],
    [
      "a table whose text column is resume_text",
      ["id", "user_id", "title", "resume_text", "is_primary", "created_at"],
      { resume_text: "hello" },
    ],
    ["a table whose text column is text", ["id", "user_id", "title", "text", "is_primary", "created_at"], { text: "hello" }],
  ])("creation succeeds on %s", async (_name, columns, stored) => {
    const fake = fakeSupabase({ resumes: { columns, rows: [] } });
    const doc = await createDocumentOps(fake.client).createDocument({ title: "CV", content: "hello", docType: "resume" });
    expect(doc).toMatchObject({ title: "CV", content: "hello", isPrimary: true });
    expect(fake.tables.resumes.rows[0]).toMatchObject({ user_id: "u1", ...stored });
  });

  it("fails with the fixed text when no layout fits, and without a user", async () => {
    const fake = fakeSupabase({ resumes: { columns: ["id", "user_id"], rows: [] } });
    await expect(createDocumentOps(fake.client).createDocument({ title: "x", content: "y" })).rejects.toThrow(
      "Document upload failed. Please verify the resumes table columns.",
    );
    const anon = fakeSupabase({ resumes: { columns: CURRENT, rows: [] } }, { userId: null });
    await expect(createDocumentOps(anon.client).listDocuments()).rejects.toThrow("Not authenticated");
  });

  it("only the first resume becomes primary; a note never does", async () => {
    const fake = fakeSupabase({ resumes: { columns: CURRENT, rows: [] } });
    const ops = createDocumentOps(fake.client);
    const note = await ops.createDocument({ title: "n", content: "c", docType: "meeting_notes" });
    const first = await ops.createDocument({ title: "a", content: "c", docType: "resume" });
    const second = await ops.createDocument({ title: "b", content: "c", docType: "resume" });
    expect([note.isPrimary, first.isPrimary, second.isPrimary]).toEqual([false, true, false]);
  });

  it("updates through the layout that fits, and a missing document is not found rather than a column error", async () => {
    const fake = fakeSupabase({
      resumes: {
        columns: ["id", "user_id", "title", "resume_text", "created_at"],
        rows: [{ id: "d1", user_id: "u1", title: "old", resume_text: "old" }],
      },
    });
    const ops = createDocumentOps(fake.client);
    expect(await ops.updateDocument("d1", "new", "z".repeat(60_000))).toMatchObject({ title: "new" });
    expect(fake.tables.resumes.rows[0].resume_text).toHaveLength(50_000);
    await expect(ops.updateDocument("nope", "t", "c")).rejects.toThrow("Document not found");
    // Someone else's document is not found either.
    fake.tables.resumes.rows.push({ id: "d2", user_id: "u2", title: "theirs", resume_text: "x" });
    await expect(ops.updateDocument("d2", "t", "c")).rejects.toThrow("Document not found");
    expect(fake.tables.resumes.rows[1].title).toBe("theirs");
  });
});
