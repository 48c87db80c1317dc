// Lint of the front end: ESLint's and typescript-eslint's recommended rules, the rules of
// hooks, and the boundaries between the feature folders (README.md, "Feature folders").

import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";
import { defineConfig } from "eslint/config";

/**
 * Each feature folder: the features it may import (`uses`) and its public modules, the
 * only ones other features may import from it. A `uses` entry may narrow the modules it
 * reads to fewer than the public ones. Modules are named without their extension.
 * `shared/`, `ui/` and `config.ts` are open to every feature; `tests/`, `bench/` and `tooling/`
 * are not features and import what they test.
 */
const FEATURES = {
  bridge: {
    uses: {},
    public: ["desktopBridge", "host"],
  },
  capture: {
    uses: { bridge: "public" },
    public: ["permissions", "systemAccessGate"],
  },
  workspace: {
    uses: { bridge: "public", capture: "public" },
    public: ["apiClient", "apiUrl", "supabase", "store", "hooks", "session", "records", "formats", "AuthGate", "Providers", "screens"],
  },
  live: {
    uses: { bridge: "public", workspace: "public" },
    public: ["interviewStore", "flowLog", "turnTracer", "transcript", "presence", "ids", "focus", "useAIAssistant", "resume"],
  },
  transcription: {
    uses: { bridge: "public", capture: "public", workspace: "public", live: "public" },
    public: ["loopbackAudio", "useDeepgram"],
  },
  overlay: {
    uses: { bridge: "public", capture: "public", workspace: "public", live: "public", transcription: "public" },
    public: ["overlayStore", "plates", "DesktopOverlay", "pendingSaves"],
  },
  pages: {
    uses: { bridge: "public", capture: "public", workspace: "public", live: "public", transcription: "public", overlay: "public" },
    public: [],
  },
  shared: {
    uses: {},
    public: null, // every module
  },
  // Shared components and the theme: open to every feature, importing none.
  ui: {
    uses: {},
    public: null,
  },
};

const SOURCE = "**/*.{ts,tsx}";
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/**
 * no-restricted-imports patterns for a file `depth` folders below the front end's root, so
 * "../".repeat(depth) leads to the root and the next segment names the feature imported.
 */
function boundaryPatterns(feature, depth, { testFile }) {
  const up = `^(?:\\.\\./){${depth}}`;
  const patterns = [];
  for (const [other, spec] of Object.entries(FEATURES)) {
    if (other === feature || spec.public === null) continue;
    const use = FEATURES[feature].uses[other];
    if (use === undefined) {
      patterns.push({
        regex: `${up}${other}(?:/|$)`,
        message: `${feature}/ may not import from ${other}/ (see "Feature folders" in README.md).`,
      });
      continue;
    }
    const open = use === "public" ? spec.public : use;
    patterns.push({
      regex: open.length > 0 ? `${up}${other}/(?!(?:${open.map(escape).join("|")})$)` : `${up}${other}(?:/|$)`,
      message: `${feature}/ imports ${other}/ only through ${open.map((m) => `${other}/${m}`).join(", ") || "nothing"}; anything else there is internal.`,
    });
  }
  if (!testFile) patterns.push({ regex: `${up}tests/`, message: "Test fakes and helpers stay out of the shipped code." });
  return patterns;
}

function boundaryConfigs() {
  const configs = [];
  for (const feature of Object.keys(FEATURES)) {
    for (const depth of [1, 2, 3]) {
      const files = `${feature}/${"*/".repeat(depth - 1)}`;
      for (const testFile of [false, true]) {
        configs.push({
          files: [testFile ? `${files}*.test.{ts,tsx}` : `${files}*.{ts,tsx}`],
          ignores: testFile ? [] : [`${files}*.test.{ts,tsx}`],
          rules: { "no-restricted-imports": ["error", { patterns: boundaryPatterns(feature, depth, { testFile }) }] },
        });
      }
    }
  }
  return configs;
}

export default defineConfig(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    files: [SOURCE],
    languageOptions: { globals: globals.browser },
    rules: {
      // An argument or binding kept for its position or its name is marked with a leading "_".
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none" }],
    },
  },
  {
    files: ["*.{js,ts}", "tooling/**", "tests/**", "bench/**", "**/*.test.{ts,tsx}"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  ...boundaryConfigs(),
);
