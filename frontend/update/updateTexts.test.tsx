import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import type { UpdateSnapshot, UpdateState } from "./updateController";
import { UpdateDialogBody } from "./UpdateDialog";
import { bannerView, bannerVisible, dialogView, footerView } from "./updateTexts";

const HOST = "api.movra.example";

describe("the update dialog", () => {
  it.each<[UpdateState, string | null, { icon: string; title: string; description: string; versions: string | null; buttons: string[] }]>([
    [
      { status: "checking" },
      "1.0.40",
      { icon: "refresh", title: "Checking for updates", description: `Looking for a newer build on ${HOST}…`, versions: null, buttons: [] },
    ],
    [
      { status: "downloading", version: "1.0.41", progress: 0.25, canBackground: false },
      "1.0.40",
      {
        icon: "download",
        title: "Downloading v1.0.41",
        description: "The update is downloading in the background. You can keep using Movra while this finishes.",
        versions: "v1.0.40 → v1.0.41",
        buttons: [],
      },
    ],
    [
      { status: "ready-to-install", version: "1.0.41" },
      "1.0.40",
      {
        icon: "check",
        title: "Update ready — v1.0.41",
        description: "The new version is downloaded and verified. Restart once to install — your session data is preserved.",
        versions: "v1.0.40 → v1.0.41",
        buttons: ["Later", "Restart to install"],
      },
    ],
    [
      { status: "installing", version: "1.0.41", phase: "installing" },
      null,
      {
        icon: "rocket",
        title: "Installing update",
        description: "Applying the update package. Please don't quit the app.",
        versions: null,
        buttons: [],
      },
    ],
    [
      { status: "installing", version: "1.0.41", phase: "restarting" },
      "1.0.40",
      {
        icon: "rocket",
        title: "Restarting Movra",
        description: "Movra is closing and reopening with the new version. This usually takes a few seconds.",
        versions: "v1.0.40 → v1.0.41",
        buttons: [],
      },
    ],
    [
      { status: "up-to-date", version: "1.0.40" },
      "1.0.40",
      {
        icon: "check",
        title: "You're up to date",
        description: "You're running v1.0.40, the latest published release.",
        versions: null,
        buttons: ["Done"],
      },
    ],
    [
      { status: "up-to-date", version: "latest" },
      null,
      {
        icon: "check",
        title: "You're up to date",
        description: "You're on the latest published release.",
        versions: null,
        buttons: ["Done"],
      },
    ],
    [
      { status: "error", message: "Verify: the update's signature does not match the downloaded file" },
      "1.0.40",
      {
        icon: "refresh",
        title: "Update failed",
        description: "Verify: the update's signature does not match the downloaded file",
        versions: null,
        buttons: ["Close", "Try again"],
      },
    ],
  ])("%o", (state, current, expected) => {
    const view = dialogView(state, current, HOST)!;
    expect({ ...view, buttons: view.buttons.map((b) => b.label) }).toMatchObject(expected);
  });

  it("has no dialog while idle", () => {
    expect(dialogView({ status: "idle" }, "1.0.40", HOST)).toBeNull();
  });

  it.each<[string, UpdateState, string[]]>([
    ["checking", { status: "checking" }, ["active", "pending", "pending", "pending"]],
    [
      "downloading",
      { status: "downloading", version: "1.0.41", progress: 0.5, canBackground: false },
      ["done", "active", "pending", "pending"],
    ],
    ["ready", { status: "ready-to-install", version: "1.0.41" }, ["done", "done", "active", "pending"]],
    ["installing", { status: "installing", version: "1.0.41", phase: "installing" }, ["done", "done", "done", "active"]],
  ])("marks the steps while %s", (_what, state, marks) => {
    expect(dialogView(state, "1.0.40", HOST)!.steps!.map((s) => s.state)).toEqual(marks);
  });

  it.each<[string, UpdateState, string[], string[]]>([
    [
      "checking",
      { status: "checking" },
      ["Check for updates", "Download update", "Ready to install", "Install &amp; restart", "Contacting update server…"],
      ["% complete"],
    ],
    [
      "a download just started",
      { status: "downloading", version: "1.0.41", progress: 0, canBackground: false },
      ["Downloading installer", "Starting…", 'data-indeterminate="true"'],
      ["% complete"],
    ],
    [
      "a download at 2/3",
      { status: "downloading", version: "1.0.41", progress: 2 / 3, canBackground: false },
      ["67% complete", "Downloading installer", "<span>67%</span>", 'aria-valuenow="67"'],
      ["Starting…"],
    ],
    [
      "ready",
      { status: "ready-to-install", version: "1.0.41" },
      ["Download complete. Click <strong>Restart to install</strong> when you&#x27;re between tasks — Movra will reopen automatically."],
      ["progressbar"],
    ],
    [
      "restarting",
      { status: "installing", version: "1.0.41", phase: "restarting" },
      ["Restart app", "Almost there…"],
      ["Install &amp; restart"],
    ],
    ["an error", { status: "error", message: "Download: HTTP 404" }, ['role="alert"', "Download: HTTP 404"], ["update-steps"]],
  ])("shows the body for %s", (_what, state, present, absent) => {
    const html = renderToStaticMarkup(<UpdateDialogBody view={dialogView(state, "1.0.40", HOST)!} />);
    for (const text of present) expect(html).toContain(text);
    for (const text of absent) expect(html).not.toContain(text);
  });
});

