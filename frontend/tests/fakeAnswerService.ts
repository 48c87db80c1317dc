// A stand-in for the answer endpoints as a `fetch`: each request gets a response the test
// writes piece by piece, and aborting the request errors its stream as the platform does.

export interface StreamControl {
  push(piece: string | number[] | Uint8Array): void;
  end(): void;
  fail(error?: unknown): void;
}

export interface FakeCall {
  url: string;
  body: Record<string, unknown>;
  headers: Headers;
  signal: AbortSignal;
  stream: StreamControl;
  /** The response has ended, failed or was never given a body. */
  readonly closed: boolean;
  /** Settles the fetch with this response (a stream by default). */
  respond(response?: { status?: number; headers?: Record<string, string>; body?: "stream" | "none" }): void;
  /** Makes the fetch reject, as a network failure does. */
  reject(error?: unknown): void;
}

type Plan = (call: FakeCall) => void;

function controlledStream(onClose: () => void): { body: ReadableStream<Uint8Array>; control: StreamControl } {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  let done = false;
  const body = new ReadableStream<Uint8Array>({
    start(c) {
      controller = c;
    },
    cancel() {
      done = true;
      onClose();
    },
  });
  const encoder = new TextEncoder();
  return {
    body,
    control: {
      push(piece) {
        if (done) return;
        controller.enqueue(typeof piece === "string" ? encoder.encode(piece) : Uint8Array.from(piece));
      },
      end() {
        if (done) return;
        done = true;
        onClose();
        controller.close();
      },
      fail(error = new TypeError("network error")) {
        if (done) return;
        done = true;
        onClose();
        controller.error(error);
      },
    },
  };
}

/** Answers each request by the next plan, else by the default plan (respond and leave the stream open). */
export function createFakeAnswerService() {
  const calls: FakeCall[] = [];
  const plans: Plan[] = [];
  let defaultPlan: Plan = (call) => call.respond();

  const fetch = (input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> =>
    new Promise<Response>((resolve, reject) => {
      let closed = false;
      const { body, control } = controlledStream(() => (closed = true));
      const signal = init.signal ?? new AbortController().signal;
      let settled = false;
      const abortError = () => new DOMException("The operation was aborted.", "AbortError");
      const call: FakeCall = {
        url: String(input),
        body: JSON.parse(String(init.body ?? "{}")) as Record<string, unknown>,
        headers: new Headers(init.headers),
        signal,
        stream: control,
        get closed() {
          return closed;
        },
        respond({ status = 200, headers = {}, body: kind = "stream" } = {}) {
          if (settled) return;
          settled = true;
          const content = status === 204 || kind === "none" ? null : body;
          if (!content) closed = true;
          resolve(new Response(content, { status, headers }));
        },
        reject(error = new TypeError("fetch failed")) {
          if (settled) return;
          settled = true;
          closed = true;
          reject(error);
        },
      };
      signal.addEventListener("abort", () => {
        call.reject(abortError());
        control.fail(abortError());
      });
      calls.push(call);
      if (signal.aborted) return call.reject(abortError());
      (plans.shift() ?? defaultPlan)(call);
    });

  return {
    fetch: fetch as typeof globalThis.fetch,
    calls,
    /** The next request is answered by this plan. */
    next(plan: Plan) {
      plans.push(plan);
    },
    setDefault(plan: Plan) {
      defaultPlan = plan;
    },
    /** Requests still waiting for their response or still streaming. */
    open: () => calls.filter((c) => !c.closed),
  };
}

/** A whole answer in pieces, then the end. */
export const streamText =
  (pieces: Array<string | number[]>, headers: Record<string, string> = {}): Plan =>
  (call) => {
    call.respond({ headers });
    for (const p of pieces) call.stream.push(p);
    call.stream.end();
  };
