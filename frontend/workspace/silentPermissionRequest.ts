// After every change to a signed-in session in the desktop host, the capture permissions
// that are still missing are asked for in the background; nothing waits for it.

import { requestCaptureAccessAfterSignIn } from "../capture/permissions";

export function requestMissingCapturePermissionsInBackground(): void {
  void requestCaptureAccessAfterSignIn().catch(() => undefined);
}
