import { blake2b } from "@noble/hashes/blake2.js";
import { createServer, type IncomingMessage } from "node:http";
import type { AddressInfo, Socket } from "node:net";
import nacl from "tweetnacl";
import { base64url, fromBase64 } from "../../pages/desktopAuth/sealedBox";

export interface ReceivedHandoff {
  method: string;
  path: string;
  contentType: string | undefined;
  body: string;
}

export interface OpenedPair {
  access_token: string;
  refresh_token: string;
  proof: string;
}

export interface FakeHandoffListener {
  origin: string;
  /** The client's one-time public key for the sign-in address (`movra_key`). */
  key: string;
  received: ReceivedHandoff[];
  /** What the boxes sealed to `key` held. */
  opened: OpenedPair[];
  /**
   * "ok" opens the box with its key and answers the proof, like the client; "squatter"
   * answers 200 "OK" without a key, like another program on the port; "hang" never answers.
   */
  mode: "ok" | "squatter" | "hang";
  close(): Promise<void>;
}

const CORS = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Methods": "POST, OPTIONS",
  "Access-Control-Allow-Headers": "Content-Type",
  "Access-Control-Allow-Private-Network": "true",
};

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (chunk: string) => (body += chunk));
    req.on("end", () => resolve(body));
    req.on("error", reject);
  });
}

/** Opens a sealed box (libsodium's crypto_box_seal) with the recipient's key pair. */
function openSealed(sealedBase64: string, keys: nacl.BoxKeyPair): OpenedPair | null {
  const sealed = fromBase64(sealedBase64);
  const ephemeral = sealed.subarray(0, nacl.box.publicKeyLength);
  const nonce = blake2b(new Uint8Array([...ephemeral, ...keys.publicKey]), { dkLen: nacl.box.nonceLength });
  const plain = nacl.box.open(sealed.subarray(nacl.box.publicKeyLength), nonce, ephemeral, keys.secretKey);
  return plain ? (JSON.parse(new TextDecoder().decode(plain)) as OpenedPair) : null;
}

/** Plays the desktop client's handoff listener on a free loopback port. */
export async function startFakeHandoffListener(): Promise<FakeHandoffListener> {
  const sockets = new Set<Socket>();
  const keys = nacl.box.keyPair();
  const listener: FakeHandoffListener = {
    origin: "",
    key: base64url(keys.publicKey),
    received: [],
    opened: [],
    mode: "ok",
    close: async () => {},
  };
  const server = createServer(async (req, res) => {
    if (req.method === "OPTIONS") {
      res.writeHead(204, CORS).end("OK");
      return;
    }
    const body = await readBody(req);
    listener.received.push({ method: req.method ?? "", path: req.url ?? "", contentType: req.headers["content-type"], body });
    if (listener.mode === "hang") return;
    if (listener.mode === "squatter") {
      res.writeHead(200, { ...CORS, "Content-Type": "text/plain" }).end("OK");
      return;
    }
    let pair: OpenedPair | null;
    try {
      pair = openSealed((JSON.parse(body) as { sealed: string }).sealed, keys);
    } catch {
      pair = null;
    }
    if (!pair) {
      res.writeHead(403, { ...CORS, "Content-Type": "text/plain" }).end("Not sealed for a sign-in of this app");
      return;
    }
    listener.opened.push(pair);
    res.writeHead(200, { ...CORS, "Content-Type": "text/plain" }).end(pair.proof);
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  listener.origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  listener.close = () =>
    new Promise<void>((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(() => resolve());
    });
  return listener;
}
