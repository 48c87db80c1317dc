// Records kept in local storage as the JSON text of {state, version}. Reading never
// throws: storage that cannot be read, text that is not JSON and values that are not such
// an object all read as nothing stored. Writing never throws either: when storage is full
// or blocked, the change stays in memory only.

import type { PersistStorage, StorageValue } from "zustand/middleware";

export const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export interface RecordStorageOptions {
  /** Version given to a record that has no numeric one. */
  missingVersion: number;
}

/** The record under `name`, or null; its `state` is as stored, for the caller to repair. */
export function readRecord(
  storage: Storage | undefined,
  name: string,
  { missingVersion }: RecordStorageOptions,
): StorageValue<unknown> | null {
  try {
    const raw = storage?.getItem(name);
    if (raw == null) return null;
    const parsed = JSON.parse(raw) as unknown;
    if (!isObject(parsed)) return null;
    return { state: parsed.state, version: typeof parsed.version === "number" ? parsed.version : missingVersion };
  } catch {
    return null;
  }
}

export function writeRecord<S>(storage: Storage | undefined, name: string, value: StorageValue<S>): void {
  try {
    storage?.setItem(name, JSON.stringify(value));
  } catch {
    // Storage full or blocked: the in-memory state stays valid.
  }
}

export function removeRecord(storage: Storage | undefined, name: string): void {
  try {
    storage?.removeItem(name);
  } catch {
    // Nothing stored.
  }
}

/** A store's persistence adapter over local storage (or whatever `storage` answers). */
export function createRecordStorage<S>(storage: () => Storage | undefined, options: RecordStorageOptions): PersistStorage<S> {
  return {
    // The store's migrate and merge steps repair what the record holds.
    getItem: (name) => readRecord(storage(), name, options) as StorageValue<S> | null,
    setItem: (name, value) => writeRecord(storage(), name, value),
    removeItem: (name) => removeRecord(storage(), name),
  };
}

/** This page's local storage, where there is one and the page may use it. */
export function localStorageOrUndefined(): Storage | undefined {
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    return undefined;
  }
}
