// One shape for every list the workspace store loads: its items, an index by key, whether
// it is loading or loaded, and the last error (kept beside the last good list). The store
// keeps each list's fields under the list's own name (`meetings`, `meetingsById`,
// `meetingsLoading`, `meetingsLoaded`, `meetingsError`); a slice reads and writes them,
// so merging, removing and replacing are written once for all lists.

import { recordKey } from "./records";

export type ListState<N extends string, T> = Record<N, T[]> &
  Record<`${N}ById`, Record<string, T>> &
  Record<`${N}Loading` | `${N}Loaded`, boolean> &
  Record<`${N}Error`, string | null>;

/** A list's fields under their plain names. */
export interface ListFields<T> {
  items: T[];
  byId: Record<string, T>;
  loading: boolean;
  loaded: boolean;
  error: string | null;
}

export type Keyed = { _id?: string; id?: string };

export interface ListSliceOptions<T> {
  /** The list's order after every change. */
  order: (a: T, b: T) => number;
  /** Where an item not held yet goes before the list is sorted again (it decides ties). */
  insert: "front" | "end";
}

export interface ListSlice<N extends string, T extends Keyed> {
  readonly name: N;
  initial(): ListState<N, T>;
  read(state: ListState<N, T>): ListFields<T>;
  write(fields: Partial<ListFields<T>>): Partial<ListState<N, T>>;
  /** A fresh list: ordered, indexed, loaded, without an error. */
  replace(items: T[]): Partial<ListState<N, T>>;
  /** Merges the fields into the held item with the same key, or adds it; marks the list loaded. */
  upsert(state: ListState<N, T>, item: Partial<T>): Partial<ListState<N, T>>;
  /** Drops the key from the list and its index; marks the list loaded. */
  remove(state: ListState<N, T>, id: string): Partial<ListState<N, T>>;
}

/** Descending text order of a field: ids and ISO times sort newest first. */
export function byDesc<T>(field: (item: T) => string): (a: T, b: T) => number {
  return (a, b) => {
    const x = field(a);
    const y = field(b);
    return x < y ? 1 : x > y ? -1 : 0;
  };
}

export function indexBy<T extends Keyed>(items: T[]): Record<string, T> {
  const out: Record<string, T> = {};
  for (const item of items) {
    const key = recordKey(item);
    if (key) out[key] = item;
  }
  return out;
}

export function listSlice<N extends string, T extends Keyed>(name: N, options: ListSliceOptions<T>): ListSlice<N, T> {
  const keys = {
    items: name,
    byId: `${name}ById`,
    loading: `${name}Loading`,
    loaded: `${name}Loaded`,
    error: `${name}Error`,
  } as const;
  type Fields = keyof typeof keys;

  const write = (fields: Partial<ListFields<T>>): Partial<ListState<N, T>> => {
    const out: Record<string, unknown> = {};
    for (const [field, value] of Object.entries(fields)) out[keys[field as Fields]] = value;
    return out as Partial<ListState<N, T>>;
  };

  const read = (state: ListState<N, T>): ListFields<T> => {
    const s = state as unknown as Record<string, unknown>;
    return {
      items: s[keys.items] as T[],
      byId: s[keys.byId] as Record<string, T>,
      loading: s[keys.loading] as boolean,
      loaded: s[keys.loaded] as boolean,
      error: s[keys.error] as string | null,
    };
  };

  return {
    name,
    read,
    write,
    initial: () => write({ items: [], byId: {}, loading: false, loaded: false, error: null }) as ListState<N, T>,

    replace(items) {
      const sorted = [...items].sort(options.order);
      return write({ items: sorted, byId: indexBy(sorted), loaded: true, loading: false, error: null });
    },

    upsert(state, item) {
      const { items, byId } = read(state);
      const key = recordKey(item);
      const index = items.findIndex((held) => recordKey(held) === key);
      const merged = { ...(index >= 0 ? items[index] : {}), ...item } as T;
      const next =
        index >= 0
          ? items.map((held, i) => (i === index ? merged : held))
          : options.insert === "front"
            ? [merged, ...items]
            : [...items, merged];
      next.sort(options.order);
      return write({
        items: next,
        // The index may hold more than the list (a session's loaded details): merge into it.
        byId: key ? { ...byId, [key]: { ...byId[key], ...merged } } : byId,
        loaded: true,
      });
    },

    remove(state, id) {
      const { items, byId } = read(state);
      const rest = { ...byId };
      delete rest[id];
      return write({ items: items.filter((held) => recordKey(held) !== id), byId: rest, loaded: true });
    },
  };
}
