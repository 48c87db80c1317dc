// The answer request to the service: one streamed attempt, its text written to the screen
// as it comes (the first words at once), with the stall watch and the service's timing
// headers for the flow log.

import type { AnswerRequest } from "./answerRequest";
import { readTextStream, STREAM_IDLE_LIMIT_MS, STREAM_QUIET_MS, watchStall } from "./answerStream";
import type { EngineContext, Turn } from "./answerTurn";

export const ANSWER_PATH = "/api/ai/answer";
export const STREAM_OPEN_FAILED_MESSAGE = "Answer stream failed to open.";

export interface ServiceHeaders {
  flowRequestId?: string;
  mode?: string;
  model?: string;
  provider?: string;
  serverAuthMs?: number;
  serverContextMs?: number;
  serverPrepMs?: number;
}

function serviceHeaders(h: Headers): ServiceHeaders {
  const text = (name: string) => h.get(name)?.trim() || undefined;
  const ms = (name: string) => {
    const v = Number(h.get(name));
    return h.has(name) && Number.isFinite(v) ? v : undefined;
  };
  return {
    flowRequestId: text("x-movra-flow-request-id"),
    mode: text("x-movra-ai-mode"),
    model: text("x-movra-ai-model"),
    provider: text("x-movra-ai-provider"),
    serverAuthMs: ms("x-movra-ai-auth-ms"),
    serverContextMs: ms("x-movra-ai-context-ms"),
    serverPrepMs: ms("x-movra-ai-prep-ms"),
  };
}

export type Attempt = { ok: true; text: string; headers: ServiceHeaders } | { ok: false; message: string };

export function createAnswerFetch(ctx: EngineContext) {
  const { deps, display, setState, closed, store, since, firstText } = ctx;
  const idleMs = deps.streamIdleMs ?? STREAM_IDLE_LIMIT_MS;

  async function stream(request: AnswerRequest, token: string, turn: Turn): Promise<Attempt> {
    const controller = new AbortController();
    turn.controller = controller;
    const watch = watchStall(controller, idleMs, deps.timers, {
      ms: STREAM_QUIET_MS,
      changed: (stillWorking) => setState({ stillWorking }),
    });
    const openStart = deps.now();
    let response: Response;
    try {
      response = await deps.fetch(deps.apiUrl(ANSWER_PATH), {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify(request),
        signal: controller.signal,
      });
    } catch {
      watch.stop();
      deps.flow("answer.fetch_failed", {
        clientFlowId: turn.clientFlowId,
        tier: "quality",
        fetchOpenMs: since(openStart),
      });
      return { ok: false, message: STREAM_OPEN_FAILED_MESSAGE };
    }
    const fetchOpenMs = since(openStart);
    if (!response.ok || !response.body) {
      watch.stop();
      void response.body?.cancel().catch(() => undefined);
      deps.flow("answer.fetch_failed", {
        clientFlowId: turn.clientFlowId,
        tier: "quality",
        fetchOpenMs,
        status: response.status,
      });
      return { ok: false, message: STREAM_OPEN_FAILED_MESSAGE };
    }
    const headers = serviceHeaders(response.headers);
    deps.flow("answer.fetch_stream_open", {
      clientFlowId: turn.clientFlowId,
      flowRequestId: headers.flowRequestId,
      tier: "quality",
      fetchOpenMs,
      serverAuthMs: headers.serverAuthMs,
      serverContextMs: headers.serverContextMs,
      serverPrepMs: headers.serverPrepMs,
      mode: headers.mode,
      model: headers.model,
      provider: headers.provider,
    });
    watch.progress();
    const readStart = deps.now();
    let received = "";
    try {
      await readTextStream(
        response.body,
        (piece) => {
          const first = received === "";
          received += piece;
          if (!first) return display.set(received);
          if (!closed()) store().setCurrentSuggestionMode(headers.mode);
          firstText(turn);
          deps.flow("answer.first_chunk", {
            clientFlowId: turn.clientFlowId,
            flowRequestId: headers.flowRequestId,
            tier: "quality",
            msSinceFetchOpen: since(openStart) - fetchOpenMs,
            msSinceReadStart: since(readStart),
            msSinceInvoke: since(turn.startedAt),
          });
          // The first words are what the user waits for: on screen at once, the rest coalesced.
          setState({ phase: "streaming" });
          display.now(received);
        },
        watch.progress,
      );
    } catch (error) {
      const why = watch.stalled ? "no data" : error instanceof Error ? error.message : String(error);
      return { ok: false, message: `Answer stream broke: ${why}` };
    } finally {
      watch.stop();
    }
    display.set(received);
    return { ok: true, text: received, headers };
  }

  return stream;
}
