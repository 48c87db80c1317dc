/** Live presence beats (`/api/live/presence`), kept in memory per user. */
export interface PresenceBeat {
  userId: string;
  active: boolean;
  os: string;
  surface: string;
  at: string;
  beats: number;
}

export class Presence {
  private byUser = new Map<string, PresenceBeat>();
  record(userId: string, body: Record<string, unknown>): PresenceBeat {
    const prev = this.byUser.get(userId);
    const pick = (v: unknown, allowed: string[], dflt: string) => (typeof v === "string" && allowed.includes(v) ? v : dflt);
    const beat: PresenceBeat = {
      userId,
      active: body.active === true,
      os: pick(body.os, ["mac", "windows", "linux", "other"], "other"),
      surface: pick(body.surface, ["desktop", "web"], "web"),
      at: new Date().toISOString(),
      beats: (prev?.beats ?? 0) + 1,
    };
    this.byUser.set(userId, beat);
    return beat;
  }
  get(userId: string) {
    return this.byUser.get(userId);
  }
  all() {
    return [...this.byUser.values()];
  }
  forget(userId: string) {
    this.byUser.delete(userId);
  }
}
