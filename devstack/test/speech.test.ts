import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { WebSocket } from "ws";
import type { Devstack } from "../src/server.js";
import { signedIn, sleep, speak, startTestDevstack, waitFor, wordErrors } from "./helpers.js";

let ds: Devstack;
const MAX_RECOGNIZERS = 4;
const PER_CLIENT = 6;
before(async () => {
  ds = await startTestDevstack({ maxRecognizers: MAX_RECOGNIZERS, maxSpeechSocketsPerClient: PER_CLIENT });
  assert.ok(ds.app.speech.available, `the recogniser must be built: ${ds.app.speech.problem}`);
});
after(async () => {
  await ds?.stop();
});

type Msg = Record<string, unknown> & { type?: string };

interface Open {
  ws: WebSocket;
  msgs: Msg[];
  raw: string[];
  closed: Promise<{ code: number; reason: string }>;
}

async function open(path: string, protocols?: string[], origin?: string): Promise<Open> {
  const ws = new WebSocket(`${ds.origin.replace("http", "ws")}${path}`, protocols, origin ? { origin } : {});
  const msgs: Msg[] = [];
  const raw: string[] = [];
  ws.on("message", (d) => {
    const text = d.toString();
    raw.push(text);
    try {
      msgs.push(JSON.parse(text));
    } catch {
      /* malformed on purpose in one test */
    }
  });
  const closed = new Promise<{ code: number; reason: string }>((r) =>
    ws.on("close", (code, reason) => r({ code, reason: reason.toString() })),
  );
  await new Promise((resolve, reject) => {
    ws.once("open", resolve);
    ws.once("error", reject);
  });
  return { ws, msgs, raw, closed };
}

/** Sends PCM in 40 ms chunks (1280 bytes), `pace` ms apart. */
async function stream(ws: WebSocket, pcm: Buffer, pace = 10) {
  for (let off = 0; off < pcm.length; off += 1280) {
    ws.send(pcm.subarray(off, off + 1280));
    await sleep(pace);
  }
}

const transcript = (m: Msg) => (m.channel as { alternatives: Array<{ transcript: string }> }).alternatives[0].transcript;
const finals = (o: Open) => o.msgs.filter((m) => m.type === "Results" && m.is_final === true);

