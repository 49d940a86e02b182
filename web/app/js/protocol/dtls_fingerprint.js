// The canonical DTLS fingerprint of an SDP as the viewer reads it: lines end at LF or CR LF
// only, the hash name follows "a=fingerprint:" directly; one "hash DIGEST" entry per
// distinct line (hash lower case, digest upper case), sorted, joined by ",".
const PREFIX = 'a=fingerprint:';

const isSpace = (c) => c === ' ' || c === '\t' || c === '\r' || c === '\n' || c === '\v' || c === '\f';
const isHashChar = (c) => /^[A-Za-z0-9-]$/.test(c);
const isDigestChar = (c) => /^[0-9A-Fa-f:]$/.test(c);
// ASCII only, as the protocol compares; other letters keep their case and their length.
const asciiLower = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());
const asciiUpper = (text) => text.replace(/[a-z]/g, (c) => c.toUpperCase());

function trimmed(line) {
  let start = 0;
  let end = line.length;
  while (start < end && isSpace(line[start])) start++;
  while (end > start && isSpace(line[end - 1])) end--;
  return line.slice(start, end);
}

function entryOf(line) {
  if (line.length <= PREFIX.length || asciiLower(line.slice(0, PREFIX.length)) !== PREFIX) return null;
  const rest = line.slice(PREFIX.length);
  let hashEnd = 0;
  while (hashEnd < rest.length && isHashChar(rest[hashEnd])) hashEnd++;
  let digestStart = hashEnd;
  while (digestStart < rest.length && isSpace(rest[digestStart])) digestStart++;
  if (hashEnd === 0 || digestStart === hashEnd || digestStart === rest.length) return null;
  const digest = rest.slice(digestStart);
  for (const c of digest) {
    if (!isDigestChar(c)) return null;
  }
  return asciiLower(rest.slice(0, hashEnd)) + ' ' + asciiUpper(digest);
}

export function extractCanonicalDtlsFp(sdp) {
  if (typeof sdp !== 'string') return '';
  const entries = new Set();
  for (const rawLine of sdp.split(/\r?\n/)) {
    const line = trimmed(rawLine);
    if (!line) continue;
    const entry = entryOf(line);
    if (entry) entries.add(entry);
  }
  // Entries are ASCII, so code-unit order is the byte order the host sorts by.
  return [...entries].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)).join(',');
}
