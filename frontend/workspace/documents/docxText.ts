// DOCX body text through mammoth's raw-text reader. Mammoth would unpack whatever the
// archive holds, so it gets a copy that holds only the XML parts, unpacked here under a
// budget and stored uncompressed.

import mammoth from "mammoth";
import { DOCX_UNPACK_LIMIT, InflateBudget, TooMuchDataError } from "./inflateBudget";
import { readZipParts, storedZip } from "./zipParts";

/** The parts text is read from: the document, its relations, styles, numbering, notes. */
const isXmlPart = (name: string) => /\.(xml|rels)$/i.test(name);

export async function docxText(bytes: Uint8Array, limit = DOCX_UNPACK_LIMIT): Promise<string> {
  let archive: Uint8Array;
  try {
    archive = storedZip(await readZipParts(bytes, isXmlPart, new InflateBudget(limit)));
  } catch (error) {
    if (error instanceof TooMuchDataError) throw error;
    throw new Error("This file is not a readable DOCX document.", { cause: error });
  }
  try {
    // Mammoth's browser build reads `arrayBuffer`, its Node build (unit tests) `buffer`.
    const input = { arrayBuffer: archive.buffer as ArrayBuffer, buffer: archive };
    const result = await mammoth.extractRawText(input as Parameters<typeof mammoth.extractRawText>[0]);
    return result.value;
  } catch (error) {
    throw new Error("This file is not a readable DOCX document.", { cause: error });
  }
}
