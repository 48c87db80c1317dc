// devstack's speech sockets held to Deepgram's live protocol, with the official Deepgram SDK as the
// client of /v1/listen (and a plain socket on the proxy, which speaks the same messages).
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { DeepgramClient } from "@deepgram/sdk";
import { WebSocket } from "ws";
import type { Devstack } from "../src/server.js";
import { signedIn, speak, startTestDevstack, waitFor } from "./helpers.js";

let ds: Devstack;
let token: string;
before(async () => {
  ds = await startTestDevstack();
  assert.ok(ds.app.speech.available, `the recogniser must be built: ${ds.app.speech.problem}`);
  const u = await signedIn(ds, "deepgram");
  const res = await fetch(`${ds.origin}/api/deepgram/token`, { headers: { Authorization: `Bearer ${u.session.access_token}` } });
  token = (await res.json()).key;
});
after(async () => {
  await ds?.stop();
});

interface Word {
  word: string;
  start: number;
  end: number;
  confidence: number;
}
interface Msg {
  type: string;
  start?: number;
  duration?: number;
  is_final?: boolean;
  speech_final?: boolean;
  from_finalize?: boolean;
  last_word_end?: number;
  channel?: { alternatives: Array<{ transcript: string; words: Word[] }> } | number[];
}

/** A live session: audio in, messages out; `finalize()` resolves with the answer to a Finalize. */
interface Session {
  msgs: Msg[];
  send(pcm: Buffer): void;
  finalize(): Promise<Msg>;
  close(): void;
}

const CLIENT_QUERY = {
  model: "nova-3",
  language: "en-US",
  smart_format: "false",
  punctuate: "false",
  filler_words: "true",
  interim_results: "true",
  endpointing: "800",
  utterance_end_ms: "1200",
  vad_events: "true",
  encoding: "linear16",
  sample_rate: "16000",
  channels: "1",
};

function finalizer(msgs: Msg[], sendFinalize: () => void) {
  return async () => {
    const before = msgs.filter((m) => m.from_finalize).length;
    sendFinalize();
    return waitFor(() => msgs.filter((m) => m.from_finalize)[before], 30000, "the answer to Finalize");
  };
}

/** /v1/listen through the official SDK, with the short-lived token as a bearer token. */
async function direct(query: Record<string, string>, accessToken = token) {
  const client = new DeepgramClient({ accessToken, baseUrl: ds.origin.replace("http", "ws") });
  const conn = await client.listen.v1.connect({ model: "nova-3", ...query, reconnectAttempts: 0 } as never);
  const msgs: Msg[] = [];
  conn.on("message", (m) => msgs.push(m as Msg));
  const closed = new Promise<number>((resolve) => conn.on("close", (e) => resolve(e.code)));
  conn.connect();
  await conn.waitForOpen();
  const session: Session = {
    msgs,
    send: (pcm) => conn.sendMedia(pcm),
    finalize: finalizer(msgs, () => conn.sendFinalize({ type: "Finalize" })),
    close: () => conn.close(),
  };
  return { ...session, conn, closed };
}

/** The service's proxy, as the client opens it (no subprotocol, no token). */
async function proxy(): Promise<Session> {
  const ws = new WebSocket(`${ds.origin.replace("http", "ws")}/api/deepgram/ws?speaker=interviewer`);
  const msgs: Msg[] = [];
  ws.on("message", (d) => msgs.push(JSON.parse(d.toString())));
  await new Promise((resolve, reject) => {
    ws.once("open", resolve);
    ws.once("error", reject);
  });
  return {
    msgs,
    send: (pcm) => ws.send(pcm),
    finalize: finalizer(msgs, () => ws.send(JSON.stringify({ type: "Finalize" }))),
    close: () => ws.close(),
  };
}

/** Streams PCM in 40 ms chunks. The recogniser works in audio time, so no pacing is needed. */
function stream(s: Session, pcm: Buffer) {
  for (let off = 0; off < pcm.length; off += 1280) s.send(pcm.subarray(off, off + 1280));
}
const silence = (seconds: number) => Buffer.alloc(Math.round(seconds * 16000) * 2);
const alt = (m: Msg) => (m.channel as { alternatives: Array<{ transcript: string; words: Word[] }> }).alternatives[0];
const results = (s: Session) => s.msgs.filter((m) => m.type === "Results");
const kinds = (s: Session) => s.msgs.map((m) => (m.type === "Results" ? (m.is_final ? "final" : "interim") : m.type));

const QUESTION = "What is the difference between an Observable and a promise?";

