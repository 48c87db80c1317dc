// From a confirmed context to a live session: the permission gate, the interview store's
// configuration, the overlay window, and the workspace window tucked away.

import type { LaunchRequest } from "../../workspace/screens";
import type { ScreenId } from "./navigation";

export type { LaunchRequest };

export const LAUNCH_ACCESS_TITLE = "Final step before going live";
export const LAUNCH_ACCESS_DESCRIPTION =
  "Movra needs microphone and screenshot access to drive the live overlay. Allow once and you won't be asked again.";
export const OVERLAY_OPEN_FAILED = "Couldn't open the live overlay. Your window is still here — please click Start Live again.";
export const OVERLAY_NOT_STARTED = "The live overlay didn't start. Please click Start Live again.";
export const OVERLAY_READY_LIMIT_MS = 1800;

export interface InterviewControls {
  resetSession(): void;
  updateConfig(config: Record<string, string>): void;
  startSession(): void;
  setRecording(on: boolean): void;
}

export interface LaunchDeps {
  inHost: boolean;
  requestSystemAccess(title: string, description: string, requireScreen: boolean): Promise<boolean>;
  interview: InterviewControls;
  aiModel: string;
  openLiveOverlayWindows(): Promise<boolean>;
  waitForLiveOverlayReady(timeoutMs: number): Promise<void>;
  setOverlayVisibility(visible: boolean): Promise<void>;
  isOverlayOpen(): Promise<boolean>;
  hideMainWindow(): Promise<void>;
  setLaunching(on: boolean): void;
  showBanner(text: string): void;
  showScreen(screen: ScreenId): void;
}

/** The interview configuration of a launch. */
export function sessionConfig(request: LaunchRequest, aiModel: string): Record<string, string> {
  return {
    company: request.sessionName,
    jobRole: request.sessionName,
    interviewType: "mixed",
    jobDescription: "",
    resume: request.resumeText,
    resumeId: "",
    customInstructions: request.notes,
    projectContext: request.projectContext ?? "",
    coachingStyle: "balanced",
    aiModel,
  };
}

/** Answers how the launch ended: "cancelled", "failed", "live" (overlay window) or "inline" (a browser). */
export async function runLaunch(request: LaunchRequest, deps: LaunchDeps): Promise<"cancelled" | "failed" | "live" | "inline"> {
  if (deps.inHost && !(await deps.requestSystemAccess(LAUNCH_ACCESS_TITLE, LAUNCH_ACCESS_DESCRIPTION, true))) return "cancelled";
  deps.setLaunching(true);
  const { interview } = deps;
  const abandon = (banner: string) => {
    interview.setRecording(false);
    interview.resetSession();
    deps.showBanner(banner);
  };
  try {
    interview.resetSession();
    interview.updateConfig(sessionConfig(request, deps.aiModel));
    interview.startSession();
    interview.setRecording(true);
    if (!deps.inHost) {
      deps.showScreen("live");
      return "inline";
    }
    if (!(await deps.openLiveOverlayWindows())) {
      abandon(OVERLAY_OPEN_FAILED);
      return "failed";
    }
    await deps.waitForLiveOverlayReady(OVERLAY_READY_LIMIT_MS).catch(() => undefined);
    await deps.setOverlayVisibility(true).catch(() => undefined);
    if (!(await deps.isOverlayOpen())) {
      abandon(OVERLAY_NOT_STARTED);
      return "failed";
    }
    await deps.hideMainWindow();
    deps.showScreen("launch");
    return "live";
  } finally {
    deps.setLaunching(false);
  }
}
