// Key forms: public key = standard Base64 of the 32 raw Ed25519 bytes, fingerprint = 64
// lower-case hex digits of its SHA-256, signature = standard Base64 of 64 bytes over the
// statement's UTF-8 bytes.
import { decodeBase64, encodeBase64 } from './base64.js';

const subtle = () => globalThis.crypto.subtle;
const utf8 = (text) => new TextEncoder().encode(text);

export function toHex(bytes) {
  return [...new Uint8Array(bytes)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export async function keyFingerprintHex(rawPublicKey) {
  return toHex(await subtle().digest('SHA-256', rawPublicKey));
}

export function publicKeyText(rawPublicKey) {
  return encodeBase64(new Uint8Array(rawPublicKey));
}

export async function signUtf8(privateKey, text) {
  return encodeBase64(new Uint8Array(await subtle().sign({ name: 'Ed25519' }, privateKey, utf8(text))));
}

// The shared verification rule: key 32 bytes, signature 64 bytes, and when a fingerprint
// is expected the key must hash to it (case aside). Malformed input answers false.
export async function verifyEd25519Base64(expectedFingerprint, message, publicKeyBase64, signatureBase64) {
  try {
    const key = decodeBase64(publicKeyBase64);
    if (!key || key.length !== 32) return false;
    const signature = decodeBase64(signatureBase64);
    if (!signature || signature.length !== 64) return false;
    if (expectedFingerprint && (await keyFingerprintHex(key)) !== String(expectedFingerprint).toLowerCase()) return false;
    const imported = await subtle().importKey('raw', key, { name: 'Ed25519' }, false, ['verify']);
    return await subtle().verify({ name: 'Ed25519' }, imported, signature, utf8(message));
  } catch {
    return false;
  }
}
