// Platform tests on the page's user-agent string. Only the Mac branches of the overlay and
// the permission settings use them; what the host can do is asked of the host itself.

function userAgent(): string {
  return typeof navigator === "undefined" ? "" : (navigator.userAgent ?? "");
}

export function isMacUserAgent(): boolean {
  return /mac/i.test(userAgent());
}

export function isWindowsUserAgent(): boolean {
  return /windows/i.test(userAgent());
}
