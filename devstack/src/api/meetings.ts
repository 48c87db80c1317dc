/** `/api/meetings`: assistants written to the `meetings` table as the caller (RLS applies), answered as `MeetingRecord`. */
import type http from "node:http";
import type { App } from "../app.js";
import type { Claims } from "../db/database.js";
import { HttpError, KB, sendJson } from "../http/util.js";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const apiError = (status: number, error: string) => new HttpError(status, { error });

export function meetingRecord(row: Record<string, unknown>) {
  const iso = (v: unknown) => (v instanceof Date ? v.toISOString() : (v as string | null));
  return {
    _id: row.id,
    id: row.id,
    company: row.company ?? "",
    createdAt: iso(row.created_at),
    updatedAt: iso(row.updated_at),
    notes: row.custom_instructions ?? "",
    customInstructions: row.custom_instructions ?? "",
    resumeId: row.resume_id ?? null,
    resumeText: row.resume_text ?? "",
    projectContext: row.project_context ?? null,
    isAssistant: row.is_assistant === true,
  };
}

function fields(body: Record<string, unknown>, partial: boolean): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const text = (k: string, max: number) => {
    const v = body[k];
    if (v === undefined) return undefined;
    if (v === null) return null;
    if (typeof v !== "string") throw apiError(400, `${k} must be a string`);
    if (v.length > max) throw apiError(400, `${k} is too long`);
    return v;
  };
  const company = text("company", 200);
  if (company !== undefined) {
    if (!company || !company.trim()) throw apiError(400, "Assistant name is required");
    out.company = company.trim();
  } else if (!partial) throw apiError(400, "Assistant name is required");
  const notes = text("customInstructions", 50_000) ?? text("notes", 50_000);
  if (notes !== undefined) out.custom_instructions = notes;
  const resumeText = text("resumeText", 200_000);
  if (resumeText !== undefined) out.resume_text = resumeText;
  const projectContext = text("projectContext", 100_000);
  if (projectContext !== undefined) out.project_context = projectContext && projectContext.trim() ? projectContext : null;
  if (body.resumeId !== undefined) {
    const id = body.resumeId;
    if (id === null || id === "") out.resume_id = null;
    else if (typeof id === "string" && UUID.test(id)) out.resume_id = id;
    else throw apiError(400, "Resume not found");
  }
  if (body.isAssistant !== undefined) out.is_assistant = body.isAssistant === true;
  else if (!partial) out.is_assistant = true;
  return out;
}

const COLS = new Set(["company", "custom_instructions", "resume_text", "project_context", "resume_id", "is_assistant"]);

export async function meetingsRoute(
  app: App,
  res: http.ServerResponse,
  path: string,
  method: string,
  headers: Record<string, string>,
  user: () => Promise<Claims & { sub: string }>,
  body: (limit: number) => Promise<Record<string, unknown>>,
) {
  const json = (status: number, b: unknown) => sendJson(res, status, b, { ...headers, "Cache-Control": "no-store" });
  const claims = await user();
  const id = path === "/api/meetings" ? undefined : decodeURIComponent(path.slice("/api/meetings/".length));
  if (id !== undefined && !UUID.test(id)) throw apiError(404, "Assistant not found");

  const checkResume = async (c: import("pg").PoolClient, values: Record<string, unknown>) => {
    if (typeof values.resume_id === "string") {
      const r = await c.query(`select 1 from public.resumes where id = $1`, [values.resume_id]); // RLS: own rows only
      if (!r.rowCount) throw apiError(400, "Resume not found");
    }
  };

  if (id === undefined && method === "GET") {
    const rows = await app.db.asUser(claims, (c) =>
      c.query(`select * from public.meetings where user_id = $1 and is_assistant order by id desc`, [claims.sub]),
    );
    return json(200, rows.rows.map(meetingRecord));
  }
  if (id === undefined && method === "POST") {
    const values = fields(await body(512 * KB), false);
    const row = await app.db.asUser(claims, async (c) => {
      await checkResume(c, values);
      const keys = Object.keys(values).filter((k) => COLS.has(k));
      const r = await c.query(
        `insert into public.meetings (user_id, ${keys.map((k) => `"${k}"`).join(", ")}) values ($1, ${keys.map((_, i) => `$${i + 2}`).join(", ")}) returning *`,
        [claims.sub, ...keys.map((k) => values[k])],
      );
      return r.rows[0];
    });
    return json(200, meetingRecord(row));
  }
  if (id !== undefined && method === "GET") {
    const r = await app.db.asUser(claims, (c) => c.query(`select * from public.meetings where id = $1`, [id]));
    if (!r.rows[0]) throw apiError(404, "Assistant not found");
    return json(200, meetingRecord(r.rows[0]));
  }
  if (id !== undefined && method === "PATCH") {
    const values = fields(await body(512 * KB), true);
    const row = await app.db.asUser(claims, async (c) => {
      await checkResume(c, values);
      const keys = Object.keys(values).filter((k) => COLS.has(k));
      const r = keys.length
        ? await c.query(`update public.meetings set ${keys.map((k, i) => `"${k}" = $${i + 2}`).join(", ")} where id = $1 returning *`, [
            id,
            ...keys.map((k) => values[k]),
          ])
        : await c.query(`select * from public.meetings where id = $1`, [id]);
      return r.rows[0];
    });
    if (!row) throw apiError(404, "Assistant not found");
    return json(200, meetingRecord(row));
  }
  if (id !== undefined && method === "DELETE") {
    const r = await app.db.asUser(claims, (c) => c.query(`delete from public.meetings where id = $1 returning id`, [id]));
    if (!r.rowCount) throw apiError(404, "Assistant not found");
    return json(200, { success: true, id });
  }
  throw apiError(405, "Method not allowed");
}
