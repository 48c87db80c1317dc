// Hook point: after every change to a signed-in session in the desktop host, the capture
// permissions that are still missing are asked for in the background.
//
// Waiting for the permission functions of the capture area (hasDesktopMicGrant,
// requestDesktopMicGrant, getDesktopScreenPermissionState, requestDesktopScreenGrant):
// once they exist, this becomes
//   if (!(await hasDesktopMicGrant())) await requestDesktopMicGrant();
//   if ((await getDesktopScreenPermissionState()) !== "granted") await requestDesktopScreenGrant();
// Every error is ignored; nothing waits for it.

export async function requestMissingCapturePermissions(): Promise<void> {
  // Intentionally empty until the permission functions land.
}

export function requestMissingCapturePermissionsInBackground(): void {
  void requestMissingCapturePermissions().catch(() => undefined);
}
