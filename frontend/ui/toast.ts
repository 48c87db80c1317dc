// Short messages for the toast host: a small store any screen can write to.

import { create } from "zustand";

export type ToastKind = "success" | "error" | "info";

export interface ToastMessage {
  id: number;
  kind: ToastKind;
  text: string;
}

interface ToastState {
  toasts: ToastMessage[];
  push(kind: ToastKind, text: string): void;
  dismiss(id: number): void;
}

let nextId = 0;
// More than this many at once only buries the newest under the oldest.
const MAX_TOASTS = 4;

export const useToastStore = create<ToastState>()((set) => ({
  toasts: [],
  push: (kind, text) => set((s) => ({ toasts: [...s.toasts, { id: ++nextId, kind, text }].slice(-MAX_TOASTS) })),
  dismiss: (id) => set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })),
}));

export const toast = {
  success: (text: string) => useToastStore.getState().push("success", text),
  error: (text: string) => useToastStore.getState().push("error", text),
  info: (text: string) => useToastStore.getState().push("info", text),
};
