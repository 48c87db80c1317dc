import { describe, expect, it } from "vitest";
import { groupCommands, rankCommands, scoreCommand } from "./palette";

const commands = [
  { id: "go-live", group: "Actions", label: "Go live", keywords: "launch start session interview" },
  { id: "new-assistant", group: "Actions", label: "New assistant" },
  { id: "add-document", group: "Actions", label: "Add document", keywords: "resume upload note" },
  { id: "nav-launch", group: "Go to", label: "Home" },
  { id: "nav-assistants", group: "Go to", label: "Assistants" },
  { id: "nav-history", group: "Go to", label: "Sessions" },
];

describe("scoreCommand", () => {
  it.each([
    ["", "Home", 1],
    ["ass", "Assistants", 3],
    ["ass", "New assistant", 2],
    // "ast" begins no label and is in no text: every command holding its letters in order ties at 1.
    ["ast", "Assistants", 1],
    ["gl", "Go live", 1],
    ["zzz", "Go live", 0],
    ["  HOME ", "Home", 3],
    ["resume", "Add document", 2],
  ])("query %j on %s scores %d", (query, label, score) => {
    expect(
      scoreCommand(
        commands.find((c) => c.label === label)!,
        query,
      ),
    ).toBe(score);
  });
});

describe("rankCommands", () => {
  it("puts a label that starts with the query above commands that only contain it", () => {
    expect(
      rankCommands(commands, "ass")
        .map((c) => c.id)
        .slice(0, 2),
    ).toEqual(["nav-assistants", "new-assistant"]);
  });

  it("finds Go live through the subsequence rule", () => {
    expect(rankCommands(commands, "gl").map((c) => c.id)).toContain("go-live");
  });

  it("keeps the listed order without a query", () => {
    expect(rankCommands(commands, "").map((c) => c.id)).toEqual(commands.map((c) => c.id));
  });

  it("groups in order of first appearance", () => {
    expect(groupCommands(rankCommands(commands, "ass")).map((g) => g.group)).toEqual(["Go to", "Actions"]);
  });
});
