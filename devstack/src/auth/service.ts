/**
 * The Supabase auth (GoTrue) behaviour devstack needs: accounts with e-mail and password, HS256
 * access tokens, rotating refresh tokens stored hashed, PKCE codes, sessions and sign-out.
 */
import crypto from "node:crypto";
import type pg from "pg";
import type { Database } from "../db/database.js";
import { signHs256 } from "../keys.js";
import { HttpError } from "../http/util.js";
import { passwordKey, RateLimit } from "./limits.js";
import { checkPassword, hashPassword, sha256 } from "./passwords.js";
import { verifyToken } from "./tokens.js";

export class AuthError extends HttpError {
  constructor(status: number, errorCode: string, msg: string) {
    super(status, { code: status, error_code: errorCode, msg });
  }
}

export interface SessionJson {
  access_token: string;
  token_type: "bearer";
  expires_in: number;
  expires_at: number;
  refresh_token: string;
  user: UserJson;
}
export type UserJson = Record<string, unknown> & { id: string; email: string };

interface UserRow {
  id: string;
  aud: string;
  role: string;
  email: string;
  encrypted_password: string;
  raw_app_meta_data: Record<string, unknown>;
  raw_user_meta_data: Record<string, unknown>;
  email_confirmed_at: Date | null;
  last_sign_in_at: Date | null;
  created_at: Date;
  updated_at: Date;
}

