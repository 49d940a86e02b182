// The web viewer's protocol modules against the shared C++ implementation: the vectors are
// what web_protocol_vectors (built from common/protocol) prints for fixed inputs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { webcrypto } from 'node:crypto';

if (!globalThis.crypto) globalThis.crypto = webcrypto;

const app = new URL('../../web/app/js/', import.meta.url);
const { decodeBase64, encodeBase64, base64UrlNoPad } = await import(new URL('protocol/base64.js', app));
const statements = await import(new URL('protocol/statements.js', app));
const { extractCanonicalDtlsFp } = await import(new URL('protocol/dtls_fingerprint.js', app));
const keyForms = await import(new URL('protocol/key_forms.js', app));
const { computeScramV2PinProof } = await import(new URL('protocol/pin_proof.js', app));
const { trimUnicodeWhitespace } = await import(new URL('protocol/unicode_text.js', app));
const { MAC_KEY_CODES, macKeyCodeFor } = await import(new URL('keymap.js', app));

const vectorsExe = process.env.QUORVEX_WEB_VECTORS_EXE;
assert.ok(vectorsExe, 'QUORVEX_WEB_VECTORS_EXE names the vectors program');
const vectors = JSON.parse(execFileSync(vectorsExe, { encoding: 'utf8', maxBuffer: 16 << 20 }));

const fromHex = (hex) => Uint8Array.from(hex.match(/../g) ?? [], (h) => parseInt(h, 16));

test('labels are the shared ones byte for byte', () => {
  assert.equal(statements.REGISTRATION_LABEL, vectors.labels.registration);
  assert.equal(statements.WS_AUTH_LABEL, vectors.labels.wsAuth);
  assert.equal(statements.DTLS_OFFER_LABEL, vectors.labels.dtlsOffer);
  assert.equal(statements.DTLS_ANSWER_LABEL, vectors.labels.dtlsAnswer);
  assert.equal(statements.PIN_PROOF_LABEL, vectors.labels.pinProof);
});

test('statements read as the host and relay build them', () => {
  const builders = {
    registration: statements.registrationStatement,
    wsAuth: statements.wsAuthStatement,
    dtlsOffer: statements.dtlsOfferStatement,
    dtlsAnswer: statements.dtlsAnswerStatement,
    pinProof: statements.pinProofMessage,
  };
  for (const { kind, args, text } of vectors.statements) {
    assert.equal(builders[kind](...args), text, `${kind} of ${JSON.stringify(args)}`);
  }
});

test('canonical DTLS fingerprints match the viewer reading of each SDP', () => {
  for (const { sdp, canonical } of vectors.fingerprints) {
    assert.equal(extractCanonicalDtlsFp(sdp), canonical, JSON.stringify(sdp));
  }
});

test('Base64 decodes strictly and encodes in both alphabets', () => {
  for (const { text, valid, hex } of vectors.base64.decode) {
    const decoded = decodeBase64(text);
    assert.equal(decoded !== null, valid, `validity of ${JSON.stringify(text)}`);
    if (valid) assert.equal(keyForms.toHex(decoded), hex, text);
  }
  for (const { hex, standard, url } of vectors.base64.encode) {
    assert.equal(encodeBase64(fromHex(hex)), standard);
    assert.equal(base64UrlNoPad(fromHex(hex)), url);
  }
  assert.equal(base64UrlNoPad(new Uint8Array(32)).length, 43);
});

test('key forms, signatures and their verification agree with the C++ identity', async () => {
  const { seedHex, publicKey, fingerprint, message, signature, verifies } = vectors.keys;
  assert.ok(verifies);
  // A PKCS #8 wrapping of the raw seed, so WebCrypto signs with the very same key.
  const pkcs8 = new Uint8Array([...fromHex('302e020100300506032b657004220420'), ...fromHex(seedHex)]);
  const privateKey = await crypto.subtle.importKey('pkcs8', pkcs8, { name: 'Ed25519' }, true, ['sign']);
  const jwk = await crypto.subtle.exportKey('jwk', privateKey);
  const raw = Buffer.from(jwk.x, 'base64url');
  assert.equal(keyForms.publicKeyText(raw), publicKey);
  assert.equal(await keyForms.keyFingerprintHex(raw), fingerprint);
  assert.equal(await keyForms.signUtf8(privateKey, message), signature, 'Ed25519 is deterministic');

  const cases = [
    [fingerprint, message, publicKey, signature, true],
    ['', message, publicKey, signature, true],
    [fingerprint.toUpperCase(), message, publicKey, signature, true],
    ['0'.repeat(64), message, publicKey, signature, false],
    [fingerprint, message + ' ', publicKey, signature, false],
    [fingerprint, message, publicKey, 'not base64!', false],
    [fingerprint, message, publicKey, signature.slice(0, 84), false],
    [fingerprint, message, 'AAAA', signature, false],
    [fingerprint, message, publicKey, encodeBase64(new Uint8Array(64)), false],
  ];
  for (const [expected, text, key, sig, answer] of cases) {
    assert.equal(await keyForms.verifyEd25519Base64(expected, text, key, sig), answer, `${expected} ${sig}`);
  }
});

test('PIN proofs equal the host-side computation, refusals say the same', async () => {
  for (const c of vectors.pinProofs) {
    const run = () => computeScramV2PinProof(c.host, c.iterations, c.nonce, c.salt, c.sessionId, c.pin, c.viewer);
    if (c.proof) {
      assert.equal(await run(), c.proof, JSON.stringify(c));
    } else {
      await assert.rejects(run, (error) => error.message === c.error, JSON.stringify(c));
    }
  }
});

test('PIN text is trimmed of Unicode white space exactly as the host trims it', () => {
  for (const { text, trimmed } of vectors.trims) {
    assert.equal(trimUnicodeWhitespace(text), trimmed, JSON.stringify(text));
  }
});

test('key codes are the shared key map', () => {
  assert.equal(Object.keys(MAC_KEY_CODES).length, vectors.keymap.size);
  for (const [code, keyCode] of Object.entries(vectors.keymap.codes)) {
    assert.equal(macKeyCodeFor(code), keyCode, code);
  }
  assert.equal(macKeyCodeFor('toString'), null);
});
