import { afterEach, describe, expect, it, vi } from "vitest";
import { desktopBridge } from "../bridge/desktopBridge";
import { FakeHost } from "../tests/fakeHost";
import {
  getDesktopMicPermissionState,
  getDesktopScreenPermissionState,
  hasDesktopMicGrant,
  MIC_GRANT_MEMO_KEY,
  openDesktopMicSystemSettings,
  openDesktopScreenSystemSettings,
  requestCaptureAccessAfterSignIn,
  requestDesktopMicGrantDetailed,
  requestDesktopScreenGrant,
} from "./permissions";

const WINDOWS_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Edg/120.0";
const MAC_UA = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const LINUX_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

type Query = "none" | "throws" | PermissionState;

class MemoryStorage {
  readonly items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, String(value));
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

interface PageOptions {
  host?: FakeHost;
  query?: Query;
  memo?: boolean;
  userAgent?: string;
  getUserMedia?: () => Promise<MediaStream>;
}

function page({ host, query = "none", memo = false, userAgent = WINDOWS_UA, getUserMedia }: PageOptions) {
  const storage = new MemoryStorage();
  if (memo) storage.setItem(MIC_GRANT_MEMO_KEY, "1");
  vi.stubGlobal("window", { __MOVRA__: host });
  vi.stubGlobal("localStorage", storage);
  const permissions =
    query === "none"
      ? undefined
      : {
          query: vi.fn(async () => {
            if (query === "throws") throw new TypeError("microphone is not a valid permission name");
            return { state: query };
          }),
        };
  vi.stubGlobal("navigator", { userAgent, permissions, mediaDevices: getUserMedia ? { getUserMedia } : undefined });
  return storage;
}

/** Answers the four permission commands as a host with nothing to ask does. */
function grantingHost(): FakeHost {
  const host = new FakeHost();
  host.platform = "linux";
  for (const cmd of [
    "check_microphone_permission",
    "request_microphone_permission",
    "check_screen_recording_permission",
    "request_screen_recording_permission",
  ]) {
    host.on(cmd, () => ({ state: "granted" }));
  }
  host.on("open_permission_settings", ({ kind }) => {
    if (kind !== "microphone" && kind !== "screen") throw new Error(`unknown permission kind: ${kind}`);
    return null;
  });
  return host;
}

