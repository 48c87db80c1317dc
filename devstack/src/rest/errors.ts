import { RestError } from "./parse.js";

interface PgError {
  code?: string;
  message: string;
  detail?: string;
  hint?: string;
}

/** PostgreSQL errors in PostgREST's shape and status. */
export function fromPgError(e: unknown, role: string): RestError | undefined {
  const err = e as PgError;
  if (!err || typeof err.code !== "string" || !/^[0-9A-Z]{5}$/.test(err.code)) return undefined;
  const code = err.code;
  let status: number;
  if (code === "42501") status = role === "anon" ? 401 : 403;
  else if (code === "23505" || code === "23503") status = 409;
  else if (code === "42P01" || code === "42883") status = 404;
  else if (code === "57014") status = 500;
  else if (code.startsWith("22") || code.startsWith("23") || code.startsWith("42") || code === "P0001") status = 400;
  else if (code.startsWith("53") || code.startsWith("54") || code.startsWith("08")) status = 503;
  else status = 500;
  return new RestError(status, code, err.message, err.detail ?? null, err.hint ?? null);
}
