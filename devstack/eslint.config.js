// ESLint for devstack: the recommended JavaScript and typescript-eslint rules, Node globals.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig({ ignores: ["dist/", "node_modules/"] }, js.configs.recommended, tseslint.configs.recommended, {
  languageOptions: { globals: globals.node },
});
