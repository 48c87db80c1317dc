import { describe, expect, it } from "vitest";
import { documentFromRealtime, normalizeDocument, normalizeHistory, normalizeMeeting, recordKey } from "./records";

describe("normalizeHistory", () => {
  it.each<[string, Record<string, unknown>, number]>([
    ["its own duration", { duration: 125 }, 125],
    ["speaking time when the duration is 0", { duration: 0, session_analytics: [{ total_speaking_time_seconds: 42 }] }, 42],
    [
      "millisecond transcript stamps",
      { duration: 0, transcript: [{ timestamp: 1_700_000_000_000 }, { timestamp: 1_700_000_090_000 }] },
      90,
    ],
    ["second transcript stamps", { duration: 0, transcript: [{ timestamp: 10 }, { timestamp: 70 }] }, 60],
    [
      "stamps that are not positive numbers are skipped",
      { transcript: [{ timestamp: "9" }, { timestamp: -5 }, { timestamp: 10 }, { timestamp: 40 }] },
      30,
    ],
    ["one usable stamp gives 0", { transcript: [{ timestamp: 10 }, { text: "x" }] }, 0],
    ["a non-finite duration is ignored", { duration: Number.NaN }, 0],
    ["nothing at all", {}, 0],
  ])("duration from %s", (_name, row, duration) => {
    expect(normalizeHistory({ id: "h1", ...row }).duration).toBe(duration);
  });

  it.each<[string, Record<string, unknown>, number]>([
    ["its own count", { ai_responses_count: 3 }, 3],
    ["child pairs when the count is 0", { ai_responses_count: 0, questions: [{ count: 4 }] }, 4],
    ["a child count given as an object", { questions: { count: 2 } }, 2],
    ["embedded pairs", { qaRecords: [{ question: "q" }, { question: "r" }] }, 2],
    ["the camel-case field", { aiResponsesCount: 7 }, 7],
    ["nothing", { questions: [{ count: 0 }] }, 0],
  ])("answer count from %s", (_name, row, count) => {
    expect(normalizeHistory({ id: "h1", ...row }).aiResponsesCount).toBe(count);
  });

  it("reads older and camel-case names and keeps only strings", () => {
    const item = normalizeHistory({
      _id: "h9",
      company: 5,
      createdAt: "2026-01-01T00:00:00Z",
      meetingId: "m1",
      customInstructions: "be brief",
      transcript: "nope",
    });
    expect(item).toMatchObject({ _id: "h9", id: "h9", createdAt: "2026-01-01T00:00:00Z", meetingId: "m1", customInstructions: "be brief" });
    expect(item.company).toBeUndefined();
    expect(item.transcript).toBeUndefined();
  });
});

describe("normalizeMeeting", () => {
  it("maps columns, older names and the assistant flag", () => {
    expect(
      normalizeMeeting({
        id: "m1",
        company: "Acme",
        created_at: "2026-02-01",
        custom_instructions: "focus",
        resume_id: "r1",
        project_context: "pc",
        is_assistant: true,
      }),
    ).toEqual({
      _id: "m1",
      id: "m1",
      company: "Acme",
      createdAt: "2026-02-01",
      notes: "focus",
      customInstructions: "focus",
      resumeId: "r1",
      resumeText: undefined,
      projectContext: "pc",
      isAssistant: true,
    });
    const old = normalizeMeeting({ _id: "m2", company: null, notes: "old notes", isAssistant: false });
    expect(old).toMatchObject({ id: "m2", company: "", notes: "old notes", isAssistant: false });
    expect(normalizeMeeting(null)).toMatchObject({ company: "", isAssistant: false });
  });

  it("keys records by _id, else id, else empty", () => {
    expect([recordKey({ _id: "a", id: "b" }), recordKey({ id: "b" }), recordKey({}), recordKey(undefined)]).toEqual(["a", "b", "", ""]);
  });
});

describe("normalizeDocument", () => {
  it("reads the older column layout", () => {
    expect(
      normalizeDocument({
        id: 12,
        name: "CV",
        resume_text: "text",
        mime_type: "application/pdf",
        size: "2048",
        is_primary: true,
        created_at: "2026-03-01",
      }),
    ).toEqual({
      id: "12",
      title: "CV",
      content: "text",
      fileType: "application/pdf",
      fileSize: 2048,
      isPrimary: true,
      isArchived: false,
      createdAt: "2026-03-01",
      docType: "resume",
      tags: [],
      projectContext: "",
    });
  });

  it.each<[string, Record<string, unknown>, string]>([
    ["doc_type", { doc_type: "meeting_notes" }, "meeting_notes"],
    ["a tag", { tags: ["x", "meeting_notes"] }, "meeting_notes"],
    ["neither", { doc_type: "other", tags: "meeting_notes" }, "resume"],
  ])("a meeting note by %s", (_name, row, docType) => {
    expect(normalizeDocument({ id: "d", ...row }).docType).toBe(docType);
  });

  it("fills every field of an empty row", () => {
    const doc = normalizeDocument({});
    expect(doc).toMatchObject({ id: "", title: "Untitled document", content: "", fileType: "text/plain", fileSize: 0, tags: [] });
    expect(Number.isNaN(Date.parse(doc.createdAt))).toBe(false);
  });

  it("the realtime record carries the preview and leaves out what it does not know", () => {
    const doc = documentFromRealtime({ id: "d1", file_url: "data:x", doc_type: "resume", tags: ["meeting_notes"] });
    expect(doc).toMatchObject({ id: "d1", title: "Untitled", previewDataUrl: "data:x", docType: "resume" });
    expect("projectContext" in doc).toBe(false);
  });
});
