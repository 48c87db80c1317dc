// pdf.js has no limit on what it decodes: a small PDF with a flate bomb decodes to
// gigabytes. Its decoders all grow their output through one method, DecodeStream's
// ensureBuffer; this build step makes that method charge the new size to a budget the
// extraction worker sets (globalThis.movraChargeDecoded), which throws past its limit.
// A pdf.js whose code no longer has that spot fails the build instead of losing the cap.

import type { Plugin } from "vite";

const FILE = /[\\/]pdfjs-dist[\\/]legacy[\\/]build[\\/]pdf\.worker\.mjs$/;
const GROW = "    const buffer2 = new Uint8Array(size);\n    buffer2.set(buffer);\n";

export function chargePdfDecoding(code: string): string {
  const at = code.indexOf(GROW);
  if (at < 0 || code.indexOf(GROW, at + 1) >= 0)
    throw new Error("pdf.js: DecodeStream.ensureBuffer has changed; the decode budget cannot be added");
  return `${code.slice(0, at)}    globalThis.movraChargeDecoded?.(size);\n${code.slice(at)}`;
}

export function pdfDecodeBudget(): Plugin {
  return {
    name: "movra-pdf-decode-budget",
    enforce: "pre",
    transform(code, id) {
      if (!FILE.test(id.split("?")[0])) return null;
      return { code: chargePdfDecoding(code), map: null };
    },
  };
}