describe("transcription sockets (pocketsphinx)", () => {
  const question = "What is the difference between an Observable and a promise?";

  test("proxy socket: espeak-ng speech in 40 ms chunks gives SpeechStarted, interim then final Results, UtteranceEnd", async () => {
    const o = await open("/api/deepgram/ws?speaker=interviewer&latency=fast&keyterms=React%2CKafka");
    await stream(o.ws, speak(question));
    await waitFor(() => finals(o).length > 0 || undefined, 20000, "a final result");
    await waitFor(() => o.msgs.some((m) => m.type === "UtteranceEnd") || undefined, 5000, "UtteranceEnd");
    const kinds = o.msgs.map((m) => (m.type === "Results" ? (m.is_final ? "final" : "interim") : m.type));
    const firstInterim = kinds.indexOf("interim");
    const firstFinal = kinds.indexOf("final");
    assert.ok(kinds.indexOf("SpeechStarted") >= 0 && kinds.indexOf("SpeechStarted") < firstInterim, kinds.join(","));
    assert.ok(firstInterim >= 0 && firstInterim < firstFinal, `interim before final: ${kinds.join(",")}`);
    assert.ok(kinds.indexOf("UtteranceEnd") > firstFinal);
    const fin = finals(o)[0];
    const { errors, words } = wordErrors(question, transcript(fin));
    assert.ok(errors / words <= 0.2, `final "${transcript(fin)}"`);
    assert.equal(fin.speech_final, true);
    const alt = (fin.channel as { alternatives: Array<{ confidence: number; words: Array<{ word: string; start: number; end: number }> }> })
      .alternatives[0];
    assert.ok(alt.confidence > 0 && alt.confidence <= 1);
    assert.ok(alt.words.length >= words - 2);
    assert.ok(alt.words.every((w, i) => w.end > w.start && (i === 0 || w.start >= alt.words[i - 1].start)));
    const interim = o.msgs.find((m) => m.type === "Results" && m.is_final === false)!;
    assert.ok(transcript(interim).length > 0);
    const ue = o.msgs.find((m) => m.type === "UtteranceEnd")!;
    assert.ok((ue.last_word_end as number) > 1);
    o.ws.send(JSON.stringify({ type: "CloseStream" }));
    const c = await o.closed;
    assert.equal(c.code, 1000);
    assert.equal(o.msgs.at(-1)!.type, "Metadata");
    assert.ok((o.msgs.at(-1)!.duration as number) > 2);
  });

  test("repeatable: the same audio gives the same text on a new socket; two sentences give two finals", async () => {
    const pcm = Buffer.concat([speak("How would you design a rate limiter?"), speak("Tell me about yourself.")]);
    const texts: string[][] = [];
    for (let i = 0; i < 2; i++) {
      const o = await open("/api/deepgram/ws?speaker=user");
      await stream(o.ws, pcm, 2);
      await waitFor(() => finals(o).length >= 2 || undefined, 30000, "two finals");
      texts.push(finals(o).map(transcript));
      o.ws.close();
    }
    assert.deepEqual(texts[0], texts[1]);
    assert.equal(texts[0].length, 2);
    assert.ok(wordErrors("how would you design a rate limiter", texts[0][0]).errors <= 1, texts[0][0]);
  });

  test("direct endpoint with the token from /api/deepgram/token; bad tokens refused", async () => {
    const u = await signedIn(ds, "speech");
    const { key } = await (
      await fetch(`${ds.origin}/api/deepgram/token`, { headers: { Authorization: `Bearer ${u.session.access_token}` } })
    ).json();
    const q =
      "model=nova-3&language=en-US&smart_format=false&punctuate=false&filler_words=true&interim_results=true&endpointing=800&utterance_end_ms=1200&vad_events=true&encoding=linear16&sample_rate=16000&channels=1";
    const o = await open(`/v1/listen?${q}`, ["bearer", key]);
    assert.equal(o.ws.protocol, "bearer");
    await stream(o.ws, speak("What is a closure in JavaScript?"), 4);
    await waitFor(() => finals(o).length > 0 || undefined, 20000, "final");
    assert.ok(wordErrors("what is a closure in javascript", transcript(finals(o)[0])).errors <= 1);
    o.ws.close();
    await assert.rejects(open(`/v1/listen?${q}`, ["bearer", "not-a-token"]), /401/);
    await assert.rejects(open(`/v1/listen?${q}`, ["bearer", u.session.access_token]), /401/, "a Supabase token is not a speech token");
    await assert.rejects(open(`/v1/listen?${q}`), /401/);
  });

  test("KeepAlive keeps a silent socket; without audio or KeepAlive it is closed after 10 s", async () => {
    const kept = await open("/api/deepgram/ws?speaker=user");
    const idle = await open("/api/deepgram/ws?speaker=interviewer");
    const timer = setInterval(() => kept.ws.send(JSON.stringify({ type: "KeepAlive" })), 3000);
    const c = await idle.closed;
    clearInterval(timer);
    assert.equal(c.code, 1011);
    assert.match(c.reason, /net0001/);
    assert.ok(
      idle.msgs.some((m) => m.type === "Error" && typeof m.message === "string"),
      "the proxy says why",
    );
    assert.equal(kept.ws.readyState, WebSocket.OPEN);
    kept.ws.close();
  });

  test("fault switches: close, malformed JSON, stall", async () => {
    const setFault = (b: unknown) =>
      fetch(`${ds.origin}/__devstack/faults`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(b) });
    const clear = () => fetch(`${ds.origin}/__devstack/faults`, { method: "DELETE" });
    const pcm = speak("What is a closure?");

    await setFault({ speechCloseAfterMs: 400, speechCloseCode: 4000 });
    const c1 = await open("/api/deepgram/ws?speaker=user");
    void stream(c1.ws, pcm, 2).catch(() => undefined);
    assert.equal((await c1.closed).code, 4000);
    await clear();

    await setFault({ speechMalformed: true });
    const c2 = await open("/api/deepgram/ws?speaker=user");
    await stream(c2.ws, pcm, 2);
    await waitFor(() => finals(c2).length > 0 || undefined, 20000, "final after the malformed message");
    assert.ok(
      c2.raw.some((t) => {
        try {
          JSON.parse(t);
          return false;
        } catch {
          return true;
        }
      }),
    );
    c2.ws.close();
    await clear();

    await setFault({ speechStall: true });
    const c3 = await open("/api/deepgram/ws?speaker=user");
    await sleep(400);
    await stream(c3.ws, pcm, 1);
    await sleep(2500);
    assert.equal(c3.msgs.filter((m) => m.type === "Results").length, 0);
    assert.equal(c3.ws.readyState, WebSocket.OPEN);
    c3.ws.terminate();
    await clear();

    const bad = await open("/api/deepgram/ws?speaker=user");
    bad.ws.send("{not json");
    await waitFor(() => bad.msgs.find((m) => m.type === "Error") || undefined, 3000, "proxy error");
    bad.ws.close();
  });
});

