import { SERVICE_ORIGIN } from "../config";

/** The front-end bundle's own version; equal to the host's in a release. */
export const APP_VERSION: string = import.meta.env.VITE_MOVRA_APP_VERSION || "1.0.40";

const DOWNLOADS = `${SERVICE_ORIGIN}/downloads`;
export const WIN_DOWNLOAD_URL = `${DOWNLOADS}/movra_${APP_VERSION}_x64-setup.exe`;
export const MAC_ARM_DOWNLOAD_URL = `${DOWNLOADS}/movra_${APP_VERSION}_aarch64.dmg`;
export const MAC_INTEL_DOWNLOAD_URL = `${DOWNLOADS}/movra_${APP_VERSION}_x64.dmg`;

/** The numbers of a version ("v1.2.3" → [1, 2, 3]); null when a part has no leading digits. */
function versionParts(version: string): number[] | null {
  const text = version.trim().replace(/^[vV]/, "");
  const parts = text.split(".").map((part) => {
    const digits = /^\d+/.exec(part);
    return digits ? Number.parseInt(digits[0], 10) : Number.NaN;
  });
  return text === "" || parts.some(Number.isNaN) ? null : parts;
}

/** True when version a is newer than version b; false when either is not a version. */
export function isVersionNewer(a: string, b: string): boolean {
  const x = versionParts(a);
  const y = versionParts(b);
  if (!x || !y) return false;
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d > 0;
  }
  return false;
}
