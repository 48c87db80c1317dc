import { afterEach, describe, expect, it, vi } from "vitest";
import { FLOW_LOG_TAG, flowLogEnabled, flowRecord, liveFlow, liveFlowSessionBegin, liveFlowSessionEnd, newFlowRequestId } from "./flowLog";

describe("flow log enabling", () => {
  const blocked = () => {
    throw new Error("SecurityError");
  };
  it.each<[string, { env?: string; build?: string; flag?: string | null | "throws" }, boolean]>([
    ["environment 0 wins over everything", { env: "0", build: "1", flag: "1" }, false],
    ["environment 1", { env: "1", flag: "0" }, true],
    ["build 1", { build: "1", flag: "0" }, true],
    ["build 0 wins over the storage flag", { build: "0", flag: "1" }, false],
    ["storage flag 1", { flag: "1" }, true],
    ["storage flag 0", { flag: "0" }, false],
    ["no flag", { flag: null }, false],
    ["unreadable storage", { flag: "throws" }, false],
    ["no storage at all", {}, false],
  ])("%s", (_name, s, expected) => {
    const readStorage = s.flag === undefined ? undefined : s.flag === "throws" ? blocked : () => s.flag as string | null;
    expect(flowLogEnabled({ env: s.env, build: s.build, readStorage })).toBe(expected);
  });
});

describe("flow records", () => {
  afterEach(() => {
    liveFlowSessionEnd("test");
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("stamps the session clock and lets an event field replace a stamp", () => {
    expect(flowRecord("x.y")).toMatchObject({ phase: "x.y", sessionId: null });
    expect("sessionOffsetMs" in flowRecord("x.y")).toBe(false);
    liveFlowSessionBegin("S1");
    const rec = flowRecord("answer.invoke", { sessionId: "store-id", focusLen: 3 });
    expect(rec).toMatchObject({ phase: "answer.invoke", sessionId: "store-id", focusLen: 3 });
    expect(typeof rec.sessionOffsetMs).toBe("number");
    expect(Number.isInteger(rec.perfSessionMs)).toBe(true);
  });

  it("is silent without the flag and writes tagged records with it", () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const items = new Map<string, string>();
    vi.stubGlobal("localStorage", { getItem: (k: string) => items.get(k) ?? null });
    liveFlow("session.pause");
    expect(info).not.toHaveBeenCalled();
    items.set("movraLiveFlow", "1");
    liveFlow("session.pause", { a: 1 });
    expect(info).toHaveBeenCalledWith(FLOW_LOG_TAG, "session.pause", expect.objectContaining({ phase: "session.pause", a: 1 }));
  });

  it("newFlowRequestId falls back to the req_ form without a UUID generator", () => {
    expect(newFlowRequestId()).toMatch(/^[0-9a-f-]{36}$/);
    vi.stubGlobal("crypto", {});
    expect(newFlowRequestId()).toMatch(/^req_\d+_[0-9a-z]{7}$/);
  });
});
