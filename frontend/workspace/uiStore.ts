import { create } from "zustand";

export interface UiState {
  pendingTasks: number;
  isPending: boolean;
  startTask(): void;
  endTask(): void;
}

export const useUiStore = create<UiState>()((set) => ({
  pendingTasks: 0,
  isPending: false,
  startTask: () => set((s) => ({ pendingTasks: s.pendingTasks + 1, isPending: true })),
  endTask: () =>
    set((s) => {
      const pendingTasks = Math.max(0, s.pendingTasks - 1);
      return { pendingTasks, isPending: pendingTasks > 0 };
    }),
}));

/** Runs work while the pending-work indicator counts it. */
export async function withUiTask<T>(work: () => Promise<T>): Promise<T> {
  useUiStore.getState().startTask();
  try {
    return await work();
  } finally {
    useUiStore.getState().endTask();
  }
}
