// pdf.js's parser module, loaded into the reader's worker; only its presence is used.
declare module "pdfjs-dist/legacy/build/pdf.worker.mjs" {
  export const WorkerMessageHandler: unknown;
}
