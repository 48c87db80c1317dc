// Thin typed client over the object the desktop host injects into every page it serves.
// Everything here rejects or throws on failure; desktopBridge is the layer that turns
// failures into neutral answers.

export type HostPlatform = "linux" | "windows";

/** What the host can do on this machine, as the host itself reports it. */
export interface HostCapabilities {
  /** Screenshots of the primary display through `capture_screenshot`. */
  readonly screenshot?: boolean;
  /**
   * The command line that runs a shortcut's action in this copy, up to the action's name
   * ("/usr/bin/movra --action"): what a key binding of the desktop's own settings runs.
   */
  readonly actionCommand?: string;
  /** The `speech_socket_*` commands: the host sends its readers' audio to the speech service itself. */
  readonly speechSocket?: boolean;
}

export interface MovraHost {
  readonly label: string;
  readonly platform: HostPlatform;
  /** Absent in hosts that predate it: such a host is taken to offer nothing optional. */
  readonly capabilities?: HostCapabilities;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __MOVRA__?: MovraHost;
  }
}

export type Unlisten = () => void;

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface MonitorInfo {
  name?: string;
  scaleFactor: number;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: PhysicalPosition & PhysicalSize;
}

export interface AppInfo {
  name: string;
  version: string;
  identifier: string;
}

export type ResizeDirection = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw";

export interface WindowOptions {
  title?: string;
  url?: string;
  transparent?: boolean;
  decorations?: boolean;
  shadow?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  contentProtected?: boolean;
  resizable?: boolean;
  /** "#rrggbbaa" */
  backgroundColor?: string;
  visible?: boolean;
  focus?: boolean;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  x?: number;
  y?: number;
}

/** Sent by the host to a window whose size changed; payload in physical pixels. */
export const RESIZED_EVENT = "movra://resized";
/** The custom-scheme component's URL-opened notification; payload string[]. */
export const URL_OPENED_EVENT = "deep-link://new-url";

export function getHost(): MovraHost | undefined {
  return typeof window === "undefined" ? undefined : window.__MOVRA__;
}

export function isHost(): boolean {
  return getHost() != null;
}

function requireHost(): MovraHost {
  const host = getHost();
  if (!host) throw new Error("not running in the desktop host");
  return host;
}

/** Label of the window this page runs in, or null outside the host. */
export function currentLabel(): string | null {
  return getHost()?.label ?? null;
}

export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return (await requireHost().invoke(cmd, args)) as T;
}

/**
 * Subscribes to an event for this window. Resolves with the unsubscribe function; callers
 * that may cancel before it resolves keep a cancelled flag and unsubscribe on arrival.
 */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return requireHost().listen(event, handler as (payload: unknown) => void);
}

/** Sends an event to every window. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("event:emit", payload === undefined ? { event } : { event, payload });
}

/** Sends an event to the window with the given label. */
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke("event:emit_to", payload === undefined ? { target, event } : { target, event, payload });
}

/**
 * Operations on one window. A handle without a label acts on the calling window; with a
 * label it names that window to the host, which rejects labels it does not know.
 */
export class WindowHandle {
  constructor(readonly label?: string) {}

  private call<T = null>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`window:${cmd}`, this.label === undefined ? args : { ...args, label: this.label });
  }

  show() {
    return this.call("show");
  }
  hide() {
    return this.call("hide");
  }
  close() {
    return this.call("close");
  }
  focus() {
    return this.call("focus");
  }
  minimize() {
    return this.call("minimize");
  }
  unminimize() {
    return this.call("unminimize");
  }
  maximize() {
    return this.call("maximize");
  }
  unmaximize() {
    return this.call("unmaximize");
  }
  toggleMaximize() {
    return this.call("toggle_maximize");
  }
  center() {
    return this.call("center");
  }
  startDragging() {
    return this.call("start_dragging");
  }
  startResizeDragging(direction: ResizeDirection) {
    return this.call("start_resize_dragging", { direction });
  }

  isMaximized() {
    return this.call<boolean>("is_maximized");
  }
  isMinimized() {
    return this.call<boolean>("is_minimized");
  }
  isVisible() {
    return this.call<boolean>("is_visible");
  }

  /** Logical pixels. */
  setSize(width: number, height: number) {
    return this.call("set_size", { width, height });
  }
  /** Logical pixels. */
  setMinSize(width: number, height: number) {
    return this.call("set_min_size", { width, height });
  }
  setPosition(x: number, y: number, physical = false) {
    return this.call("set_position", physical ? { x, y, physical } : { x, y });
  }
  innerSize() {
    return this.call<PhysicalSize>("inner_size");
  }
  outerSize() {
    return this.call<PhysicalSize>("outer_size");
  }
  outerPosition() {
    return this.call<PhysicalPosition>("outer_position");
  }
  scaleFactor() {
    return this.call<number>("scale_factor");
  }
  currentMonitor() {
    return this.call<MonitorInfo | null>("current_monitor");
  }

  setAlwaysOnTop(enabled: boolean) {
    return this.call("set_always_on_top", { enabled });
  }
  setSkipTaskbar(enabled: boolean) {
    return this.call("set_skip_taskbar", { enabled });
  }
  setShadow(enabled: boolean) {
    return this.call("set_shadow", { enabled });
  }
  setResizable(enabled: boolean) {
    return this.call("set_resizable", { enabled });
  }
  setIgnoreCursorEvents(ignore: boolean) {
    return this.call("set_ignore_cursor_events", { ignore });
  }
  /** Refused by the current hosts; callers treat the refusal as "not offered here". */
  setVisibleOnAllWorkspaces(enabled: boolean) {
    return this.call("set_visible_on_all_workspaces", { enabled });
  }
  /** "#rrggbbaa" */
  setBackgroundColor(color: string) {
    return this.call("set_background_color", { color });
  }
  setTitle(title: string) {
    return this.call("set_title", { title });
  }
}

