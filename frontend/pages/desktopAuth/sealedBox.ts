// libsodium's sealed box (crypto_box_seal), which the client opens with crypto_box_seal_open:
// an ephemeral X25519 key pair, the nonce BLAKE2b-192(ephemeral public key || recipient's
// public key), and crypto_box (XSalsa20-Poly1305) of the message; the output is the
// ephemeral public key followed by the box. The ephemeral secret key is dropped at once.

import { blake2b } from "@noble/hashes/blake2.js";
import nacl from "tweetnacl";

export function randomBytes(size: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(size));
}

export function base64(bytes: Uint8Array): string {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

export function base64url(bytes: Uint8Array): string {
  return base64(bytes).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** The bytes of URL-safe or standard base64, padded or not; throws on anything else. */
export function fromBase64(text: string): Uint8Array {
  if (!/^[A-Za-z0-9+/_-]*={0,2}$/.test(text)) throw new Error("not base64");
  const standard = text.replace(/-/g, "+").replace(/_/g, "/").replace(/=+$/, "");
  const binary = atob(standard + "=".repeat((4 - (standard.length % 4)) % 4));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

/** Seals `message` to the X25519 public key `recipientKey` (base64); throws when the key is not one. */
export function sealTo(message: Uint8Array, recipientKey: string): Uint8Array {
  const recipient = fromBase64(recipientKey);
  if (recipient.length !== nacl.box.publicKeyLength) throw new Error("not a public key");
  const ephemeral = nacl.box.keyPair();
  const nonceInput = new Uint8Array(2 * nacl.box.publicKeyLength);
  nonceInput.set(ephemeral.publicKey, 0);
  nonceInput.set(recipient, nacl.box.publicKeyLength);
  const nonce = blake2b(nonceInput, { dkLen: nacl.box.nonceLength });
  const boxed = nacl.box(message, nonce, recipient, ephemeral.secretKey);
  ephemeral.secretKey.fill(0);
  const out = new Uint8Array(ephemeral.publicKey.length + boxed.length);
  out.set(ephemeral.publicKey, 0);
  out.set(boxed, ephemeral.publicKey.length);
  return out;
}