function answering(cmd: string, answer: unknown): FakeHost {
  return grantingHost().on(cmd, () => answer);
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("microphone state in the host", () => {
  it.each([
    [{ state: "granted" }, "granted", "1"],
    [{ state: "denied" }, "denied", null],
    [{ state: "restricted" }, "denied", null],
    [{ state: "prompt" }, "prompt", "1"],
    [{ state: "limited" }, "unsupported", "1"],
    [null, "unsupported", "1"],
  ])("host answer %j gives %s and leaves the memo at %s", async (answer, state, memo) => {
    const storage = page({ host: answering("check_microphone_permission", answer), memo: true });
    expect(await getDesktopMicPermissionState()).toBe(state);
    expect(storage.getItem(MIC_GRANT_MEMO_KEY)).toBe(memo);
  });

  it("a granted answer writes the memo", async () => {
    const storage = page({ host: grantingHost() });
    expect(await hasDesktopMicGrant()).toBe(true);
    expect(storage.getItem(MIC_GRANT_MEMO_KEY)).toBe("1");
  });

  it.each([
    ["no query, memo set", "none", true, "granted"],
    ["no query, no memo", "none", false, "prompt"],
    ["query granted", "granted", false, "granted"],
    ["query denied, memo set", "denied", true, "denied"],
    ["query prompt", "prompt", true, "prompt"],
    ["query fails, memo set", "throws", true, "granted"],
    ["query fails, no memo", "throws", false, "unsupported"],
  ] as const)("command failing, %s: %s", async (_name, query, memo, state) => {
    page({ host: grantingHost().fail("check_microphone_permission"), query, memo });
    expect(await getDesktopMicPermissionState()).toBe(state);
  });

  it("storage that refuses access is only a missing memo", async () => {
    page({ host: grantingHost().fail("check_microphone_permission") });
    vi.stubGlobal("localStorage", {
      getItem: () => {
        throw new Error("SecurityError");
      },
    });
    expect(await getDesktopMicPermissionState()).toBe("prompt");
  });
});

describe("microphone state in a plain browser", () => {
  it.each([
    ["granted", "granted"],
    ["denied", "denied"],
    ["prompt", "prompt"],
    ["none", "prompt"],
    ["throws", "prompt"],
  ] as const)("query %s gives %s", async (query, state) => {
    page({ query, memo: true });
    expect(await getDesktopMicPermissionState()).toBe(state);
  });
});

describe("requestDesktopMicGrantDetailed", () => {
  it.each([
    ["granted", { granted: true }, "1"],
    ["restricted", { granted: false, reason: "Microphone access is restricted by system policy (e.g. parental controls or MDM)." }, null],
    [
      "denied",
      { granted: false, reason: "Microphone permission was denied. Enable it in System Settings → Privacy & Security → Microphone." },
      null,
    ],
  ])("host answer %s", async (state, result, memo) => {
    const getUserMedia = vi.fn();
    const storage = page({ host: answering("request_microphone_permission", { state }), getUserMedia });
    expect(await requestDesktopMicGrantDetailed()).toEqual(result);
    expect(storage.getItem(MIC_GRANT_MEMO_KEY)).toBe(memo);
    expect(getUserMedia).not.toHaveBeenCalled();
  });

  it("without an answer and without the media API it is unavailable", async () => {
    page({ host: grantingHost().fail("request_microphone_permission") });
    expect(await requestDesktopMicGrantDetailed()).toEqual({ granted: false, reason: "Microphone API is unavailable in this runtime." });
  });

  it("otherwise opens the microphone once and stops it at once", async () => {
    const stop = vi.fn();
    const getUserMedia = vi.fn(async () => ({ getTracks: () => [{ stop }, { stop }] }) as unknown as MediaStream);
    const storage = page({ host: answering("request_microphone_permission", { state: "prompt" }), getUserMedia });
    expect(await requestDesktopMicGrantDetailed()).toEqual({ granted: true });
    expect(getUserMedia).toHaveBeenCalledWith({ audio: true });
    expect(stop).toHaveBeenCalledTimes(2);
    expect(storage.getItem(MIC_GRANT_MEMO_KEY)).toBe("1");
  });

  it.each([
    ["name and message", new DOMException("Permission denied", "NotAllowedError"), "NotAllowedError: Permission denied"],
    ["only a message", { message: "device busy" }, "device busy"],
    ["neither", {}, "Microphone permission request failed."],
    ["not even an object", undefined, "Microphone permission request failed."],
  ])("a refused device with %s", async (_name, error, reason) => {
    const storage = page({
      memo: true,
      getUserMedia: () => Promise.reject(error),
    });
    expect(await requestDesktopMicGrantDetailed()).toEqual({ granted: false, reason });
    expect(storage.getItem(MIC_GRANT_MEMO_KEY)).toBeNull();
  });
});

describe("screen permission", () => {
  it.each([
    [{ state: "granted" }, "granted"],
    [{ state: "denied" }, "denied"],
    [{ state: "restricted" }, "denied"],
    [{ state: "prompt" }, "prompt"],
    [{ state: "later" }, "unsupported"],
  ])("host answer %j gives %s", async (answer, state) => {
    page({ host: answering("check_screen_recording_permission", answer) });
    expect(await getDesktopScreenPermissionState()).toBe(state);
  });

  it("a request answers the host's state as it is, and unsupported without one", async () => {
    page({ host: answering("request_screen_recording_permission", { state: "restricted" }) });
    expect(await requestDesktopScreenGrant()).toBe("restricted");
    page({ host: grantingHost().fail("request_screen_recording_permission") });
    expect(await requestDesktopScreenGrant()).toBe("unsupported");
    expect(await getDesktopScreenPermissionState()).toBe("granted");
  });

  it("a failing check is unsupported and outside the host everything is granted", async () => {
    page({ host: grantingHost().fail("check_screen_recording_permission") });
    expect(await getDesktopScreenPermissionState()).toBe("unsupported");
    page({});
    expect(await getDesktopScreenPermissionState()).toBe("granted");
    expect(await requestDesktopScreenGrant()).toBe("granted");
  });
});

describe("system settings", () => {
  it("asks the host for the page of each kind", async () => {
    const host = grantingHost();
    page({ host });
    const external = vi.spyOn(desktopBridge, "openExternal");
    await openDesktopMicSystemSettings();
    await openDesktopScreenSystemSettings();
    expect(host.calls).toEqual([
      { cmd: "open_permission_settings", args: { kind: "microphone" } },
      { cmd: "open_permission_settings", args: { kind: "screen" } },
    ]);
    expect(external).not.toHaveBeenCalled();
  });

  it.each([
    ["Mac", MAC_UA, ["x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"]],
    ["Windows", WINDOWS_UA, ["ms-settings:privacy-microphone"]],
    ["Linux", LINUX_UA, []],
  ])("a failing host on %s opens the microphone page itself where one is known", async (_name, userAgent, opened) => {
    page({ host: grantingHost().fail("open_permission_settings", "failed to open Settings: no handler"), userAgent });
    const external = vi.spyOn(desktopBridge, "openExternal").mockResolvedValue(true);
    await openDesktopMicSystemSettings();
    await expect(openDesktopScreenSystemSettings()).resolves.toBeUndefined();
    expect(external.mock.calls.map((c) => c[0])).toEqual(opened);
  });

  it("outside the host nothing is opened", async () => {
    page({});
    const external = vi.spyOn(desktopBridge, "openExternal");
    await openDesktopMicSystemSettings();
    expect(external).not.toHaveBeenCalled();
  });
});

describe("requestCaptureAccessAfterSignIn", () => {
  it("asks only for what is not granted yet", async () => {
    const host = answering("check_microphone_permission", { state: "prompt" });
    page({ host });
    await requestCaptureAccessAfterSignIn();
    expect(host.commands()).toEqual(["check_microphone_permission", "request_microphone_permission", "check_screen_recording_permission"]);
  });

  it("asks for the screen when it is not granted", async () => {
    const host = answering("check_screen_recording_permission", { state: "prompt" });
    page({ host });
    await requestCaptureAccessAfterSignIn();
    expect(host.commands()).toEqual([
      "check_microphone_permission",
      "check_screen_recording_permission",
      "request_screen_recording_permission",
    ]);
  });

  it("never fails, whatever the host does", async () => {
    page({ host: new FakeHost().failEverything(), query: "throws" });
    await expect(requestCaptureAccessAfterSignIn()).resolves.toBeUndefined();
  });
});