describe("speech sockets held to Deepgram's live protocol", () => {
  for (const [name, open] of [
    ["direct with the official SDK", () => direct(CLIENT_QUERY)],
    ["proxy", proxy],
  ] as const) {
    test(`${name}: results tile the stream from 0 with their words; UtteranceEnd waits for the gap`, async () => {
      const s = await open();
      try {
        // Speech from the very first sample, then less silence than the utterance-end gap
        // (espeak-ng ends on about 0.3 s of its own).
        stream(s, Buffer.concat([speak(QUESTION, 165, [0, 0]), silence(0.3)]));
        await s.finalize();
        const spoken = results(s).find((m) => m.is_final && alt(m).transcript)!;
        assert.ok(spoken, kinds(s).join(","));
        assert.equal(s.msgs.filter((m) => m.type === "UtteranceEnd").length, 0, "no UtteranceEnd before the gap has passed");

        stream(s, silence(1.5));
        await s.finalize();
        const ends = s.msgs.filter((m) => m.type === "UtteranceEnd");
        assert.equal(ends.length, 1, kinds(s).join(","));
        assert.ok(s.msgs.indexOf(ends[0]) > s.msgs.indexOf(spoken));
        assert.equal(ends[0].last_word_end, alt(spoken).words.at(-1)!.end);
        assert.deepEqual(ends[0].channel, [0, 1]);

        let cursor = 0;
        for (const m of results(s)) {
          assert.equal(m.start, cursor, `${m.is_final ? "final" : "interim"} starts where the last final ended`);
          assert.ok(m.duration! >= 0);
          const { transcript, words } = alt(m);
          assert.equal(words.map((w) => w.word).join(" "), transcript, "the words are the transcript's");
          for (const w of words)
            assert.ok(w.start >= m.start! && w.end <= m.start! + m.duration! + 1e-9 && w.end >= w.start, JSON.stringify(w));
          if (m.is_final) cursor = Number((m.start! + m.duration!).toFixed(3));
        }
        assert.ok(
          results(s).some((m) => !m.is_final && alt(m).words.length > 0),
          "interim results carry words",
        );
        assert.equal(spoken.start, 0);
        assert.ok(alt(spoken).words[0].start >= 0);
      } finally {
        s.close();
      }
    });
  }

  test("interim_results, vad_events and utterance_end_ms are honoured", async () => {
    const cases: Array<[Record<string, string>, { interim: boolean; speechStarted: boolean; utteranceEnd: boolean }]> = [
      [CLIENT_QUERY, { interim: true, speechStarted: true, utteranceEnd: true }],
      [
        { ...CLIENT_QUERY, interim_results: "false", vad_events: "false" },
        { interim: false, speechStarted: false, utteranceEnd: false },
      ],
      [{}, { interim: false, speechStarted: false, utteranceEnd: false }], // the service's defaults
      [
        { interim_results: "true", utterance_end_ms: "1000" },
        { interim: true, speechStarted: false, utteranceEnd: true },
      ],
      [
        { interim_results: "true", vad_events: "true" },
        { interim: true, speechStarted: true, utteranceEnd: false },
      ],
    ];
    const pcm = Buffer.concat([speak("Tell me about yourself."), silence(1.5)]);
    for (const [query, want] of cases) {
      const s = await direct(query);
      try {
        stream(s, pcm);
        await s.finalize();
        const got = kinds(s);
        assert.ok(got.includes("final"), JSON.stringify(query));
        assert.deepEqual(
          { interim: got.includes("interim"), speechStarted: got.includes("SpeechStarted"), utteranceEnd: got.includes("UtteranceEnd") },
          want,
          `${JSON.stringify(query)}: ${got.join(",")}`,
        );
      } finally {
        s.close();
      }
    }
  });

  test("Finalize ends the utterance in progress with a final marked from_finalize", async () => {
    const s = await direct(CLIENT_QUERY);
    try {
      const pcm = speak(QUESTION);
      stream(s, pcm.subarray(0, 2 * 32000)); // the first two seconds: still speaking
      const cut = await s.finalize();
      assert.equal(cut.type, "Results");
      assert.equal(cut.is_final, true);
      assert.equal(cut.speech_final, false, "not an end of speech");
      assert.ok(alt(cut).transcript.startsWith("what is the"), alt(cut).transcript);
      assert.ok(alt(cut).words.length >= 3);

      stream(s, pcm.subarray(2 * 32000));
      const rest = await s.finalize();
      const after = results(s).filter((m) => m.is_final && s.msgs.indexOf(m) > s.msgs.indexOf(cut));
      assert.equal(after[0].start, Number((cut.start! + cut.duration!).toFixed(3)), "the next final goes on from the cut");
      assert.ok(
        after.some((m) => alt(m).transcript.includes("promise")),
        kinds(s).join(","),
      );
      assert.equal(alt(rest).transcript, "", "a Finalize in silence is answered by an empty final");
    } finally {
      s.close();
    }
  });

  test("the SDK's KeepAlive and CloseStream; a refused token", async () => {
    const s = await direct(CLIENT_QUERY);
    const pcm = speak("Tell me about yourself.");
    stream(s, pcm);
    s.conn.sendKeepAlive({ type: "KeepAlive" });
    s.conn.sendCloseStream({ type: "CloseStream" });
    assert.equal(await s.closed, 1000);
    assert.ok(
      results(s).some((m) => m.is_final && alt(m).transcript === "tell me about yourself"),
      kinds(s).join(","),
    );
    const last = s.msgs.at(-1) as Msg & { duration: number };
    assert.equal(last.type, "Metadata");
    assert.equal(last.duration, Number((pcm.length / 32000).toFixed(3)));
    // The SDK rejects with its error event, whose message carries the server's answer.
    await assert.rejects(direct(CLIENT_QUERY, "not-a-token"), (e: { message?: string }) => /401/.test(String(e.message)));
  });
});
