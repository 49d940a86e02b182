// This browser's device identity: an Ed25519 key pair made by WebCrypto with the private
// key non-extractable (no script, ours included, can read it out), kept in IndexedDB.
import { kvDelete, kvGet, kvPut } from './idb.js';
import { keyFingerprintHex, publicKeyText, signUtf8 } from '../protocol/key_forms.js';

const IDENTITY_KEY = 'halvern_pr_ed25519_keypair';

export class ViewerCryptoIdentity {
  constructor(keyPair, rawPublicKey, fingerprint) {
    this.keyPair = keyPair;
    this.rawPublicKey = rawPublicKey;
    this.fingerprint = fingerprint;
    this.publicKeyBase64 = publicKeyText(rawPublicKey);
  }

  static async loadOrCreate() {
    let keyPair = await kvGet(IDENTITY_KEY);
    if (!keyPair || !keyPair.privateKey || !keyPair.publicKey) {
      keyPair = await crypto.subtle.generateKey({ name: 'Ed25519' }, false, ['sign', 'verify']);
      await kvPut(IDENTITY_KEY, keyPair);
    }
    const raw = new Uint8Array(await crypto.subtle.exportKey('raw', keyPair.publicKey));
    return new ViewerCryptoIdentity(keyPair, raw, await keyFingerprintHex(raw));
  }

  fingerprintHex() {
    return this.fingerprint;
  }

  signUtf8(text) {
    return signUtf8(this.keyPair.privateKey, text);
  }

  static async wipe() {
    await kvDelete(IDENTITY_KEY);
  }
}

// Whether this browser can make the key at all (Ed25519 in WebCrypto, IndexedDB).
export async function browserSupportsIdentity() {
  try {
    if (!globalThis.crypto?.subtle || !globalThis.indexedDB) return false;
    await crypto.subtle.generateKey({ name: 'Ed25519' }, false, ['sign', 'verify']);
    return true;
  } catch {
    return false;
  }
}
