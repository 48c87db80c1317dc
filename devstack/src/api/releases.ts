/**
 * Release information (`/api/releases/version`) and the updater's manifest
 * (`/downloads/latest.json`) with small dummy installer files signed with minisign.
 */
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import fs from "node:fs";
import path from "node:path";
import { DEVSTACK_DIR } from "../config.js";

export const PLATFORM_FILES: Record<string, (v: string) => string> = {
  "windows-x86_64": (v) => `movra_${v}_x64-setup.exe`,
  "linux-x86_64": (v) => `movra_${v}_amd64.AppImage`,
  "darwin-aarch64": (v) => `movra_${v}_aarch64.dmg`,
  "darwin-x86_64": (v) => `movra_${v}_x64.dmg`,
};

const run = promisify(execFile);

export class Releases {
  version: string;
  readonly keyDir: string;
  readonly downloadsDir: string;
  private signatures = new Map<string, string>();
  ready = false;
  error?: string;
  private pending?: Promise<void>;

  constructor(
    dataDir: string,
    version: string,
    keyDir: string | undefined,
    private readonly origin: () => string,
  ) {
    this.version = version.replace(/^v/i, "");
    this.keyDir = keyDir || path.join(dataDir, "signing");
    this.downloadsDir = path.join(dataDir, "downloads");
  }

  /** Creates the key pair when missing, then the installer files of the version and their signatures (in the background). */
  prepare(): Promise<void> {
    const job = (this.pending ?? Promise.resolve()).then(() => this.build());
    this.pending = job;
    return job;
  }

  /** Resolves when the files of the current version are ready (or failed). */
  async whenReady(): Promise<boolean> {
    await this.pending;
    return this.ready;
  }

  private async build() {
    const version = this.version;
    try {
      await run(path.join(DEVSTACK_DIR, "scripts", "ensure-signing-key.sh"), [this.keyDir]);
      fs.mkdirSync(this.downloadsDir, { recursive: true });
      const signatures = new Map<string, string>();
      await Promise.all(
        Object.entries(PLATFORM_FILES).map(async ([platform, name]) => {
          const file = path.join(this.downloadsDir, name(version));
          if (!fs.existsSync(file)) {
            // Not an installer: a placeholder whose bytes the updater can download and verify.
            fs.writeFileSync(file, `Movra devstack placeholder installer\nversion ${version}\nplatform ${platform}\n`);
          }
          const sig = `${file}.minisig`;
          if (!fs.existsSync(sig) || fs.statSync(sig).mtimeMs < fs.statSync(file).mtimeMs) {
            await run("minisign", [
              "-S",
              "-s",
              path.join(this.keyDir, "minisign.key"),
              "-m",
              file,
              "-x",
              sig,
              "-t",
              `movra ${version} ${platform}`,
            ]);
          }
          signatures.set(platform, fs.readFileSync(sig).toString("base64"));
        }),
      );
      this.signatures = signatures;
      this.ready = true;
      this.error = undefined;
    } catch (e) {
      this.ready = false;
      this.error = (e as Error).message;
    }
  }

  async setVersion(v: string) {
    this.version = v.replace(/^v/i, "");
    await this.prepare();
  }

  publicKeyBase64(): string | undefined {
    try {
      return fs.readFileSync(path.join(this.keyDir, "minisign.pub.b64"), "utf8").trim();
    } catch {
      return undefined;
    }
  }

  info() {
    const base = `${this.origin()}/downloads`;
    return {
      version: this.version,
      tag: `v${this.version}`,
      winDownloadUrl: `${base}/${PLATFORM_FILES["windows-x86_64"](this.version)}`,
      macDownloadUrl: `${base}/${PLATFORM_FILES["darwin-aarch64"](this.version)}`,
      macIntelDownloadUrl: `${base}/${PLATFORM_FILES["darwin-x86_64"](this.version)}`,
      linuxDownloadUrl: `${base}/${PLATFORM_FILES["linux-x86_64"](this.version)}`,
      notes: `Movra ${this.version} (devstack placeholder release)`,
      publishedAt: "2026-01-01T00:00:00Z",
      source: "devstack",
    };
  }

  manifest() {
    const platforms: Record<string, { url: string; signature: string }> = {};
    for (const [platform, name] of Object.entries(PLATFORM_FILES)) {
      const signature = this.signatures.get(platform);
      if (signature) platforms[platform] = { url: `${this.origin()}/downloads/${name(this.version)}`, signature };
    }
    return {
      version: this.version,
      notes: `Movra ${this.version} (devstack placeholder release)`,
      pub_date: "2026-01-01T00:00:00Z",
      platforms,
    };
  }

  /** The file for /downloads/<name>, only among the files this release lists. */
  file(name: string): string | undefined {
    const known = new Set(Object.values(PLATFORM_FILES).flatMap((f) => [f(this.version), `${f(this.version)}.minisig`]));
    return known.has(name) ? path.join(this.downloadsDir, name) : undefined;
  }
}
