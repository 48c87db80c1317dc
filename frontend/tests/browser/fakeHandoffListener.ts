import { createServer, type IncomingMessage } from "node:http";
import type { AddressInfo, Socket } from "node:net";

export interface ReceivedHandoff {
  method: string;
  path: string;
  contentType: string | undefined;
  body: string;
}

export interface FakeHandoffListener {
  origin: string;
  received: ReceivedHandoff[];
  /** "ok" answers 200 like the client; "hang" never answers. */
  mode: "ok" | "hang";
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

/** Plays the desktop client's handoff listener on a free loopback port. */
export async function startFakeHandoffListener(): Promise<FakeHandoffListener> {
  const sockets = new Set<Socket>();
  const listener: FakeHandoffListener = {
    origin: "",
    received: [],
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
    res.writeHead(200, { ...CORS, "Content-Type": "text/plain" }).end("OK");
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