describe("the speech proxy under attack", () => {
  test("only the app's, the service's and loopback development pages may open the proxy", async () => {
    const cases: Array<[string, boolean]> = [
      ["movra-app://localhost", true],
      [ds.origin, true],
      ["http://localhost:5173", true],
      ["http://127.0.0.1:3000", true],
      ["http://[::1]:8080", true],
      ["https://evil.example", false],
      ["http://127.0.0.1:54321.evil.example", false],
      ["http://localhost:evil.example", false],
      ["http://localhost.evil.example", false],
      ["http://127.0.0.1:3000/path", false],
      ["null", false],
      ["movra-app://localhost.evil", false],
    ];
    for (const [origin, allowed] of cases) {
      const attempt = open("/api/deepgram/ws?speaker=user", undefined, origin);
      if (allowed) {
        const o = await attempt;
        o.ws.close();
        await o.closed;
      } else await assert.rejects(attempt, /403/, origin);
    }
  });

  test("sockets left idle hold no recogniser: more of them than recognisers, and one that speaks is still heard", async () => {
    await waitFor(() => ds.speech.openSockets === 0 || undefined, 5000, "earlier sockets gone");
    // Another program's sockets (no page origin, no token) and the app's own, both idle.
    const idle = await Promise.all(Array.from({ length: MAX_RECOGNIZERS }, () => open("/api/deepgram/ws?speaker=user")));
    const app = await open("/api/deepgram/ws?speaker=user", undefined, "movra-app://localhost");
    await sleep(300);
    assert.deepEqual(
      ds.speech.stats.map((s) => s.pid),
      Array(MAX_RECOGNIZERS + 1).fill(undefined),
    );
    await stream(app.ws, speak("What is a closure?"), 2);
    await waitFor(() => finals(app).length > 0 || undefined, 20000, "the app's final");
    assert.equal(app.ws.readyState, WebSocket.OPEN);
    for (const o of [...idle, app]) o.ws.close();
    await Promise.all([...idle, app].map((o) => o.closed));
  });

  test("one client holds at most its share of sockets; other clients still get theirs", async () => {
    await waitFor(() => ds.speech.openSockets === 0 || undefined, 5000, "earlier sockets gone");
    const held = await Promise.all(Array.from({ length: PER_CLIENT }, () => open("/api/deepgram/ws?speaker=user")));
    const extra = await open("/api/deepgram/ws?speaker=user");
    const closed = await extra.closed;
    assert.equal(closed.code, 1013);
    assert.match(closed.reason, /Too many speech sockets from this client \(at most 6\)/);
    const app = await open("/api/deepgram/ws?speaker=user", undefined, "movra-app://localhost");
    assert.equal(app.ws.readyState, WebSocket.OPEN);
    for (const o of [...held, app]) o.ws.close();
    await Promise.all([...held, app].map((o) => o.closed));
  });

  test("recognisers are capped; one more socket that speaks is closed with a clear reason", async () => {
    await waitFor(() => ds.speech.openSockets === 0 || undefined, 5000, "earlier sockets gone");
    const held = await Promise.all(Array.from({ length: MAX_RECOGNIZERS }, () => open("/api/deepgram/ws?speaker=user")));
    for (const o of held) o.ws.send(Buffer.alloc(1280));
    const extra = await open("/api/deepgram/ws?speaker=interviewer", undefined, "movra-app://localhost");
    extra.ws.send(Buffer.alloc(1280));
    const closed = await extra.closed;
    assert.equal(closed.code, 1013);
    assert.match(closed.reason, /Too many concurrent speech sockets \(at most 4\)/);
    assert.match(String(extra.msgs[0]?.message), /Too many concurrent speech sockets/);
    await waitFor(() => ds.speech.stats.every((s) => s.pid) || undefined, 10000, "recognisers");
    assert.equal(ds.speech.stats.length, MAX_RECOGNIZERS);
    for (const o of held) o.ws.close();
    await Promise.all(held.map((o) => o.closed));
    await waitFor(() => ds.speech.openSockets === 0 || undefined, 5000, "sockets gone");
  });

  test("audio is read only as fast as the recogniser takes it", async () => {
    const o = await open("/api/deepgram/ws?speaker=user");
    o.ws.send(Buffer.alloc(1280));
    const pid = await waitFor(() => ds.speech.stats[0]?.pid, 10000, "the recogniser");
    process.kill(pid, "SIGSTOP"); // a recogniser that has fallen far behind
    try {
      const block = Buffer.alloc(256 * 1024, 1);
      for (let i = 0; i < 32; i++) o.ws.send(block); // 8 MiB, about 4 minutes of audio
      const s = await waitFor(() => ds.speech.stats.find((x) => x.paused || x.held >= 4 * 1024 * 1024), 20000, "devstack to stop reading");
      assert.equal(s.paused, true);
      assert.ok(s.held < 1024 * 1024, `devstack holds ${s.held} bytes`);
    } finally {
      process.kill(pid, "SIGCONT");
      o.ws.terminate();
    }
    await waitFor(() => ds.speech.openSockets === 0 || undefined, 5000, "socket gone");
  });
});
