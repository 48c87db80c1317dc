// The document readers as the Documents screen runs them: in their worker, built with the
// release settings (the decode budget is a build step).
import { extractResumeText } from "../../workspace/documents/extractResumeText";
import { extractInWorker } from "../../workspace/documents/extractorClient";

declare global {
  interface Window {
    documentsProbe: {
      /** The cleaned text, or the error message. */
      extract(name: string, base64: string): Promise<{ text?: string; error?: string }>;
      /** The raw text of a PDF read to keep `keep` characters. */
      rawPdf(base64: string, keep: number): Promise<string>;
      /** Starts reading; `stop` gives it up. */
      start(name: string, base64: string): void;
      stop(): Promise<string>;
    };
  }
}

/** Files come from the test as base64. */
const bytesOf = (base64: string) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));

let running: { controller: AbortController; done: Promise<string> } | null = null;

window.documentsProbe = {
  async extract(name, base64) {
    try {
      return { text: await extractResumeText(new File([bytesOf(base64)], name)) };
    } catch (error) {
      return { error: error instanceof Error ? error.message : String(error) };
    }
  },
  rawPdf: (base64, keep) => extractInWorker({ kind: "pdf", bytes: bytesOf(base64), keep }),
  start(name, base64) {
    const controller = new AbortController();
    const done = extractResumeText(new File([bytesOf(base64)], name), controller.signal).then(
      () => "finished",
      (error: unknown) => (error instanceof Error ? error.name : String(error)),
    );
    running = { controller, done };
  },
  stop() {
    running!.controller.abort();
    return running!.done;
  },
};
document.title = "documents probe ready";
