// Opt-in structured console records of the live pipeline, stamped with wall-clock time
// and the offset since the live session began. Off, it costs one enabling check.

export const FLOW_LOG_TAG = "[movra-live-flow]";
export const FLOW_LOG_STORAGE_KEY = "movraLiveFlow";

export interface FlowLogSources {
  /** MOVRA_LIVE_FLOW_LOG of the environment, where there is one. */
  env?: string;
  /** The same setting as built into the client. */
  build?: string;
  /** Reads the local-storage flag; may throw when storage is blocked. */
  readStorage?: () => string | null;
}

/** The first rule that applies decides. */
export function flowLogEnabled(sources: FlowLogSources): boolean {
  if (sources.env === "0") return false;
  if (sources.env === "1" || sources.build === "1") return true;
  if (sources.build === "0") return false;
  try {
    const flag = sources.readStorage?.() ?? null;
    if (flag === "1") return true;
  } catch {
    // Unreadable storage leaves the log off.
  }
  return false;
}

function processEnv(): string | undefined {
  const proc = (globalThis as { process?: { env?: Record<string, string | undefined> } }).process;
  return proc?.env?.MOVRA_LIVE_FLOW_LOG;
}

const sources: FlowLogSources = {
  get env() {
    return processEnv();
  },
  build: import.meta.env.VITE_MOVRA_LIVE_FLOW_LOG,
  readStorage: () => (typeof localStorage === "undefined" ? null : localStorage.getItem(FLOW_LOG_STORAGE_KEY)),
};

export function isFlowLogEnabled(): boolean {
  return flowLogEnabled(sources);
}

interface FlowClock {
  id: string | null;
  wallStart: number;
  perfStart: number;
}

const clock: FlowClock = { id: null, wallStart: 0, perfStart: 0 };
const perfNow = () => (typeof performance !== "undefined" ? performance.now() : Date.now());

export type FlowFields = Record<string, unknown>;

/** The record for a phase; an event field of a stamped name replaces the stamp. */
export function flowRecord(phase: string, fields: FlowFields = {}): FlowFields {
  const wallTs = Date.now();
  const stamps: FlowFields = { phase, wallTs, sessionId: clock.id };
  if (clock.id !== null) {
    stamps.sessionOffsetMs = wallTs - clock.wallStart;
    stamps.perfSessionMs = Math.round(perfNow() - clock.perfStart);
  }
  return { ...stamps, ...fields };
}

export function liveFlow(phase: string, fields: FlowFields = {}): void {
  if (!isFlowLogEnabled()) return;
  console.info(FLOW_LOG_TAG, phase, flowRecord(phase, fields));
}

export function liveFlowSessionBegin(id: string, fields: FlowFields = {}): void {
  clock.id = id;
  clock.wallStart = Date.now();
  clock.perfStart = perfNow();
  liveFlow("session.begin", { sessionId: id, ...fields });
}

export function liveFlowSessionEnd(reason: string, fields: FlowFields = {}): void {
  const open = clock.id !== null;
  liveFlow("session.end", { reason, ...(open ? { sessionDurationMs: Date.now() - clock.wallStart } : {}), ...fields });
  clock.id = null;
}

export function liveFlowSessionReset(): void {
  liveFlow("session.reset");
  clock.id = null;
}

export function currentFlowSessionId(): string | null {
  return clock.id;
}

export function newFlowRequestId(): string {
  try {
    const uuid = globalThis.crypto?.randomUUID?.();
    if (uuid) return uuid;
  } catch {
    // Not in a secure context: the fallback form below.
  }
  return `req_${Date.now()}_${Math.random().toString(36).slice(2, 9).padEnd(7, "0")}`;
}
