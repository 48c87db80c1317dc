import type { HostCapabilities, HostPlatform, MovraHost } from "../bridge/host";

type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/**
 * Stand-in for the object the desktop host injects. Commands without a handler are
 * rejected like names outside the host's table; window state is just enough to answer
 * the maximise queries.
 */
export class FakeHost implements MovraHost {
  platform: HostPlatform = "windows";
  capabilities: HostCapabilities | undefined = { screenshot: true };
  readonly calls: Call[] = [];
  maximized = false;
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  constructor(readonly label = "main") {
    const bool = (name: string) => (args: Record<string, unknown>) => {
      if (typeof args[name] !== "boolean") throw new Error(`${name}: missing or not a boolean`);
      return null;
    };
    this.on("window:is_maximized", () => this.maximized);
    this.on("window:maximize", () => void (this.maximized = true));
    this.on("window:unmaximize", () => void (this.maximized = false));
    for (const cmd of ["minimize", "close", "center", "start_resize_dragging", "set_size", "set_position"]) {
      this.on(`window:${cmd}`, () => null);
    }
    this.on("window:set_always_on_top", bool("enabled"));
    this.on("set_overlay_topmost", bool("enabled"));
    this.on("set_stealth_mode", bool("enabled"));
    this.on("set_macos_dock_visible", bool("visible"));
    this.on("capture_protection_degraded", () => false);
    this.on("event:emit_to", () => null);
  }

  /** Answers a command; a handler that throws makes the command reject. */
  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  /** Makes a command reject with the given text. */
  fail(cmd: string, message = `${cmd} failed`): this {
    return this.on(cmd, () => {
      throw new Error(message);
    });
  }

  failEverything(): this {
    for (const cmd of [...this.handlers.keys()]) this.fail(cmd);
    return this;
  }

  invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    if (!handler) throw new Error(`unknown command: ${cmd}`);
    return handler(args) ?? null;
  };

  listen = (event: string, handler: (payload: unknown) => void): (() => void) => {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const entry = (payload: unknown) => handler(payload);
    set.add(entry);
    return () => void set.delete(entry);
  };

  deliver(event: string, payload?: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }
}

/** Lets pending promise callbacks (subscriptions, host replies) run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise<void>((resolve) => setTimeout(resolve, 0));
}
