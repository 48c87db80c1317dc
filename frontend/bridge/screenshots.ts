// Screenshots of the primary display, taken by the host. Whether it can take them is the
// host's to say: it offers `capabilities.screenshot` on its injected object.

import { getHost, invoke } from "./host";

export function isScreenshotCaptureSupported(): boolean {
  return getHost()?.capabilities?.screenshot === true;
}

/** A JPEG data URL of the primary display, or null when there is none to be had. */
export async function captureScreenshot(): Promise<string | null> {
  if (!isScreenshotCaptureSupported()) return null;
  try {
    const shot = await invoke("capture_screenshot");
    return typeof shot === "string" ? shot : null;
  } catch (error) {
    console.warn("Screenshot capture unavailable:", error);
    return null;
  }
}
