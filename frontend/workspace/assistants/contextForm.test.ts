import { describe, expect, it } from "vitest";
import type { MeetingRecord, WorkspaceDocument } from "../records";
import {
  EMPTY_CONTEXT_FORM,
  assistantContextLabel,
  buildDefaultInterviewSessionName,
  contextFromDocument,
  defaultDocument,
  formFromAssistant,
  isFormComplete,
  isSameForm,
} from "./contextForm";

const doc = (over: Partial<WorkspaceDocument>): WorkspaceDocument => ({
  id: "d1",
  title: "CV",
  content: "Doc text",
  fileType: "text/plain",
  fileSize: 8,
  isPrimary: false,
  isArchived: false,
  createdAt: "2025-01-01T00:00:00Z",
  docType: "resume",
  tags: [],
  projectContext: "",
  ...over,
});

const assistant = (over: Partial<MeetingRecord>): MeetingRecord => ({ _id: "m1", id: "m1", company: "Acme", isAssistant: true, ...over });

describe("isFormComplete", () => {
  it.each([
    [{ company: "Acme", resumeText: "text" }, true],
    [{ company: "   ", resumeText: "text" }, false],
    [{ company: "Acme", resumeText: " \n " }, false],
    [{ company: "", resumeText: "" }, false],
  ])("%j → %s", (fields, complete) => {
    expect(isFormComplete({ ...EMPTY_CONTEXT_FORM, ...fields })).toBe(complete);
  });
});

describe("isSameForm", () => {
  const base = { ...EMPTY_CONTEXT_FORM, company: "Acme", resumeText: "Resume", resumeId: "d1" };
  it.each([
    ["unchanged", {}, true],
    ["only trailing spaces", { company: "Acme  ", resumeText: "Resume \n" }, true],
    ["changed text", { resumeText: "Resume v2" }, false],
    ["document detached", { resumeId: "" }, false],
    ["new notes", { notes: "Be brief" }, false],
  ])("%s", (_name, change, same) => {
    expect(isSameForm(base, { ...base, ...change })).toBe(same);
  });
});

describe("buildDefaultInterviewSessionName", () => {
  it.each([
    [new Date(2025, 2, 3, 21, 5), "Movra Assistant 2025-03-03 09:05 PM"],
    [new Date(2025, 2, 3, 0, 30), "Movra Assistant 2025-03-03 12:30 AM"],
    [new Date(2025, 11, 24, 12, 0), "Movra Assistant 2025-12-24 12:00 PM"],
    [new Date(2025, 0, 9, 11, 59), "Movra Assistant 2025-01-09 11:59 AM"],
  ])("%s", (at, name) => {
    expect(buildDefaultInterviewSessionName(at)).toBe(name);
  });
});

describe("assistant context", () => {
  it("the linked document's content wins over the saved text", () => {
    expect(formFromAssistant(assistant({ resumeId: "d1", resumeText: "Saved" }), [doc({})]).resumeText).toBe("Doc text");
  });

  it("a deleted linked document falls back to the assistant's own text", () => {
    const m = assistant({ resumeId: "gone", resumeText: "Saved" });
    expect(formFromAssistant(m, [doc({})]).resumeText).toBe("Saved");
    expect(assistantContextLabel(m, [doc({})])).toBe("Custom context");
  });

  it("no document and no text has no context", () => {
    expect(assistantContextLabel(assistant({ resumeId: "gone" }), [])).toBeNull();
  });

  it("notes come from the custom instructions first", () => {
    expect(formFromAssistant(assistant({ customInstructions: "A", notes: "B" }), []).notes).toBe("A");
    expect(formFromAssistant(assistant({ notes: "B" }), []).notes).toBe("B");
  });

  it("choosing a document takes its text and keeps the form's project details when it has none", () => {
    const form = { ...EMPTY_CONTEXT_FORM, projectContext: "Mine" };
    expect(contextFromDocument(doc({}), form)).toEqual({ resumeId: "d1", resumeText: "Doc text", projectContext: "Mine" });
    expect(contextFromDocument(null, form)).toEqual({ resumeId: "" });
  });

  it("the default document is the primary resume, else the first resume, else the first document", () => {
    const note = doc({ id: "n", docType: "meeting_notes" });
    expect(defaultDocument([note, doc({ id: "r1" }), doc({ id: "r2", isPrimary: true })])?.id).toBe("r2");
    expect(defaultDocument([note, doc({ id: "r1" })])?.id).toBe("r1");
    expect(defaultDocument([note])?.id).toBe("n");
    expect(defaultDocument([])).toBeUndefined();
  });
});