/** The window this page runs in. */
export function currentWindow(): WindowHandle {
  return new WindowHandle();
}

/** A handle on the window with this label; no check that it exists (see windowExists). */
export function windowByLabel(label: string): WindowHandle {
  return new WindowHandle(label);
}

export function windowExists(label: string): Promise<boolean> {
  return invoke<boolean>("window:exists", { label });
}

/** The window with this label, or null when the host has none. */
export async function findWindow(label: string): Promise<WindowHandle | null> {
  return (await windowExists(label)) ? windowByLabel(label) : null;
}

export function windowLabels(): Promise<string[]> {
  return invoke<string[]>("window:labels");
}

/** Resolves once the window exists; rejects with the host's failure text. */
export async function createWindow(label: string, options: WindowOptions): Promise<WindowHandle> {
  await invoke("window:create", { label, options });
  return windowByLabel(label);
}

/** Opens an http, https, mailto or tel URL with the system's default handler. */
export async function openUrl(url: string): Promise<void> {
  await invoke("opener:open_url", { url });
}

/** The URL(s) the client was launched with through the custom scheme, if any. */
export function launchUrls(): Promise<string[] | null> {
  return invoke<string[] | null>("deep_link:get_current");
}

export function appInfo(): Promise<AppInfo> {
  return invoke<AppInfo>("app:info");
}

export async function exitApp(code?: number): Promise<void> {
  await invoke("process:exit", code === undefined ? {} : { code });
}

export async function restartApp(): Promise<void> {
  await invoke("process:restart");
}

// Global shortcuts: system-wide accelerators that reach this window whichever application
// has the focus. The host sends each press and release of an accelerator this window
// registered as one event; the page hands it to the handler registered for it.

/** Sent by the host to the registering window; payload {shortcut, state}. */
export const GLOBAL_SHORTCUT_EVENT = "movra://global-shortcut";

export interface GlobalShortcutEvent {
  /** The accelerator exactly as it was registered. */
  shortcut: string;
  /**
   * "Refused": the desktop turned down a registration it had first taken (a shortcuts
   * portal whose user declined); the accelerator is no longer registered.
   */
  state: "Pressed" | "Released" | "Refused";
  reason?: string;
}

export type GlobalShortcutHandler = (event: GlobalShortcutEvent) => void;

const shortcutHandlers = new Map<string, GlobalShortcutHandler>();
let shortcutListener: Unlisten | null = null;

function listenForShortcuts(): void {
  if (shortcutListener) return;
  shortcutListener = requireHost().listen(GLOBAL_SHORTCUT_EVENT, (payload) => {
    const { shortcut, state, reason } = (payload ?? {}) as Partial<GlobalShortcutEvent>;
    if (typeof shortcut !== "string" || (state !== "Pressed" && state !== "Released" && state !== "Refused")) return;
    const handler = shortcutHandlers.get(shortcut);
    if (state === "Refused") shortcutHandlers.delete(shortcut);
    handler?.({ shortcut, state, ...(typeof reason === "string" ? { reason } : {}) });
  });
}

const asList = (accelerators: string | readonly string[]): string[] =>
  typeof accelerators === "string" ? [accelerators] : [...accelerators];

/**
 * Registers the accelerators with one handler. Rejects with the host's text when any of
 * them cannot be had (taken by another program, or not a key of this keyboard); then none
 * of them is registered.
 */
export async function registerGlobalShortcut(accelerators: string | readonly string[], handler: GlobalShortcutHandler): Promise<void> {
  const list = asList(accelerators);
  listenForShortcuts();
  await invoke("global_shortcut:register", { accelerators: list });
  for (const accelerator of list) shortcutHandlers.set(accelerator, handler);
}

export async function unregisterGlobalShortcut(accelerators: string | readonly string[]): Promise<void> {
  const list = asList(accelerators);
  for (const accelerator of list) shortcutHandlers.delete(accelerator);
  await invoke("global_shortcut:unregister", { accelerators: list });
}

export async function unregisterAllGlobalShortcuts(): Promise<void> {
  shortcutHandlers.clear();
  await invoke("global_shortcut:unregister_all");
}

export function isGlobalShortcutRegistered(accelerator: string): Promise<boolean> {
  return invoke<boolean>("global_shortcut:is_registered", { accelerator });
}
