// The PIN proof (SCRAM v2): salted key = PBKDF2-HMAC-SHA-256(PIN, salt, iterations, 32 bytes),
// stored key = SHA-256(salted key), proof = salted key XOR HMAC-SHA-256(stored key, proof
// message). The PIN never leaves the browser; only the proof does.
import { decodeBase64, encodeBase64 } from './base64.js';
import { pinProofMessage } from './statements.js';
import { trimUnicodeWhitespace } from './unicode_text.js';

export const MIN_PIN_ITERATIONS = 100000;
export const MAX_PIN_ITERATIONS = 600000;
export const DEFAULT_PIN_ITERATIONS = 120000;

export class PinProofError extends Error {}

const subtle = () => globalThis.crypto.subtle;
const utf8 = (text) => new TextEncoder().encode(text);

export async function computeScramV2PinProof(hostDtlsFp, iterations, challengeNonce, saltBase64, sessionId, pin, viewerDtlsFp) {
  if (!(iterations >= MIN_PIN_ITERATIONS && iterations <= MAX_PIN_ITERATIONS)) {
    throw new PinProofError(
      `Unsafe PBKDF2 iteration count (${iterations}); must be within [${MIN_PIN_ITERATIONS}, ${MAX_PIN_ITERATIONS}].`);
  }
  if (!sessionId || !viewerDtlsFp || !hostDtlsFp || !challengeNonce) {
    throw new PinProofError('Channel-binding parameters must not be empty.');
  }
  const salt = decodeBase64(saltBase64);
  if (!salt) throw new PinProofError('Invalid Base64 salt');
  const pinKey = await subtle().importKey('raw', utf8(trimUnicodeWhitespace(pin)), 'PBKDF2', false, ['deriveBits']);
  const salted = new Uint8Array(
    await subtle().deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations }, pinKey, 256));
  const storedKey = await subtle().digest('SHA-256', salted);
  const macKey = await subtle().importKey('raw', storedKey, { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
  const message = pinProofMessage(sessionId, viewerDtlsFp, hostDtlsFp, challengeNonce);
  const signature = new Uint8Array(await subtle().sign('HMAC', macKey, utf8(message)));
  const proof = salted.map((byte, i) => byte ^ signature[i]);
  salted.fill(0);
  return encodeBase64(proof);
}
