// The parts of a ZIP archive (a DOCX) that a text reader needs, unpacked under a budget.
// The archive's own sizes are not trusted: every part is inflated in small steps and the
// bytes that actually come out are counted, so a bomb stops at the budget.

import type { InflateBudget } from "./inflateBudget";

export class ZipFormatError extends Error {
  constructor(what: string) {
    super(`Not a readable ZIP archive: ${what}`);
    this.name = "ZipFormatError";
  }
}

interface Entry {
  name: string;
  method: number;
  flags: number;
  compressedSize: number;
  localOffset: number;
}

const END_OF_DIRECTORY = 0x06054b50;
const DIRECTORY_ENTRY = 0x02014b50;
const LOCAL_HEADER = 0x04034b50;

function entries(bytes: Uint8Array): Entry[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // The end record sits in the last 22 bytes plus a comment of at most 65,535.
  let end = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 0xffff); at--) {
    if (view.getUint32(at, true) === END_OF_DIRECTORY) {
      end = at;
      break;
    }
  }
  if (end < 0) throw new ZipFormatError("no end record");
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const list: Entry[] = [];
  for (let i = 0; i < count; i++) {
    if (at + 46 > bytes.length || view.getUint32(at, true) !== DIRECTORY_ENTRY) throw new ZipFormatError("bad directory");
    const nameLength = view.getUint16(at + 28, true);
    const entry: Entry = {
      flags: view.getUint16(at + 8, true),
      method: view.getUint16(at + 10, true),
      compressedSize: view.getUint32(at + 20, true),
      localOffset: view.getUint32(at + 42, true),
      name: new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength)),
    };
    list.push(entry);
    at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  return list;
}

function dataOf(bytes: Uint8Array, entry: Entry): Uint8Array {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const at = entry.localOffset;
  if (at + 30 > bytes.length || view.getUint32(at, true) !== LOCAL_HEADER) throw new ZipFormatError(`bad header of ${entry.name}`);
  const start = at + 30 + view.getUint16(at + 26, true) + view.getUint16(at + 28, true);
  if (entry.compressedSize === 0xffffffff || start + entry.compressedSize > bytes.length)
    throw new ZipFormatError(`bad size of ${entry.name}`);
  return bytes.subarray(start, start + entry.compressedSize);
}

/** Input is fed in steps this small, so one step can unpack to a few megabytes at most. */
const STEP = 4096;

/** Inflates raw deflate data, counting every byte out against the budget. */
async function inflate(data: Uint8Array, budget: InflateBudget): Promise<Uint8Array> {
  const stream = new DecompressionStream("deflate-raw");
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const feeding = (async () => {
    for (let at = 0; at < data.length; at += STEP) {
      await writer.ready;
      await writer.write(data.slice(at, at + STEP));
    }
    await writer.close();
  })();
  feeding.catch(() => undefined);
  const chunks: Uint8Array[] = [];
  let size = 0;
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      budget.spend(value.byteLength);
      chunks.push(value);
      size += value.byteLength;
    }
    await feeding;
  } catch (error) {
    void reader.cancel().catch(() => undefined);
    void writer.abort().catch(() => undefined);
    throw error;
  }
  const out = new Uint8Array(size);
  let offset = 0;
  for (const chunk of chunks) {
    out.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return out;
}

/** The parts whose names `wanted` accepts, unpacked; `budget` bounds their total size. */
export async function readZipParts(
  bytes: Uint8Array,
  wanted: (name: string) => boolean,
  budget: InflateBudget,
): Promise<Map<string, Uint8Array>> {
  const parts = new Map<string, Uint8Array>();
  for (const entry of entries(bytes)) {
    if (!wanted(entry.name) || parts.has(entry.name)) continue;
    if (entry.flags & 1) throw new ZipFormatError(`${entry.name} is encrypted`);
    const data = dataOf(bytes, entry);
    if (entry.method === 0) {
      budget.spend(data.length);
      parts.set(entry.name, data);
    } else if (entry.method === 8) {
      parts.set(entry.name, await inflate(data, budget));
    } else {
      throw new ZipFormatError(`${entry.name} uses compression method ${entry.method}`);
    }
  }
  return parts;
}

let crcTable: Uint32Array | null = null;

function crc32(data: Uint8Array): number {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let crc = 0xffffffff;
  for (let i = 0; i < data.length; i++) crc = crcTable[(crc ^ data[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

/** An archive of `parts`, stored without compression: reading it back costs what it holds. */
export function storedZip(parts: Map<string, Uint8Array>): Uint8Array {
  const encoder = new TextEncoder();
  const records = [...parts].map(([name, data]) => ({ name: encoder.encode(name), data, crc: crc32(data) }));
  let size = 22;
  for (const r of records) size += 30 + r.name.length + r.data.length + 46 + r.name.length;
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  let at = 0;
  const offsets: number[] = [];
  for (const r of records) {
    offsets.push(at);
    view.setUint32(at, LOCAL_HEADER, true);
    view.setUint16(at + 4, 20, true);
    view.setUint32(at + 14, r.crc, true);
    view.setUint32(at + 18, r.data.length, true);
    view.setUint32(at + 22, r.data.length, true);
    view.setUint16(at + 26, r.name.length, true);
    out.set(r.name, at + 30);
    out.set(r.data, at + 30 + r.name.length);
    at += 30 + r.name.length + r.data.length;
  }
  const directory = at;
  records.forEach((r, i) => {
    view.setUint32(at, DIRECTORY_ENTRY, true);
    view.setUint16(at + 4, 20, true);
    view.setUint16(at + 6, 20, true);
    view.setUint32(at + 16, r.crc, true);
    view.setUint32(at + 20, r.data.length, true);
    view.setUint32(at + 24, r.data.length, true);
    view.setUint16(at + 28, r.name.length, true);
    view.setUint32(at + 42, offsets[i], true);
    out.set(r.name, at + 46);
    at += 46 + r.name.length;
  });
  view.setUint32(at, END_OF_DIRECTORY, true);
  view.setUint16(at + 8, records.length, true);
  view.setUint16(at + 10, records.length, true);
  view.setUint32(at + 12, at - directory, true);
  view.setUint32(at + 16, directory, true);
  return out;
}
