/** Identifiers of sessions, entries, suggestions and records: two random base-36 draws. */
export function makeId(): string {
  return Math.random().toString(36).substring(2, 15) + Math.random().toString(36).substring(2, 15);
}
