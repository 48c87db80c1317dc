// The page's side of the PDF reader worker: one worker, requests answered in order by id.

interface Pending {
  resolve(text: string): void;
  reject(error: Error): void;
}

export interface PdfReader {
  extract(bytes: Uint8Array): Promise<string>;
}

let reader: PdfReader | null = null;

/** Starts the reader's worker (once); it loads pdf.js while the user is still choosing a file. */
export function startPdfWorker(): PdfReader {
  if (reader) return reader;
  const worker = new Worker(new URL("./pdfWorker.ts", import.meta.url), { type: "module" });
  const pending = new Map<number, Pending>();
  let nextId = 0;
  const failAll = (message: string) => {
    for (const p of pending.values()) p.reject(new Error(message));
    pending.clear();
    reader = null;
  };
  worker.onmessage = (e: MessageEvent<{ id: number; text?: string; error?: string }>) => {
    const p = pending.get(e.data.id);
    if (!p) return;
    pending.delete(e.data.id);
    if (typeof e.data.text === "string") p.resolve(e.data.text);
    else p.reject(new Error(e.data.error || "Could not extract resume text"));
  };
  // A worker that cannot start (or dies) fails what it holds; the next file starts a new one.
  worker.onerror = () => {
    worker.terminate();
    failAll("Could not extract resume text");
  };
  reader = {
    extract(bytes) {
      const id = ++nextId;
      return new Promise<string>((resolve, reject) => {
        pending.set(id, { resolve, reject });
        worker.postMessage({ id, bytes }, [bytes.buffer]);
      });
    },
  };
  return reader;
}
