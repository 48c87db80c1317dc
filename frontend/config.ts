// Build settings. Every value is fixed when the bundle is built (VITE_MOVRA_* in the
// environment or a .env file); the defaults point at the local service stand-in.

const env = import.meta.env;

function setting(value: string | undefined, fallback: string): string {
  return value === undefined || value === "" ? fallback : value;
}

// The local stand-in's public (anon) key: devstack derives it from its development
// secret, so it is the same on every machine. A release build overrides it.
const SUPABASE_ANON_KEY_DEFAULT =
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZSIsInJlZiI6Im1vdnJhZGV2c3RhY2tsb2NhbDAwIiwicm9sZSI6ImFub24iLCJpYXQiOjE3NjcyMjU2MDAsImV4cCI6MjA4Mjc1ODQwMH0.Qu-2o9wN1pudBR-jdIRC4y5GZZH7URYgpyQHeW85cWg";

/** Origin of the service's HTTP API, web sign-in and help pages. */
export const SERVICE_ORIGIN = setting(env.VITE_MOVRA_SERVICE_ORIGIN, "http://127.0.0.1:54321");
/**
 * Where the desktop client goes when the service origin above is empty or names a local
 * development host. A release build sets both to the same value.
 */
export const PRODUCTION_SERVICE_ORIGIN = setting(env.VITE_MOVRA_PRODUCTION_ORIGIN, SERVICE_ORIGIN);
export const SUPABASE_URL = setting(env.VITE_MOVRA_SUPABASE_URL, "http://127.0.0.1:54321");
export const SUPABASE_ANON_KEY = setting(env.VITE_MOVRA_SUPABASE_ANON_KEY, SUPABASE_ANON_KEY_DEFAULT);
export const SPEECH_MODEL = setting(env.VITE_MOVRA_SPEECH_MODEL, "nova-3");
/** Origin of the speech service's live endpoint for the direct path (https://api.deepgram.com in a release). */
export const SPEECH_ORIGIN = setting(env.VITE_MOVRA_SPEECH_ORIGIN, SERVICE_ORIGIN);
/** Analytics measurement id; empty turns analytics off. */
export const ANALYTICS_ID = env.VITE_MOVRA_ANALYTICS_ID ?? "";
/** Path of the host's sign-in handoff listener; the host is built with the same value. */
export const HANDOFF_PATH = setting(env.VITE_MOVRA_HANDOFF_PATH, "/desktop-auth/handoff");
