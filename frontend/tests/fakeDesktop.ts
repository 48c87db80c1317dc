import type { MonitorInfo } from "../bridge/host";
import type { FakeHost } from "./fakeHost";

/** Physical pixels, as the host reports them. */
export interface FakeWindow {
  width: number;
  height: number;
  x: number;
  y: number;
  visible: boolean;
  ignoreCursor: boolean;
  minWidth?: number;
  minHeight?: number;
}

export interface DesktopOptions {
  scale?: number;
  /** Physical work area; null makes current_monitor answer null. */
  workArea?: { x: number; y: number; width: number; height: number } | null;
}

/**
 * A window table behind a FakeHost: enough of the host's window operations to watch the
 * overlay being created, moved, resized and closed. Commands address the calling window
 * unless they carry a label, and an unknown label is rejected as the host does.
 */
export class FakeDesktop {
  readonly windows = new Map<string, FakeWindow>();
  monitor: MonitorInfo | null;
  /** "hang" leaves window:create pending until settleCreation is called. */
  createMode: "ok" | "fail" | "hang" = "ok";
  /** Close calls on "overlay" that leave it in place, as a window slow to go away does. */
  stubbornCloses = 0;
  private pendingCreation: { label: string; options: Record<string, unknown>; resolve: () => void } | null = null;

  constructor(
    readonly host: FakeHost,
    { scale = 1, workArea = { x: 0, y: 0, width: 1920, height: 1040 } }: DesktopOptions = {},
  ) {
    this.monitor =
      workArea === null
        ? null
        : {
            name: "fake",
            scaleFactor: scale,
            position: { x: 0, y: 0 },
            size: { width: workArea.width, height: workArea.height },
            workArea,
          };
    this.add(host.label, { width: 1440, height: 860, x: 100, y: 100 });

    const win = (args: Record<string, unknown>): FakeWindow => {
      const label = (args.label as string | undefined) ?? host.label;
      const w = this.windows.get(label);
      if (!w) throw new Error(`window not found: ${label}`);
      return w;
    };
    const scaleNow = () => this.monitor?.scaleFactor ?? 1;

    host.on("window:exists", ({ label }) => this.windows.has(label as string));
    host.on("window:labels", () => [...this.windows.keys()]);
    host.on("window:current_monitor", (args) => (win(args), this.monitor));
    host.on("window:close", (args) => {
      const label = (args.label as string | undefined) ?? host.label;
      win(args);
      if (label === "overlay" && this.stubbornCloses > 0) {
        this.stubbornCloses--;
        return null;
      }
      this.windows.delete(label);
      return null;
    });
    host.on("window:create", ({ label, options }) => {
      const opts = options as Record<string, unknown>;
      if (this.windows.has(label as string)) throw new Error(`a window labelled ${label} exists`);
      if (this.createMode === "fail") throw new Error("webview creation failed");
      const make = () => {
        const s = scaleNow();
        this.add(label as string, {
          width: (opts.width as number) * s,
          height: (opts.height as number) * s,
          x: (opts.x as number) * s,
          y: (opts.y as number) * s,
          visible: opts.visible === true,
        });
      };
      if (this.createMode === "ok") return make();
      return new Promise<null>((resolve) => {
        this.pendingCreation = { label: label as string, options: opts, resolve: () => (make(), resolve(null)) };
      });
    });
    host.on("window:outer_size", (args) => {
      const w = win(args);
      return { width: w.width, height: w.height };
    });
    host.on("window:outer_position", (args) => {
      const w = win(args);
      return { x: w.x, y: w.y };
    });
    host.on("window:set_size", (args) => {
      const w = win(args);
      w.width = (args.width as number) * scaleNow();
      w.height = (args.height as number) * scaleNow();
      return null;
    });
    host.on("window:set_min_size", (args) => {
      const w = win(args);
      w.minWidth = args.width as number;
      w.minHeight = args.height as number;
      return null;
    });
    host.on("window:set_position", (args) => {
      const w = win(args);
      const s = args.physical === true ? 1 : scaleNow();
      w.x = (args.x as number) * s;
      w.y = (args.y as number) * s;
      return null;
    });
    host.on("window:show", (args) => void (win(args).visible = true));
    host.on("window:hide", (args) => void (win(args).visible = false));
    host.on("window:set_ignore_cursor_events", (args) => {
      if (typeof args.ignore !== "boolean") throw new Error("ignore: missing or not a boolean");
      win(args).ignoreCursor = args.ignore;
      return null;
    });
    for (const cmd of ["focus", "set_resizable", "set_skip_taskbar", "set_shadow", "set_background_color", "set_always_on_top"]) {
      host.on(`window:${cmd}`, (args) => (win(args), null));
    }
    host.fail("window:set_visible_on_all_workspaces", "window:set_visible_on_all_workspaces: not offered");
    host.on("prepare_overlay_window", () => null);
    host.on("event:emit_to", ({ target }) => {
      if (!this.windows.has(target as string)) throw new Error(`window not found: ${target}`);
      return null;
    });
  }

  add(label: string, init: Partial<FakeWindow> = {}): this {
    this.windows.set(label, { width: 1040, height: 560, x: 0, y: 0, visible: true, ignoreCursor: false, ...init });
    return this;
  }

  overlay(): FakeWindow | undefined {
    return this.windows.get("overlay");
  }

  /** Completes a creation held back by createMode "hang". */
  settleCreation(): void {
    this.pendingCreation?.resolve();
    this.pendingCreation = null;
  }
}
