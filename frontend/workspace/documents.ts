// Resumes and meeting notes in the `resumes` table. Writes try the current column layout
// first and fall back to the layouts of older tables, so the client works against either.

import type { SupabaseClient } from "@supabase/supabase-js";
import { asRow, normalizeDocument, type DocType, type WorkspaceDocument } from "./records";

export const MAX_DOCUMENT_CHARS = 50_000;

export interface DocumentInput {
  title: string;
  content: string;
  fileType?: string;
  fileSize?: number;
  docType?: DocType;
}

export interface DocumentOps {
  listDocuments(): Promise<WorkspaceDocument[]>;
  createDocument(input: DocumentInput): Promise<WorkspaceDocument>;
  updateDocument(id: string, title: string, content: string): Promise<WorkspaceDocument>;
  deleteDocument(id: string): Promise<string>;
}

function errorText(error: unknown): string | null {
  if (!error) return null;
  if (typeof error === "object" && typeof (error as { message?: unknown }).message === "string")
    return (error as { message: string }).message;
  return String(error);
}

export function createDocumentOps(client: SupabaseClient): DocumentOps {
  async function requireUserId(): Promise<string> {
    const { data } = await client.auth.getSession();
    const id = data.session?.user?.id;
    if (!id) throw new Error("Not authenticated");
    return id;
  }

  return {
    async listDocuments() {
      const uid = await requireUserId();
      const { data, error } = await client.from("resumes").select("*").eq("user_id", uid).order("created_at", { ascending: false });
      if (error) throw new Error(errorText(error) ?? "Could not load documents");
      return (data ?? []).filter((row) => asRow(row).is_archived !== true).map(normalizeDocument);
    },

    async createDocument(input) {
      const uid = await requireUserId();
      const isNote = input.docType === "meeting_notes";
      let isPrimary = false;
      if (!isNote) {
        const { data } = await client.from("resumes").select("id, tags, is_primary").eq("user_id", uid);
        const rows = (data ?? []).map(asRow);
        const notNote = (r: Record<string, unknown>) => !(Array.isArray(r.tags) && r.tags.includes("meeting_notes"));
        isPrimary = !rows.some((r) => notNote(r) && r.is_primary === true);
      }
      const content = (input.content ?? "").slice(0, MAX_DOCUMENT_CHARS);
      const base = { user_id: uid, title: input.title, is_primary: isPrimary };
      const shapes: Record<string, unknown>[] = [
        {
          ...base,
          content,
          file_type: input.fileType ?? "text/plain",
          file_size: input.fileSize ?? content.length,
          doc_type: isNote ? "meeting_notes" : "resume",
          tags: isNote ? ["meeting_notes"] : [],
        },
        { ...base, content },
        { ...base, resume_text: content },
        { ...base, text: content },
      ];
      for (const row of shapes) {
        const { data, error } = await client.from("resumes").insert(row).select().single();
        if (!error && data) return normalizeDocument(data);
      }
      throw new Error("Document upload failed. Please verify the resumes table columns.");
    },

    async updateDocument(id, title, content) {
      const uid = await requireUserId();
      const cut = (content ?? "").slice(0, MAX_DOCUMENT_CHARS);
      const shapes: Record<string, unknown>[] = [
        { title, content: cut, file_type: "text/plain", file_size: cut.length },
        { title, content: cut },
        { title, resume_text: cut },
        { title, text: cut },
      ];
      let lastError: string | null = null;
      for (const change of shapes) {
        const { data, error } = await client.from("resumes").update(change).eq("id", id).eq("user_id", uid).select().maybeSingle();
        if (error) {
          lastError = errorText(error);
          continue;
        }
        // This layout fits the table: no row means there is no such document, and the
        // older layouts would only answer with a misleading missing-column error.
        if (!data) throw new Error("Document not found");
        return normalizeDocument(data);
      }
      throw new Error(lastError ?? "Document not found");
    },

    async deleteDocument(id) {
      const uid = await requireUserId();
      const { data, error } = await client.from("resumes").delete().eq("id", id).eq("user_id", uid).select("id");
      if (error) throw new Error(errorText(error) ?? "Could not delete the document");
      if (!data || data.length === 0) throw new Error("Document not found or could not be deleted");
      return id;
    },
  };
}
