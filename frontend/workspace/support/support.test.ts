import { describe, expect, it } from "vitest";
import { composeBody, createSupportRequests, formatDiagnostics, gmailUrl, mailtoUrl, ticketRef } from "./support";

describe("ticketRef", () => {
  it.each([
    ["3f2a-9c1b-0000", "#3F2A9C"],
    ["abc", "#ABC"],
    ["--12-34-56-78", "#123456"],
  ])("%s → %s", (id, ref) => {
    expect(ticketRef(id)).toBe(ref);
  });
});

describe("composeBody", () => {
  it.each([
    [
      "meta, message and diagnostics",
      "  Hi  ",
      [
        ["Topic", "Billing"],
        ["Reply to", "a@b.c"],
      ],
      [["Surface", "Desktop app"]],
      "Topic: Billing\nReply to: a@b.c\n\nHi\n\n— Diagnostics —\nSurface: Desktop app",
    ],
    [
      "an empty reply address leaves its line out",
      "Hi",
      [
        ["Topic", "General"],
        ["Reply to", ""],
      ],
      undefined,
      "Topic: General\n\nHi",
    ],
    ["no diagnostics, no section", "Hi", [], undefined, "Hi"],
  ] as const)("%s", (_name, message, meta, diagnostics, body) => {
    expect(
      composeBody(
        message,
        meta.map((m) => [...m]),
        diagnostics?.map((d) => [...d]),
      ),
    ).toBe(body);
  });

  it("formats diagnostics one per line", () => {
    expect(
      formatDiagnostics([
        ["A", "1"],
        ["B", "2"],
      ]),
    ).toBe("A: 1\nB: 2");
  });
});

describe("e-mail fallbacks", () => {
  it("keeps the at sign and encodes subject and body", () => {
    expect(mailtoUrl("[Movra · General] Hi & bye", "Line 1\nLine 2", "help@movra.app")).toBe(
      "mailto:help@movra.app?subject=%5BMovra%20%C2%B7%20General%5D%20Hi%20%26%20bye&body=Line%201%0ALine%202",
    );
  });

  it("builds the Gmail compose address with its keys", () => {
    const url = new URL(gmailUrl("S", "B", "help@movra.app"));
    expect(Object.fromEntries(url.searchParams)).toEqual({ view: "cm", fs: "1", to: "help@movra.app", su: "S", body: "B" });
  });
});

/** Just enough of the client: the user, and the insert it receives. */
function fakeClient(user: { id: string; email?: string } | null, answer: { data?: unknown; error?: { message: string } | null } = {}) {
  const inserted: Record<string, unknown>[] = [];
  const chain = {
    insert(row: Record<string, unknown>) {
      inserted.push(row);
      return chain;
    },
    select: () => chain,
    single: async () => ({ data: answer.data === undefined ? { id: "3f2a-1", ...inserted[0] } : answer.data, error: answer.error ?? null }),
  };
  const client = { auth: { getUser: async () => ({ data: { user } }) }, from: () => chain };
  return { client: client as never, inserted };
}

describe("submitSupportRequest", () => {
  it("cuts the title to 200 and the category to 50, and uses the account e-mail when none is given", async () => {
    const { client, inserted } = fakeClient({ id: "u1", email: "me@x.io" });
    const ops = createSupportRequests(client, () => true);
    const saved = await ops.submitSupportRequest({
      kind: "issue",
      category: "c".repeat(60),
      title: ` ${"t".repeat(250)} `,
      body: "Body",
      email: "  ",
    });
    expect(inserted[0]).toMatchObject({ user_id: "u1", type: "issue", email: "me@x.io", surface: "desktop", app_version: null });
    expect((inserted[0].title as string).length).toBe(200);
    expect((inserted[0].category as string).length).toBe(50);
    expect(saved.id).toBe("3f2a-1");
  });

  it.each([
    ["signed out", null, {}, "You're signed out — sign in again."],
    ["a database error", { id: "u1" }, { data: null, error: { message: "permission denied" } }, "permission denied"],
    ["no row back", { id: "u1" }, { data: null }, "We couldn't send that. Please email us instead."],
  ] as const)("%s fails with its message", async (_name, user, answer, message) => {
    const { client } = fakeClient(user, answer as never);
    await expect(
      createSupportRequests(client).submitSupportRequest({ kind: "message", category: "general", title: "Hi", body: "B" }),
    ).rejects.toThrow(message);
  });
});

import { HELP_ARTICLES, canSend, searchHelp } from "./helpArticles";

describe("help and forms", () => {
  it("searching for relaunch finds the two articles that mention it", () => {
    expect(searchHelp(HELP_ARTICLES, "relaunch").map((a) => a.topic)).toEqual(["Audio", "Screen capture"]);
  });

  it.each([
    ["abc", "abcdef", true],
    ["ab", "abcdef", false],
    ["abc", "abcde", false],
    ["  abc  ", "  abcdef  ", true],
  ])("subject %j, message %j → %s", (subject, message, ok) => {
    expect(canSend(subject, message)).toBe(ok);
  });
});

import { desktopMoreAbsoluteUrl } from "./links";

describe("desktopMoreAbsoluteUrl", () => {
  it.each([
    ["/faqs", "https://movra.app/base", "https://movra.app/faqs"],
    ["faqs", "https://movra.app", "https://movra.app/faqs"],
    ["https://x.com/m", "https://movra.app", "https://x.com/m"],
    ["HTTP://example.org", "https://movra.app", "HTTP://example.org"],
  ])("%s on %s", (path, origin, url) => {
    expect(desktopMoreAbsoluteUrl(path, origin)).toBe(url);
  });
});
