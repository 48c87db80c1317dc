// The page's side of the extraction worker: a fresh worker for every file, ended as soon
// as the file is read, fails, or is given up. One spare is started while the user is still
// choosing a file, so the readers are loading by the time the file arrives.

import type { ExtractRequest } from "./extractWorker";

const FAILED = "Could not extract resume text";

let spare: Worker | null = null;

const startWorker = () => new Worker(new URL("./extractWorker.ts", import.meta.url), { type: "module" });

export function prepareExtractor(): void {
  spare ??= startWorker();
}

/** Ends the spare worker: the user left the place where files are chosen. */
export function releaseExtractor(): void {
  spare?.terminate();
  spare = null;
}

/** The file's raw text; rejects with an AbortError when `signal` aborts, ending the worker. */
export function extractInWorker(request: ExtractRequest, signal?: AbortSignal): Promise<string> {
  const worker = spare ?? startWorker();
  spare = null;
  return new Promise<string>((resolve, reject) => {
    const finish = () => {
      worker.terminate();
      signal?.removeEventListener("abort", stop);
    };
    const stop = () => {
      finish();
      reject(new DOMException("The extraction was stopped.", "AbortError"));
    };
    if (signal?.aborted) return stop();
    signal?.addEventListener("abort", stop, { once: true });
    worker.onmessage = (e: MessageEvent<{ extracted?: unknown; failed?: unknown } | null>) => {
      const { extracted, failed } = e.data ?? {};
      if (typeof extracted === "string") resolve(extracted);
      else if (typeof failed === "string") reject(new Error(failed || FAILED));
      else return;
      finish();
    };
    // A worker that cannot start, or dies, fails this file; the next file starts a new one.
    worker.onerror = (e) => {
      e.preventDefault();
      console.warn("Text extraction worker failed:", e.message);
      finish();
      reject(new Error(FAILED));
    };
    worker.postMessage(request, [request.bytes.buffer]);
  });
}
