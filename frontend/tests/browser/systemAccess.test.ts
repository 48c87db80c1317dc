import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { servePagesInChromium } from "./chromium";

const pages = servePagesInChromium();

type Answers = Record<string, { state: string }>;

const GRANTED: Answers = {
  check_microphone_permission: { state: "granted" },
  request_microphone_permission: { state: "granted" },
  check_screen_recording_permission: { state: "granted" },
  request_screen_recording_permission: { state: "granted" },
};

/** The probe page inside a stand-in host that answers the permission commands from `answers`. */
async function openProbe(answers: Answers): Promise<Page> {
  const page = await pages.context.newPage();
  await page.addInitScript((answers: Answers) => {
    const calls: string[] = [];
    Object.defineProperty(window, "hostCalls", { value: calls });
    Object.defineProperty(window, "__MOVRA__", {
      value: Object.freeze({
        label: "main",
        platform: "linux",
        invoke: async (cmd: string) => {
          calls.push(cmd);
          if (cmd === "open_permission_settings") return null;
          if (!(cmd in answers)) throw new Error(`unknown command: ${cmd}`);
          return answers[cmd];
        },
        listen: () => () => {},
      }),
    });
  }, answers);
  await page.goto(`${pages.origin}/tests/browser/access-probe`);
  await page.waitForFunction(() => document.title === "access probe ready");
  return page;
}

/** Starts a gate in the page; its answer is read later with gateAnswer. */
async function startGate(page: Page, name: string, title?: string, requireScreen = true): Promise<void> {
  await page.evaluate(
    ([name, title, requireScreen]) => {
      const answers = ((window as unknown as { gates?: Record<string, Promise<boolean>> }).gates ??= {});
      answers[name] = window.systemAccess.requestSystemAccess(title, undefined, requireScreen);
    },
    [name, title, requireScreen] as const,
  );
}

function gateAnswer(page: Page, name: string): Promise<boolean> {
  return page.evaluate((name) => (window as unknown as { gates: Record<string, Promise<boolean>> }).gates[name], name);
}

function row(page: Page, label: string) {
  return page.getByRole("listitem").filter({ hasText: label });
}

/** expect.poll with room for a busy machine. */
function eventually<T>(read: () => Promise<T>) {
  return expect.poll(read, { timeout: 10_000 });
}

const hostCalls = (page: Page) => page.evaluate(() => (window as unknown as { hostCalls: string[] }).hostCalls);

// Generous: these share two cores with the rest of the suite and a cold Chromium.
describe("permission gate in the host", { timeout: 20_000 }, () => {
  it("answers true without a click when everything is granted", async () => {
    const page = await openProbe(GRANTED);
    const granted = await page.evaluate(() =>
      window.systemAccess.requestSystemAccess(
        "Final step before going live",
        "Movra needs microphone and screenshot access to drive the live overlay. Allow once and you won't be asked again.",
      ),
    );
    expect(granted).toBe(true);
    await page.getByRole("dialog").waitFor({ state: "detached" });
    expect((await hostCalls(page)).sort()).toEqual(["check_microphone_permission", "check_screen_recording_permission"]);
    await page.close();
  });

  it("shows a row and badge per permission and answers false on Not now", async () => {
    const page = await openProbe({
      ...GRANTED,
      check_microphone_permission: { state: "prompt" },
      check_screen_recording_permission: { state: "denied" },
    });
    await startGate(page, "gate");
    const dialog = page.getByRole("dialog");
    await eventually(() => row(page, "Microphone").locator(".system-access__badge").textContent()).toBe("Needed");

    expect(await dialog.getByRole("heading").textContent()).toBe("Enable system access");
    expect(await dialog.textContent()).toContain(
      "Movra needs microphone and screenshot access to power the live assistant. Grant once and you won't be asked again.",
    );
    expect(await row(page, "Microphone").textContent()).toContain("Hears the interviewer for live transcription.");
    expect(await row(page, "Screen capture").textContent()).toContain("Lets the AI read coding questions on demand.");
    expect(await row(page, "Screen capture").locator(".system-access__badge").textContent()).toBe("Blocked");
    expect(await row(page, "Microphone").getByRole("button").allTextContents()).toEqual(["Allow", "Settings"]);
    // A blocked permission can only be changed in the settings.
    expect(await row(page, "Screen capture").getByRole("button").allTextContents()).toEqual(["Settings"]);
    expect(await dialog.getByRole("button", { name: "Continue" }).isDisabled()).toBe(true);

    await dialog.getByRole("button", { name: "Not now" }).click();
    expect(await gateAnswer(page, "gate")).toBe(false);
    await dialog.waitFor({ state: "detached" });
    await page.close();
  });

  it("Allow on the microphone grants it and the gate goes on by itself; no screen row when not required", async () => {
    const page = await openProbe({ ...GRANTED, check_microphone_permission: { state: "prompt" } });
    await startGate(page, "gate", undefined, false);
    const mic = row(page, "Microphone");
    await eventually(() => mic.locator(".system-access__badge").textContent()).toBe("Needed");
    expect(await page.getByRole("listitem").count()).toBe(1);
    await mic.getByRole("button", { name: "Allow" }).click();
    expect(await gateAnswer(page, "gate")).toBe(true);
    expect(await hostCalls(page)).toContain("request_microphone_permission");
    await page.close();
  });

  it("a second gate answers the first with false and takes the dialog; Escape dismisses it", async () => {
    const page = await openProbe({
      ...GRANTED,
      check_microphone_permission: { state: "prompt" },
      check_screen_recording_permission: { state: "later" },
    });
    await startGate(page, "first", "First");
    await page.getByRole("heading", { name: "First" }).waitFor();
    await startGate(page, "second", "Second");
    expect(await gateAnswer(page, "first")).toBe(false);
    await page.getByRole("heading", { name: "Second" }).waitFor();
    expect(await page.getByRole("dialog").count()).toBe(1);
    await eventually(() => row(page, "Screen capture").locator(".system-access__badge").textContent()).toBe("Not required");

    await page.keyboard.press("Escape");
    expect(await gateAnswer(page, "second")).toBe(false);
    await page.close();
  });
});
