import { describe, expect, it } from "vitest";
import { requestSystemAccess } from "./systemAccessGate";

describe("requestSystemAccess", () => {
  it("answers a waiting gate with false when a second one opens", async () => {
    const first = requestSystemAccess("first");
    const second = requestSystemAccess("second");
    expect(await first).toBe(false);
    void requestSystemAccess("third");
    expect(await second).toBe(false);
  });
});
