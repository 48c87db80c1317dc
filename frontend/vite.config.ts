/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { dirname, resolve } from "node:path";
import { defineConfig, type Connect, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { resolveCleanUrl } from "./tooling/cleanUrls.ts";
import { pdfDecodeBudget } from "./tooling/pdfDecodeBudget.ts";

const root = dirname(fileURLToPath(import.meta.url));

// Every page the host's asset table carries; the key is the page's path in dist/.
const pages: Record<string, string> = {
  desktop: resolve(root, "desktop.html"),
  "desktop-auth": resolve(root, "desktop-auth.html"),
  "desktop-auth/success": resolve(root, "desktop-auth/success.html"),
  "404": resolve(root, "404.html"),
};

function rewriteCleanUrls(dir: string): Connect.NextHandleFunction {
  return (req, _res, next) => {
    const rewritten = req.url ? resolveCleanUrl(dir, req.url) : null;
    if (rewritten) req.url = rewritten;
    next();
  };
}

/** Lets the host's development build load http://localhost:3000/desktop like the release asset table. */
function cleanPageUrls(): Plugin {
  return {
    name: "movra-clean-page-urls",
    configureServer(server) {
      server.middlewares.use(rewriteCleanUrls(root));
    },
    configurePreviewServer(server) {
      server.middlewares.use(rewriteCleanUrls(resolve(root, "dist")));
    },
  };
}

export default defineConfig({
  root,
  base: "/",
  appType: "mpa",
  publicDir: resolve(root, "../assets"),
  plugins: [react(), cleanPageUrls(), pdfDecodeBudget()],
  // The extraction worker carries pdf.js, which gets its decode budget there.
  worker: { format: "es", plugins: () => [pdfDecodeBudget()] },
  build: {
    outDir: resolve(root, "dist"),
    emptyOutDir: true,
    assetsDir: "_app",
    rolldownOptions: { input: pages },
  },
  server: { host: "127.0.0.1", port: 3000, strictPort: true },
  preview: { host: "127.0.0.1", port: 3000, strictPort: true },
  test: {
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**"],
    environment: "node",
    globalSetup: ["tests/browser/buildDist.ts"],
    fileParallelism: false,
    // The machine is shared: a page or a server under load may take seconds, not
    // milliseconds, to get where a test waits for it.
    testTimeout: 30_000,
    expect: { poll: { timeout: 10_000 } },
    // Node 20 has WebSocket only behind this flag; the Supabase client needs it for realtime.
    execArgv: ["--experimental-websocket"],
    // pdf.js goes through the build's plugins in tests too, for its decode budget.
    server: { deps: { inline: ["pdfjs-dist"] } },
  },
});