const REUSE_INTERVAL_MS = 10_000;
const EMAIL_RE =
  /^[^\s@"<>(),;:\\[\]]{1,64}@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$/;

const iso = (d: Date | null) => (d ? d.toISOString() : null);

export function userJson(u: UserRow): UserJson {
  const identityId = crypto.createHash("md5").update(`identity:${u.id}`).digest("hex");
  const identityUuid = `${identityId.slice(0, 8)}-${identityId.slice(8, 12)}-${identityId.slice(12, 16)}-${identityId.slice(16, 20)}-${identityId.slice(20, 32)}`;
  return {
    id: u.id,
    aud: u.aud,
    role: u.role,
    email: u.email,
    email_confirmed_at: iso(u.email_confirmed_at),
    phone: "",
    confirmed_at: iso(u.email_confirmed_at),
    last_sign_in_at: iso(u.last_sign_in_at),
    app_metadata: u.raw_app_meta_data,
    user_metadata: u.raw_user_meta_data,
    identities: [
      {
        identity_id: identityUuid,
        id: u.id,
        user_id: u.id,
        identity_data: { email: u.email, email_verified: true, phone_verified: false, sub: u.id },
        provider: "email",
        last_sign_in_at: iso(u.last_sign_in_at),
        created_at: iso(u.created_at),
        updated_at: iso(u.updated_at),
        email: u.email,
      },
    ],
    created_at: iso(u.created_at),
    updated_at: iso(u.updated_at),
    is_anonymous: false,
  };
}

export interface AuthSettings {
  secret: string;
  ttl: number;
  issuer: () => string;
}

export class AuthService {
  /** Password hashing and checking (a seam for tests that count the work done). */
  readonly passwords = { hash: hashPassword, check: checkPassword };
  /** Failed passwords, per e-mail and client address. */
  readonly signInLimit = new RateLimit();
  /** New accounts per client address, as the auth service limits sign-ups. */
  readonly signUpLimit = new RateLimit();
  /** Checked against when the e-mail is unknown, so that answer takes as long as a wrong password. */
  private readonly decoyHash = hashPassword(crypto.randomBytes(16).toString("base64url"));

  constructor(
    private readonly db: Database,
    private readonly settings: AuthSettings,
  ) {}

  private newRefreshToken() {
    return crypto.randomBytes(24).toString("base64url");
  }

  private accessToken(u: UserRow, sessionId: string, method: string): { token: string; exp: number } {
    const now = Math.floor(Date.now() / 1000);
    const exp = now + this.settings.ttl;
    const token = signHs256(
      {
        aud: "authenticated",
        exp,
        iat: now,
        iss: this.settings.issuer(),
        sub: u.id,
        email: u.email,
        phone: "",
        app_metadata: u.raw_app_meta_data,
        user_metadata: u.raw_user_meta_data,
        role: "authenticated",
        aal: "aal1",
        amr: [{ method, timestamp: now }],
        session_id: sessionId,
        is_anonymous: false,
      },
      this.settings.secret,
    );
    return { token, exp };
  }

  private issue(u: UserRow, sessionId: string, refreshToken: string, method: string): SessionJson {
    const { token, exp } = this.accessToken(u, sessionId, method);
    return {
      access_token: token,
      token_type: "bearer",
      expires_in: this.settings.ttl,
      expires_at: exp,
      refresh_token: refreshToken,
      user: userJson(u),
    };
  }

  /** A new session for a user: a session row and its first refresh token. */
  private async startSession(c: pg.ClientBase, u: UserRow, method: string): Promise<SessionJson> {
    const s = await c.query(`insert into auth.sessions (user_id) values ($1) returning id`, [u.id]);
    const rt = this.newRefreshToken();
    await c.query(`insert into auth.refresh_tokens (token_hash, user_id, session_id) values ($1, $2, $3)`, [
      sha256(rt),
      u.id,
      s.rows[0].id,
    ]);
    const signedIn = await c.query(`update auth.users set last_sign_in_at = now() where id = $1 returning *`, [u.id]);
    return this.issue(signedIn.rows[0], s.rows[0].id, rt, method);
  }

  private static checkEmail(email: unknown): string {
    if (typeof email !== "string" || !email.trim()) throw new AuthError(400, "validation_failed", "Email address is required");
    const e = email.trim().toLowerCase();
    if (e.length > 254 || !EMAIL_RE.test(e))
      throw new AuthError(400, "validation_failed", `Unable to validate email address: invalid format`);
    return e;
  }

  private static checkNewPassword(password: unknown): string {
    if (typeof password !== "string" || password.length < 6) {
      throw new AuthError(422, "weak_password", "Password should be at least 6 characters.");
    }
    if (password.length > 72) throw new AuthError(422, "weak_password", "Password cannot be longer than 72 characters");
    return password;
  }

  private static checkMetadata(data: unknown): Record<string, unknown> {
    if (data === undefined || data === null) return {};
    if (typeof data !== "object" || Array.isArray(data)) throw new AuthError(400, "validation_failed", "Could not read user metadata");
    if (JSON.stringify(data).length > 16 * 1024) throw new AuthError(400, "validation_failed", "User metadata is too large");
    return data as Record<string, unknown>;
  }

  /** `client` is the caller's address: sign-ups are limited per address. */
  async signUp(body: { email?: unknown; password?: unknown; data?: unknown }, client: string): Promise<SessionJson> {
    const email = AuthService.checkEmail(body.email);
    const password = AuthService.checkNewPassword(body.password);
    const data = AuthService.checkMetadata(body.data);
    if (!this.signUpLimit.allows(client)) throw new AuthError(429, "over_request_rate_limit", "Request rate limit reached");
    this.signUpLimit.take(client);
    const hash = await this.passwords.hash(password);
    return this.db.admin(async (c) => {
      const exists = await c.query(`select 1 from auth.users where lower(email) = $1`, [email]);
      if (exists.rowCount) throw new AuthError(422, "user_already_exists", "User already registered");
      const r = await c.query(`insert into auth.users (email, encrypted_password, raw_user_meta_data) values ($1, $2, $3) returning *`, [
        email,
        hash,
        data,
      ]);
      return this.startSession(c, r.rows[0], "password");
    });
  }

  /** `client` is the caller's address: failed passwords are limited per e-mail and address. */
  async signInWithPassword(body: { email?: unknown; password?: unknown }, client: string): Promise<SessionJson> {
    if (typeof body.email !== "string" || typeof body.password !== "string" || !body.email || !body.password) {
      throw new AuthError(400, "validation_failed", "missing email or phone");
    }
    const email = body.email.trim().toLowerCase();
    const key = passwordKey(email, client);
    if (!this.signInLimit.allows(key)) throw new AuthError(429, "over_request_rate_limit", "Request rate limit reached");
    const r = await this.db.pool.query(`select * from auth.users where lower(email) = $1`, [email]);
    const u: UserRow | undefined = r.rows[0];
    // An unknown e-mail costs the same password check as a known one: the answer's time tells nothing.
    const matches = await this.passwords.check(body.password, u?.encrypted_password ?? (await this.decoyHash));
    if (!u || !matches) {
      this.signInLimit.take(key);
      throw new AuthError(400, "invalid_credentials", "Invalid login credentials");
    }
    return this.db.admin((c) => this.startSession(c, u, "password"));
  }

  /** Sign-in page: signs in, or creates the account when the e-mail is new. */
  async signInOrSignUp(email: string, password: string, client: string): Promise<SessionJson> {
    const e = AuthService.checkEmail(email);
    const r = await this.db.pool.query(`select 1 from auth.users where lower(email) = $1`, [e]);
    if (r.rowCount) return this.signInWithPassword({ email: e, password }, client);
    try {
      return await this.signUp({ email: e, password }, client);
    } catch (err) {
      // Two sign-ins racing for a new account: the second one signs in.
      if (err instanceof AuthError && (err.body as { error_code: string }).error_code === "user_already_exists") {
        return this.signInWithPassword({ email: e, password }, client);
      }
      throw err;
    }
  }

  async refresh(body: { refresh_token?: unknown }): Promise<SessionJson> {
    const token = body.refresh_token;
    if (typeof token !== "string" || !token) throw new AuthError(400, "validation_failed", "refresh_token required");
    let stolenSession: string | undefined;
    const out = await this.db.admin(async (c): Promise<SessionJson | undefined> => {
      const r = await c.query(`select * from auth.refresh_tokens where token_hash = $1 for update`, [sha256(token)]);
      const row = r.rows[0];
      if (!row) throw new AuthError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
      const u: UserRow | undefined = (await c.query(`select * from auth.users where id = $1`, [row.user_id])).rows[0];
      if (!u) throw new AuthError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
      if (row.revoked) {
        // Concurrent refreshes (two windows) within the reuse interval get the current child token.
        const child = await c.query(`select * from auth.refresh_tokens where parent_id = $1 and not revoked order by id desc limit 1`, [
          row.id,
        ]);
        const recent = row.revoked_at && Date.now() - new Date(row.revoked_at).getTime() < REUSE_INTERVAL_MS;
        if (recent && child.rows[0]) {
          // Only hashes are stored, so the child's own token cannot be handed out again: issue a
          // sibling token in the same session instead (both stay valid).
          const rt = this.newRefreshToken();
          await c.query(`insert into auth.refresh_tokens (token_hash, user_id, session_id, parent_id) values ($1, $2, $3, $4)`, [
            sha256(rt),
            u.id,
            row.session_id,
            row.id,
          ]);
          return this.issue(u, row.session_id, rt, "token_refresh");
        }
        // Reuse of an old token: treat the session as stolen and end it (after this transaction).
        stolenSession = row.session_id;
        return undefined;
      }
      const rt = this.newRefreshToken();
      await c.query(`update auth.refresh_tokens set revoked = true, revoked_at = now() where id = $1`, [row.id]);
      await c.query(`insert into auth.refresh_tokens (token_hash, user_id, session_id, parent_id) values ($1, $2, $3, $4)`, [
        sha256(rt),
        u.id,
        row.session_id,
        row.id,
      ]);
      await c.query(`update auth.sessions set updated_at = now() where id = $1`, [row.session_id]);
      return this.issue(u, row.session_id, rt, "token_refresh");
    });
    if (!out) {
      await this.db.pool.query(`delete from auth.sessions where id = $1`, [stolenSession]);
      throw new AuthError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    }
    return out;
  }

  /** Creates a one-time PKCE authorization code for a signed-in user. */
  async createAuthCode(userId: string, challenge: string, method: string): Promise<string> {
    const m = method.toLowerCase() === "plain" ? "plain" : "s256";
    const code = crypto.randomUUID();
    await this.db.pool.query(
      `insert into auth.flow_state (auth_code_hash, code_challenge, code_challenge_method, user_id) values ($1, $2, $3, $4)`,
      [sha256(code), challenge, m, userId],
    );
    return code;
  }

  async exchangePkce(body: { auth_code?: unknown; code_verifier?: unknown }): Promise<SessionJson> {
    if (typeof body.auth_code !== "string" || typeof body.code_verifier !== "string" || !body.auth_code || !body.code_verifier) {
      throw new AuthError(400, "validation_failed", "invalid request: both auth code and code verifier should be non-empty");
    }
    const verifier = body.code_verifier;
    return this.db.admin(async (c) => {
      const r = await c.query(`delete from auth.flow_state where auth_code_hash = $1 returning *`, [sha256(body.auth_code as string)]);
      const f = r.rows[0];
      if (!f || Date.now() - new Date(f.created_at).getTime() > 5 * 60_000) {
        throw new AuthError(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
      }
      const derived = f.code_challenge_method === "plain" ? verifier : crypto.createHash("sha256").update(verifier).digest("base64url");
      const a = Buffer.from(derived);
      const b = Buffer.from(String(f.code_challenge));
      if (a.length !== b.length || !crypto.timingSafeEqual(a, b)) {
        throw new AuthError(403, "bad_code_verifier", "code challenge does not match previously saved code verifier");
      }
      const u = (await c.query(`select * from auth.users where id = $1`, [f.user_id])).rows[0];
      return this.startSession(c, u, "pkce");
    });
  }

  /** Resolves a bearer token to its user, as GoTrue does for /user (the session must still exist). */
  async userFromToken(token: string | undefined): Promise<{ user: UserRow; sessionId?: string }> {
    if (!token) throw new AuthError(401, "no_authorization", "This endpoint requires a valid Bearer token");
    const v = await verifyToken(token, this.settings.secret);
    if (!v.ok) {
      throw new AuthError(
        403,
        "bad_jwt",
        v.reason === "expired"
          ? "invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired"
          : "invalid JWT: unable to parse or verify signature, signature is invalid",
      );
    }
    if (v.claims.role !== "authenticated" || !v.claims.sub) {
      throw new AuthError(403, "bad_jwt", "invalid claim: missing sub claim");
    }
    const r = await this.db.pool.query(`select * from auth.users where id = $1`, [v.claims.sub]);
    if (!r.rows[0]) throw new AuthError(403, "user_not_found", "User from sub claim in JWT does not exist");
    const sid = typeof v.claims.session_id === "string" ? v.claims.session_id : undefined;
    if (sid) {
      const s = await this.db.pool.query(`select 1 from auth.sessions where id = $1`, [sid]);
      if (!s.rowCount) throw new AuthError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    }
    return { user: r.rows[0], sessionId: sid };
  }

  async getUser(token: string | undefined): Promise<UserJson> {
    return userJson((await this.userFromToken(token)).user);
  }

  async updateUser(token: string | undefined, body: { data?: unknown; email?: unknown; password?: unknown }): Promise<UserJson> {
    const { user } = await this.userFromToken(token);
    const data = AuthService.checkMetadata(body.data);
    const email = body.email === undefined || body.email === null ? undefined : AuthService.checkEmail(body.email);
    const password = body.password === undefined || body.password === null ? undefined : AuthService.checkNewPassword(body.password);
    const hash = password ? await this.passwords.hash(password) : undefined;
    return this.db.admin(async (c) => {
      // GoTrue merges metadata key by key; a null value removes the key.
      const meta: Record<string, unknown> = { ...user.raw_user_meta_data };
      for (const [k, v] of Object.entries(data)) {
        if (v === null) delete meta[k];
        else meta[k] = v;
      }
      if (email && email !== user.email) {
        const taken = await c.query(`select 1 from auth.users where lower(email) = $1 and id <> $2`, [email, user.id]);
        if (taken.rowCount) throw new AuthError(422, "email_exists", "A user with this email address has already been registered");
      }
      const r = await c.query(
        `update auth.users set raw_user_meta_data = $2, email = coalesce($3, email), encrypted_password = coalesce($4, encrypted_password), updated_at = now()
         where id = $1 returning *`,
        [user.id, meta, email ?? null, hash ?? null],
      );
      return userJson(r.rows[0]);
    });
  }

  async logout(token: string | undefined, scope: string): Promise<void> {
    const { user, sessionId } = await this.userFromToken(token);
    if (scope === "global") await this.db.pool.query(`delete from auth.sessions where user_id = $1`, [user.id]);
    else if (scope === "others")
      await this.db.pool.query(`delete from auth.sessions where user_id = $1 and id <> $2`, [user.id, sessionId ?? null]);
    else if (sessionId) await this.db.pool.query(`delete from auth.sessions where id = $1`, [sessionId]);
  }

  /** Removes the account; every row of the user goes with it (foreign keys cascade). */
  async deleteUser(userId: string): Promise<boolean> {
    const r = await this.db.pool.query(`delete from auth.users where id = $1`, [userId]);
    return (r.rowCount ?? 0) > 0;
  }
}
