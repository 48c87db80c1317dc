import { existsSync, statSync } from "node:fs";
import { join, normalize, sep } from "node:path";

/**
 * Maps an extension-less page address to its HTML file the way the desktop host's asset
 * lookup does ("/desktop" and "/desktop/" serve "/desktop.html"), so the dev server, the
 * preview server and the test server answer the same addresses as the host.
 * Returns the rewritten request URL (query kept), or null when nothing should change.
 */
export function resolveCleanUrl(root: string, url: string): string | null {
  const q = url.search(/[?#]/);
  const rawPath = q === -1 ? url : url.slice(0, q);
  const rest = q === -1 ? "" : url.slice(q);
  let path: string;
  try {
    path = decodeURIComponent(rawPath);
  } catch {
    return null;
  }
  if (path.length > 1 && path.endsWith("/")) path = path.slice(0, -1);
  if (path === "/" || /\.[a-z0-9]+$/i.test(path)) return null;
  const candidate = normalize(join(root, `${path}.html`));
  if (!candidate.startsWith(normalize(root) + sep)) return null;
  if (!existsSync(candidate) || !statSync(candidate).isFile()) return null;
  return `${rawPath.replace(/\/$/, "")}.html${rest}`;
}
