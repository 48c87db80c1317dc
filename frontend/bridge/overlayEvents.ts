// The event channel between the windows around the overlay: overlay commands sent to the
// window labelled "overlay", and the names of the hand-over events.

import { emitTo, listen } from "./host";
import { guarded, hostSubscription } from "./guard";
import { OVERLAY_LABEL } from "./windowLabels";

/** Sent by the overlay page once it has rendered. */
export const LIVE_OVERLAY_READY_EVENT = "movra-live-overlay-ready";
/** Carries overlay commands to the window labelled "overlay". */
export const OVERLAY_COMMAND_EVENT = "movra-overlay-command";
/** Sent to "main" when the overlay hands control back; payload {screen}. */
export const DESKTOP_NAVIGATE_EVENT = "movra-desktop-navigate";

/** An overlay command: an `action` and at most one further member. */
export interface OverlayCommand {
  action: string;
  [member: string]: unknown;
}

export const overlayEvents = {
  emitOverlayCommand: guarded(undefined, async (command: OverlayCommand) => {
    await emitTo(OVERLAY_LABEL, OVERLAY_COMMAND_EVENT, command);
  }),

  onOverlayCommand(callback: (command: OverlayCommand) => void): () => void {
    return hostSubscription(() => listen<OverlayCommand>(OVERLAY_COMMAND_EVENT, callback));
  },
};
