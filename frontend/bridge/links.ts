// Opening links outside the app: the system's default handler in the host, a new
// browsing context in a plain browser.

import { isHost, openUrl } from "./host";

/**
 * Opens the URL in a new browsing context and tells whether one came back. The "noopener"
 * window feature would make window.open answer null even when the tab opened, hiding a
 * blocked popup; an empty context with its opener cut off keeps the same isolation.
 */
function openInNewBrowsingContext(url: string): boolean {
  const opened = window.open("", "_blank");
  if (!opened) return false;
  opened.opener = null;
  opened.location.href = url;
  return true;
}

/** Answers whether the URL was handed to something that opens it; never rejects. */
export async function openExternal(url: string): Promise<boolean> {
  if (!isHost()) {
    try {
      if (openInNewBrowsingContext(url)) return true;
      window.location.assign(url);
      return true;
    } catch {
      return false;
    }
  }
  try {
    await openUrl(url);
    return true;
  } catch (error) {
    console.error("Failed to open the system browser:", error);
  }
  try {
    return openInNewBrowsingContext(url);
  } catch {
    return false;
  }
}
