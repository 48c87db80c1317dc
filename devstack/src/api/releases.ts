/**
 * Release information (`/api/releases/version`) and the updater's manifest
 * (`/downloads/latest.json`) with installer files signed with minisign: small placeholders,
 * or real installers a test publishes (`POST /__devstack/release` with `linuxPackage`, `windowsSetup`).
 */
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import fs from "node:fs";
import path from "node:path";
import { DEVSTACK_DIR } from "../config.js";

export const PLATFORM_FILES: Record<string, (v: string) => string> = {
  "windows-x86_64": (v) => `movra_${v}_x64-setup.exe`,
  "linux-x86_64": (v) => `movra_${v}_amd64.deb`,
  "darwin-aarch64": (v) => `movra_${v}_aarch64.dmg`,
  "darwin-x86_64": (v) => `movra_${v}_x64.dmg`,
};

const run = promisify(execFile);

const sign = (key: string, file: string, sig: string, trustedComment: string) =>
  run("minisign", ["-S", "-s", key, "-m", file, "-x", sig, "-t", trustedComment]);

export class Releases {
  version: string;
  readonly keyDir: string;
  readonly downloadsDir: string;
  private signatures = new Map<string, string>();
  /** Signatures made with a second key (the fault "other-key"), made when first asked for. */
  private otherSignatures = new Map<string, Promise<string>>();
  /** Real installers to publish instead of the placeholders, by platform. */
  private installers: Partial<Record<string, string>> = {};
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
          const installer = this.installers[platform];
          if (installer) fs.copyFileSync(installer, file);
          else if (!fs.existsSync(file)) {
            // Not an installer: a placeholder whose bytes the updater can download and verify.
            fs.writeFileSync(file, `Movra devstack placeholder installer\nversion ${version}\nplatform ${platform}\n`);
          }
          const sig = `${file}.minisig`;
          if (!fs.existsSync(sig) || fs.statSync(sig).mtimeMs < fs.statSync(file).mtimeMs) {
            await sign(path.join(this.keyDir, "minisign.key"), file, sig, `movra ${version} ${platform}`);
          }
          signatures.set(platform, fs.readFileSync(sig).toString("base64"));
        }),
      );
      this.signatures = signatures;
      this.otherSignatures.clear();
      this.ready = true;
      this.error = undefined;
    } catch (e) {
      this.ready = false;
      this.error = (e as Error).message;
    }
  }

  /** Publishes a version; `installers` (files a test built, by platform) are served instead of placeholders. */
  async setVersion(v: string, installers: Partial<Record<string, string>> = {}) {
    this.version = v.replace(/^v/i, "");
    this.installers = installers;
    await this.prepare();
  }

  /** The installer's signature made with a key the client does not trust. */
  private otherKeySignature(platform: string, name: string): Promise<string> {
    let signature = this.otherSignatures.get(platform);
    if (!signature) {
      const dir = path.join(path.dirname(this.downloadsDir), "other-signing-key");
      signature = run(path.join(DEVSTACK_DIR, "scripts", "ensure-signing-key.sh"), [dir]).then(async () => {
        const sig = path.join(dir, `${name}.minisig`);
        await sign(path.join(dir, "minisign.key"), path.join(this.downloadsDir, name), sig, `movra ${this.version} ${platform}`);
        return fs.readFileSync(sig).toString("base64");
      });
      this.otherSignatures.set(platform, signature);
    }
    return signature;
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

  /** `otherKey`: every installer signed by another key (a stolen mirror's, say). */
  async manifest(otherKey = false) {
    const platforms: Record<string, { url: string; signature: string }> = {};
    for (const [platform, name] of Object.entries(PLATFORM_FILES)) {
      let signature = this.signatures.get(platform);
      if (signature && otherKey) signature = await this.otherKeySignature(platform, name(this.version));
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
