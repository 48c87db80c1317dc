// How every desktopBridge operation meets the host: only inside it, and never with a
// failure that reaches the caller. Outside the host, or when the host refuses, an
// operation answers its neutral value, so the same pages also run in a plain browser.

import { isHost, type Unlisten } from "./host";

/**
 * Wraps a host operation: outside the host it answers `neutral` without calling `op`;
 * inside, a rejection or throw of `op` also becomes `neutral`. `neutral` may be computed
 * from the arguments (setOpacity answers its argument outside the host).
 */
export function guarded<A extends unknown[], R>(
  neutral: NoInfer<R> | ((...args: A) => NoInfer<R>),
  op: (...args: A) => Promise<R>,
): (...args: A) => Promise<R> {
  const fallback = (args: A): R => (typeof neutral === "function" ? (neutral as (...a: A) => R)(...args) : neutral);
  return async (...args: A) => {
    if (!isHost()) return fallback(args);
    try {
      return await op(...args);
    } catch {
      return fallback(args);
    }
  };
}

/** Runs one step of an operation and ignores its failure; the next step still runs. */
export async function attempt(action: () => Promise<unknown>): Promise<void> {
  try {
    await action();
  } catch {
    // Not available here: the caller has nothing to do about it.
  }
}

/** The host's answer, or null when it has none. */
export async function readOrNull<T>(read: () => Promise<T>): Promise<T | null> {
  try {
    return (await read()) ?? null;
  } catch {
    return null;
  }
}

function drop(unlisten: Unlisten): void {
  try {
    unlisten();
  } catch {
    // The host forgot the listener already.
  }
}

/**
 * Subscribes without waiting and returns the cancel function at once. The subscription
 * completes later; when it arrives after cancel, it is dropped on arrival, so a caller
 * that unsubscribes early (an unmounting component) never leaves a live listener behind.
 */
export function subscribeCancelSafe(subscribe: () => Promise<Unlisten>): () => void {
  let cancelled = false;
  let unlisten: Unlisten | null = null;
  void subscribe().then(
    (fn) => {
      if (cancelled) drop(fn);
      else unlisten = fn;
    },
    () => {},
  );
  return () => {
    if (cancelled) return;
    cancelled = true;
    if (unlisten) {
      drop(unlisten);
      unlisten = null;
    }
  };
}

/** A cancel-safe subscription in the host; outside it, a cancel function that does nothing. */
export function hostSubscription(subscribe: () => Promise<Unlisten>): () => void {
  return isHost() ? subscribeCancelSafe(subscribe) : () => {};
}

/** Drops a listener that may already be gone. */
export const unlistenQuietly = drop;
