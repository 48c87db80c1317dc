// Assistants are written through the service API rather than the table, so the service
// can check and complete them; the answer is the saved assistant.

import type { MeetingRecord } from "./records";

export interface AssistantForm {
  company: string;
  notes: string;
  resumeId?: string | null;
  resumeText?: string;
  projectContext?: string | null;
}

type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

async function errorOf(response: Response, fallback: string): Promise<string> {
  try {
    const body = (await response.json()) as { error?: unknown };
    if (typeof body?.error === "string" && body.error) return body.error;
  } catch {
    // Not JSON: the fallback says what failed.
  }
  return fallback;
}

export function assistantBody(form: AssistantForm): string {
  const resumeId = (form.resumeId ?? "").trim();
  const projectContext = (form.projectContext ?? "").trim();
  return JSON.stringify({
    company: (form.company ?? "").trim(),
    customInstructions: (form.notes ?? "").trim(),
    resumeId: resumeId === "" ? null : resumeId,
    resumeText: form.resumeText ?? "",
    projectContext: projectContext === "" ? null : projectContext,
    isAssistant: true,
  });
}

export function createAssistantOps(fetchApi: Fetch, upsertMeeting: (m: MeetingRecord) => void) {
  let pendingSave: Promise<MeetingRecord> | null = null;

  async function send(form: AssistantForm, id: string | null | undefined): Promise<MeetingRecord> {
    const response = await fetchApi(id ? `/api/meetings/${encodeURIComponent(id)}` : "/api/meetings", {
      method: id ? "PATCH" : "POST",
      headers: { "Content-Type": "application/json" },
      body: assistantBody(form),
    });
    if (!response.ok) throw new Error(await errorOf(response, id ? "Failed to save assistant" : "Failed to create assistant"));
    const saved = (await response.json()) as MeetingRecord;
    upsertMeeting(saved);
    return saved;
  }

  return {
    /** One save at a time: a call made while one is pending gets that save's result. */
    saveAssistant(form: AssistantForm, id?: string | null): Promise<MeetingRecord> {
      if (pendingSave) return pendingSave;
      const save = send(form, id).finally(() => {
        if (pendingSave === save) pendingSave = null;
      });
      pendingSave = save;
      return save;
    },

    async deleteAssistant(id: string): Promise<unknown> {
      const response = await fetchApi(`/api/meetings/${encodeURIComponent(id)}`, { method: "DELETE" });
      if (!response.ok) throw new Error(await errorOf(response, "Failed to delete"));
      try {
        return await response.json();
      } catch {
        return {};
      }
    },
  };
}
