// Base64 as the rest of the system writes and reads it: the standard alphabet with padding,
// decoded strictly (no white space, padding only at the end, no stray bits), and the
// URL-safe form without padding of the browser sign-in.
const STANDARD = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const URL_SAFE = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

function reverseTable(alphabet) {
  const table = new Int16Array(128).fill(-1);
  for (let i = 0; i < alphabet.length; i++) table[alphabet.charCodeAt(i)] = i;
  return table;
}
const STANDARD_REVERSE = reverseTable(STANDARD);

function encode(bytes, alphabet, pad) {
  let out = '';
  let i = 0;
  for (; i + 3 <= bytes.length; i += 3) {
    const group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[(group >> 18) & 63] + alphabet[(group >> 12) & 63] + alphabet[(group >> 6) & 63] + alphabet[group & 63];
  }
  const rest = bytes.length - i;
  if (rest === 1) {
    const group = bytes[i] << 16;
    out += alphabet[(group >> 18) & 63] + alphabet[(group >> 12) & 63] + (pad ? '==' : '');
  } else if (rest === 2) {
    const group = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += alphabet[(group >> 18) & 63] + alphabet[(group >> 12) & 63] + alphabet[(group >> 6) & 63] + (pad ? '=' : '');
  }
  return out;
}

export function encodeBase64(bytes) {
  return encode(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), STANDARD, true);
}

export function base64UrlNoPad(bytes) {
  return encode(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), URL_SAFE, false);
}

// The bytes of a standard Base64 text, or null when it is not one.
export function decodeBase64(text) {
  if (typeof text !== 'string' || text.length % 4 !== 0) return null;
  let padding = 0;
  while (padding < 2 && padding < text.length && text[text.length - 1 - padding] === '=') padding++;
  const symbols = text.slice(0, text.length - padding);
  if (padding > 0 && symbols.length % 4 === 0) return null;
  if (symbols.length % 4 === 1) return null;
  const out = new Uint8Array(Math.floor((symbols.length * 3) / 4));
  let buffer = 0;
  let bits = 0;
  let at = 0;
  for (let i = 0; i < symbols.length; i++) {
    const code = symbols.charCodeAt(i);
    const value = code < 128 ? STANDARD_REVERSE[code] : -1;
    if (value < 0) return null;
    buffer = ((buffer << 6) | value) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[at++] = (buffer >> bits) & 0xff;
    }
  }
  if (bits > 0 && (buffer & ((1 << bits) - 1)) !== 0) return null;
  return out.subarray(0, at);
}
