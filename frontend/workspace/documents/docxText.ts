// DOCX body text through mammoth's raw-text reader.

import mammoth from "mammoth";

export async function docxText(bytes: Uint8Array): Promise<string> {
  try {
    const result = await mammoth.extractRawText({
      arrayBuffer: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer,
    });
    return result.value;
  } catch (error) {
    throw new Error("This file is not a readable DOCX document.", { cause: error });
  }
}
