// This window's workspace store and the operations bound to the shared client.

import { apiFetch } from "./apiClient";
import { createAssistantOps } from "./assistants";
import { supabase } from "./supabase";
import { createWorkspaceStore } from "./workspaceStore";

export const useWorkspaceStore = createWorkspaceStore({ client: supabase });

export const { listDocuments, createDocument, updateDocument, deleteDocument } = useWorkspaceStore.documents;

export const { saveAssistant, deleteAssistant } = createAssistantOps(
  (input, init) => apiFetch(input, init),
  (meeting) => useWorkspaceStore.getState().upsertMeeting(meeting),
);
