import { describe, expect, it } from "vitest";
import { CLICK_THROUGH_ACCELERATOR, clickThroughWayBack } from "./wayBack";

describe("the way back out of click-through", () => {
  const cases: Array<[string, string[], string | undefined, ReturnType<typeof clickThroughWayBack>]> = [
    ["its key is registered", [CLICK_THROUGH_ACCELERATOR, "CommandOrControl+Alt+KeyA"], "/usr/bin/movra --action", { kind: "shortcut" }],
    ["its key is registered, no command", [CLICK_THROUGH_ACCELERATOR], undefined, { kind: "shortcut" }],
    [
      "every key refused: the command",
      [],
      "/usr/bin/movra --action",
      { kind: "command", command: "/usr/bin/movra --action click-through" },
    ],
    [
      "other keys registered but not its own: the command",
      ["CommandOrControl+Alt+KeyA"],
      "/opt/m/movra --action",
      { kind: "command", command: "/opt/m/movra --action click-through" },
    ],
    ["no key and no command: none, so it stays off", ["CommandOrControl+Alt+KeyA"], undefined, null],
    ["no key and an empty command: none", [], "", null],
  ];
  it.each(cases)("%s", (_what, registered, command, want) => {
    expect(clickThroughWayBack(registered, command)).toEqual(want);
  });
});
