import { describe, expect, it } from "vitest";
import { resolveApiUrl, type ApiUrlContext } from "./apiUrl";

const SERVICE = "https://api.movra.example/some/path";
const PROD = "https://movra.example";
const browserTab = { protocol: "https:", host: "movra.example" };
const hostPage = { protocol: "movra-app:", host: "localhost" };

describe("getApiUrl", () => {
  it.each<[string, string, Partial<ApiUrlContext>, string]>([
    [
      "a path without a leading slash gains one",
      "api/history",
      { inHost: true, location: hostPage },
      "https://api.movra.example/api/history",
    ],
    ["a browser tab on the service origin keeps the path", "/api/meetings", { inHost: false, location: browserTab }, "/api/meetings"],
    [
      "the host goes to the service origin, its path dropped",
      "/api/meetings",
      { inHost: true, location: hostPage },
      "https://api.movra.example/api/meetings",
    ],
    [
      "a page without an address uses the service origin",
      "/api/x",
      { inHost: false, location: undefined },
      "https://api.movra.example/api/x",
    ],
    [
      "a non-http page outside the host uses the service origin",
      "/api/x",
      { inHost: false, location: { protocol: "file:", host: "" } },
      "https://api.movra.example/api/x",
    ],
    [
      "an http page without a host uses the service origin",
      "/api/x",
      { inHost: false, location: { protocol: "http:", host: "" } },
      "https://api.movra.example/api/x",
    ],
    ["an empty service origin falls back to production", "/api/x", { inHost: true, serviceOrigin: "" }, "https://movra.example/api/x"],
    ...(["http://localhost:3000", "http://127.0.0.1:54321", "http://0.0.0.0:8080"].map((dev) => [
      `the host never uses a local development origin (${dev})`,
      "/api/x",
      { inHost: true, location: hostPage, serviceOrigin: dev },
      "https://movra.example/api/x",
    ]) as [string, string, Partial<ApiUrlContext>, string][]),
    [
      "a browser without a page address keeps a local development origin",
      "/api/x",
      { inHost: false, serviceOrigin: "http://127.0.0.1:54321" },
      "http://127.0.0.1:54321/api/x",
    ],
  ])("%s", (_name, path, ctx, expected) => {
    expect(resolveApiUrl(path, { inHost: false, serviceOrigin: SERVICE, productionOrigin: PROD, ...ctx })).toBe(expected);
  });
});