function snapshot(state: UpdateState, extra: Partial<UpdateSnapshot> = {}): UpdateSnapshot {
  return { state, downloaded: null, checking: false, lastCheckedAt: null, dialogOpen: false, ...extra };
}
const ready = { version: "1.0.41", currentVersion: "1.0.40", date: "", body: "" };

describe("the banner and the sidebar footer control", () => {
  it.each<
    [
      string,
      UpdateSnapshot,
      boolean,
      string | null,
      { text: string; button: string; disabled: boolean } | null,
      { label: string; disabled: boolean; highlight: boolean },
    ]
  >([
    ["nothing newer", snapshot({ status: "idle" }), false, "1.0.40", null, { label: "v1.0.40", disabled: false, highlight: false }],
    [
      "no version from the host",
      snapshot({ status: "idle" }),
      false,
      null,
      null,
      { label: "Check for updates", disabled: false, highlight: false },
    ],
    [
      "an update available",
      snapshot({ status: "idle" }),
      true,
      "1.0.40",
      { text: "Version 1.0.41 is available. Nothing changes until you choose Update.", button: "Update", disabled: false },
      { label: "Update to v1.0.41", disabled: false, highlight: true },
    ],
    [
      "checking",
      snapshot({ status: "checking" }, { checking: true }),
      false,
      "1.0.40",
      { text: "Version 1.0.41 is available. Nothing changes until you choose Update.", button: "Checking…", disabled: true },
      { label: "Checking…", disabled: true, highlight: false },
    ],
    [
      "downloading",
      snapshot({ status: "downloading", version: "1.0.41", progress: 0.5, canBackground: false }, { checking: true }),
      true,
      "1.0.40",
      { text: "Version 1.0.41 is available. Nothing changes until you choose Update.", button: "Downloading…", disabled: true },
      { label: "Downloading…", disabled: true, highlight: true },
    ],
    [
      "downloaded",
      snapshot({ status: "ready-to-install", version: "1.0.41" }, { downloaded: ready }),
      false,
      "1.0.40",
      {
        text: "Version 1.0.41 is downloaded. It installs only when you click Restart to install.",
        button: "Restart to install",
        disabled: false,
      },
      { label: "Restart to update", disabled: false, highlight: true },
    ],
  ])("%s", (_what, snap, available, current, banner, footer) => {
    expect(bannerVisible(snap, available) ? bannerView(snap, "1.0.41") : null).toEqual(banner);
    expect(footerView(snap, available, "1.0.41", current)).toMatchObject(footer);
  });
});
