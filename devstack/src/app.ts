import type { DevstackOptions } from "./config.js";
import type { Database } from "./db/database.js";
import type { AuthService } from "./auth/service.js";
import type { Catalog } from "./rest/catalog.js";
import type { Faults } from "./api/faults.js";
import type { Presence } from "./api/presence.js";
import type { Releases } from "./api/releases.js";
import type { SpeechEngine } from "./speech/engine.js";

/** Everything a route handler may need, built once at start-up. */
export interface App {
  opts: DevstackOptions;
  origin: string;
  db: Database;
  auth: AuthService;
  catalog: Catalog;
  faults: Faults;
  presence: Presence;
  releases: Releases;
  speech: SpeechEngine;
  log: (msg: string) => void;
}
