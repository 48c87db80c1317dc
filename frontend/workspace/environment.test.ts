import { afterEach, describe, expect, it, vi } from "vitest";
import { navigateToSignIn } from "./environment";

function page(address: string, inHost: boolean) {
  const url = new URL(address, "movra-app://localhost");
  const assign = vi.fn();
  vi.stubGlobal("window", {
    location: { pathname: url.pathname, search: url.search, assign },
    ...(inHost ? { __MOVRA__: {} } : {}),
  });
  return assign;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("a lost session", () => {
  it.each([
    ["sends the workspace window to its sign-in screen", "/desktop", true, "/desktop?screen=login"],
    ["sends a browser tab to the web sign-in", "/dashboard", false, "/login"],
    ["leaves the live overlay where it is: a call is running there", "/desktop?overlay=overlay", true, null],
    ["leaves the overlay's other modes alone too", "/desktop?overlay=panel", true, null],
  ])("%s", (_name, address, inHost, target) => {
    const assign = page(address, inHost);
    navigateToSignIn();
    if (target === null) expect(assign).not.toHaveBeenCalled();
    else expect(assign).toHaveBeenCalledWith(target);
  });
});
