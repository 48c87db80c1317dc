import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

/** The devstack folder (holding package.json, db/, speech/), whether running from src/, dist/ or a bundle chunk. */
export const DEVSTACK_DIR = (() => {
  let dir = path.dirname(fileURLToPath(import.meta.url));
  for (let i = 0; i < 4; i++) {
    if (fs.existsSync(path.join(dir, "db", "migrations")) && fs.existsSync(path.join(dir, "package.json"))) return dir;
    dir = path.dirname(dir);
  }
  throw new Error("cannot find the devstack folder (db/migrations next to package.json)");
})();
export const REPO_DIR = path.resolve(DEVSTACK_DIR, "..");

/**
 * The fixed development JWT secret. It signs every token devstack issues, so the anon key derived
 * from it is the same on every machine and can be a default build setting of the front end.
 * It protects nothing: devstack listens on loopback only. Override with MOVRA_DEVSTACK_JWT_SECRET.
 */
export const DEFAULT_JWT_SECRET = "movra-devstack-development-jwt-secret-do-not-use-in-production";

export interface DevstackOptions {
  port: number;
  host: string;
  dataDir?: string;
  testMode: boolean;
  jwtSecret: string;
  accessTokenTtl: number;
  frontendDist: string;
  recognizer: string;
  signingKeyDir?: string;
  releaseVersion: string;
  /** Speech sockets (each with its own recogniser process) open at once; more are closed with 1013. */
  maxRecognizers: number;
  /** Speech sockets one client (a token's subject, else an address and page origin) may hold open at once. */
  maxSpeechSocketsPerClient: number;
  /** Further origins a sign-in may redirect to (beyond this service and the desktop app). */
  redirectUrls: string[];
  quiet: boolean;
}

export function defaultOptions(overrides: Partial<DevstackOptions> = {}): DevstackOptions {
  const env = process.env;
  return {
    port: 54321,
    host: "127.0.0.1",
    testMode: false,
    jwtSecret: env.MOVRA_DEVSTACK_JWT_SECRET || DEFAULT_JWT_SECRET,
    accessTokenTtl: Number(env.MOVRA_DEVSTACK_JWT_EXPIRY) > 0 ? Number(env.MOVRA_DEVSTACK_JWT_EXPIRY) : 3600,
    frontendDist: env.MOVRA_FRONTEND_DIST || path.join(REPO_DIR, "frontend", "dist"),
    recognizer:
      env.MOVRA_RECOGNIZER ||
      path.join(env.MOVRA_BUILD_DIR || path.join(REPO_DIR, "build"), "devstack", "speech", "recognizer", "movra-recognizer"),
    signingKeyDir: env.MOVRA_SIGNING_KEY_DIR || undefined,
    releaseVersion: env.MOVRA_DEVSTACK_RELEASE_VERSION || "1.0.40",
    maxRecognizers: Number(env.MOVRA_DEVSTACK_MAX_RECOGNIZERS) > 0 ? Number(env.MOVRA_DEVSTACK_MAX_RECOGNIZERS) : 8,
    maxSpeechSocketsPerClient: Number(env.MOVRA_DEVSTACK_MAX_SPEECH_PER_CLIENT) > 0 ? Number(env.MOVRA_DEVSTACK_MAX_SPEECH_PER_CLIENT) : 6,
    redirectUrls: (env.MOVRA_DEVSTACK_REDIRECT_URLS || "")
      .split(",")
      .map((s) => s.trim())
      .filter((s) => URL.canParse(s)),
    quiet: false,
    ...overrides,
  };
}
