// The workspace window's screens and how it moves between them: one step at a time, with a
// back and a forward stack like a browser's.

export const SCREENS = [
  "login",
  "launch",
  "live",
  "assistants",
  "history",
  "history-detail",
  "insights",
  "documents",
  "profile",
  "support",
] as const;

export type ScreenId = (typeof SCREENS)[number];

/** Screens that may be named from outside: the `screen` address parameter and "movra-desktop-navigate". */
const NAMED: ReadonlySet<string> = new Set(SCREENS.filter((s) => s !== "login"));

/** "home" and "more" mean launch; an unknown or empty name is none. */
export function parseScreen(name: unknown): ScreenId | null {
  if (typeof name !== "string" || name === "") return null;
  if (name === "home" || name === "more") return "launch";
  return NAMED.has(name) ? (name as ScreenId) : null;
}

export const SCREEN_TITLES: Record<ScreenId, string | null> = {
  login: null,
  launch: "Home",
  live: null,
  assistants: "Assistants",
  history: "Sessions",
  "history-detail": "Session",
  insights: "Insights",
  documents: "Documents",
  profile: "Settings",
  support: "Support",
};

export type NavItemId = "launch" | "assistants" | "history" | "documents" | "profile" | "support";

/** The sidebar item a screen lights up. */
export function navItemOf(screen: ScreenId): NavItemId | null {
  switch (screen) {
    case "launch":
    case "assistants":
    case "documents":
    case "profile":
    case "support":
      return screen;
    case "history":
    case "history-detail":
    case "insights":
      return "history";
    default:
      return null;
  }
}

export interface NavState {
  screen: ScreenId;
  back: ScreenId[];
  forward: ScreenId[];
}

export function initialNav(screen: ScreenId): NavState {
  return { screen, back: [], forward: [] };
}

/** A new screen: the current one goes on the back stack and forward is forgotten; the same screen changes nothing. */
export function navigate(state: NavState, to: ScreenId): NavState {
  if (to === state.screen) return state;
  return { screen: to, back: [...state.back, state.screen], forward: [] };
}

export function goBack(state: NavState): NavState {
  if (state.back.length === 0) return state;
  const target = state.back[state.back.length - 1];
  return { screen: target, back: state.back.slice(0, -1), forward: [state.screen, ...state.forward] };
}

export function goForward(state: NavState): NavState {
  if (state.forward.length === 0) return state;
  const [target, ...rest] = state.forward;
  return { screen: target, back: [...state.back, state.screen], forward: rest };
}

/**
 * The address after a change of screen: `screen` set to the id, or removed for launch; a
 * session's detail also names the session, so that the page opens on it again.
 */
export function addressFor(href: string, screen: ScreenId, sessionId: string | null = null): string {
  const url = new URL(href);
  if (screen === "launch") url.searchParams.delete("screen");
  else url.searchParams.set("screen", screen);
  if (screen === "history-detail" && sessionId) url.searchParams.set("session", sessionId);
  else url.searchParams.delete("session");
  return `${url.pathname}${url.search}${url.hash}`;
}

/** Where the workspace opens: the screen the address names, else launch; a detail that names no session opens the list. */
export function startFromAddress(search: string): { screen: ScreenId; sessionId: string | null } {
  const params = new URLSearchParams(search);
  const screen = parseScreen(params.get("screen")) ?? "launch";
  if (screen !== "history-detail") return { screen, sessionId: null };
  const sessionId = params.get("session") || null;
  return sessionId ? { screen, sessionId } : { screen: "history", sessionId: null };
}
