// The web session against a scripted relay and peer connection: what it sends, which
// answers and challenges it accepts, and the words it ends with.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';

if (!globalThis.crypto) globalThis.crypto = webcrypto;

const app = new URL('../../web/app/js/', import.meta.url);
const { RemoteSession, sessionTexts } = await import(new URL('session/remote_session.js', app));
const { dtlsAnswerStatement, dtlsOfferStatement } = await import(new URL('protocol/statements.js', app));
const { encodeBase64 } = await import(new URL('protocol/base64.js', app));
const { computeScramV2PinProof } = await import(new URL('protocol/pin_proof.js', app));

const OFFER_FP = 'sha-256 AA:BB';
const ANSWER_FP = 'sha-256 CC:DD';
const offerSdp = `v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=fingerprint:${OFFER_FP}\r\n`;
const answerSdp = `v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=fingerprint:${ANSWER_FP}\r\n`;

const hostKeys = await crypto.subtle.generateKey({ name: 'Ed25519' }, true, ['sign', 'verify']);
const hostPublicKey = encodeBase64(new Uint8Array(await crypto.subtle.exportKey('raw', hostKeys.publicKey)));
const strangerKeys = await crypto.subtle.generateKey({ name: 'Ed25519' }, true, ['sign', 'verify']);
const sign = async (keys, text) =>
  encodeBase64(new Uint8Array(await crypto.subtle.sign({ name: 'Ed25519' }, keys.privateKey, new TextEncoder().encode(text))));

class FakeChannel {
  constructor() { this.readyState = 'open'; this.sent = []; this.bufferedAmount = 0; }
  send(text) { this.sent.push(JSON.parse(text)); }
  close() { this.readyState = 'closed'; }
}

class FakePeerConnection {
  constructor(config) { this.config = config; this.remoteDescription = null; this.candidates = []; this.channel = new FakeChannel(); }
  addTransceiver(kind, init) { this.transceiver = { kind, init }; }
  createDataChannel(label, init) { this.channelLabel = label; this.channelInit = init; return this.channel; }
  async createOffer() { return { type: 'offer', sdp: offerSdp }; }
  async setLocalDescription(description) { this.localDescription = description; }
  async setRemoteDescription(description) { this.remoteDescription = description; }
  async addIceCandidate(candidate) { this.candidates.push(candidate); }
  async getStats() { return new Map(); }
  close() { this.closed = true; }
}

class FakeClient extends EventTarget {
  constructor() {
    super();
    this.viewerDeviceId = 'viewer_1';
    this.sent = [];
    this.identity = { signUtf8: async (text) => `signed(${text})` };
  }
  sendSignaling(message) { this.sent.push(message); }
  deliver(message) { this.dispatchEvent(new CustomEvent('signaling', { detail: message })); }
}

class TestSession extends RemoteSession {
  createPeerConnection(config) {
    this.pc = new FakePeerConnection(config);
    return this.pc;
  }
  showToast(text) { (this.toasts ??= []).push(text); }
}

const settle = async () => { for (let i = 0; i < 20; i++) await new Promise((resolve) => setImmediate(resolve)); };
// Waits (up to 10 s) for a condition that WebCrypto's work brings about.
async function eventually(condition) {
  const deadline = Date.now() + 10000;
  while (!condition() && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 5));
  return condition();
}

const host = (overrides = {}) => ({ deviceId: 'host_9', deviceName: '테스트 호스트', platform: 'linux', publicKey: hostPublicKey,
                                     keyFingerprint: '', ...overrides });

async function started({ approval = { grantId: 'grant_1', grantToken: 'token_1' }, hostEntry = host() } = {}) {
  const client = new FakeClient();
  const left = [];
  const session = new TestSession(client, hostEntry, approval, (message) => left.push(message), { viewerIsMac: false });
  session.start();
  await settle();
  return { client, session, left, end: () => session.shown && session.hangupAndPop() };
}

async function answered(context, { signer = hostKeys, sdp = answerSdp, extra = {} } = {}) {
  const { client, session } = context;
  const statement = dtlsAnswerStatement(session.sessionId, 'host_9', 'viewer_1', OFFER_FP, ANSWER_FP);
  client.deliver({ type: 'rtc_answer', sessionId: session.sessionId, fromHostId: 'host_9',
                   sdp: { type: 'answer', sdp }, dtlsSignature: await sign(signer, statement), ...extra });
  await eventually(() => session.connectStep >= 2 || !session.shown);
  await settle();
}

test('the offer is signed over the session, grant, both devices and the offer fingerprint', async () => {
  const context = await started();
  const [offer] = context.client.sent;
  assert.equal(offer.type, 'rtc_offer');
  assert.equal(offer.targetHostId, 'host_9');
  assert.equal(offer.grantToken, 'token_1');
  assert.equal(offer.sessionId, 'grant_1');
  assert.equal(offer.dtlsSignature, `signed(${dtlsOfferStatement('grant_1', 'grant_1', 'host_9', 'viewer_1', OFFER_FP)})`);
  assert.deepEqual(offer.sdp, { type: 'offer', sdp: offerSdp });
  assert.equal(context.session.pc.channelLabel, 'control');
  assert.deepEqual(context.session.pc.channelInit, { ordered: true, protocol: 'sctp' });
  assert.equal(context.session.pc.transceiver.init.direction, 'recvonly');
  context.end();

  const bare = await started({ approval: {} });
  const [second] = bare.client.sent;
  assert.match(second.sessionId, /^sess_\d+$/);
  assert.equal(second.grantToken, null);
  assert.deepEqual(bare.session.pc.config.iceServers, [], 'no STUN server outside this machine by default');
  assert.equal(second.dtlsSignature,
               `signed(${dtlsOfferStatement(second.sessionId, second.sessionId, 'host_9', 'viewer_1', OFFER_FP)})`);
  bare.end();
});

test('answers are checked before they are applied', async () => {
  const cases = [
    { name: 'signed by the host', options: {}, left: null },
    { name: 'signed by another key', options: { signer: strangerKeys }, left: sessionTexts.answerSignatureRejected },
    { name: 'SDP other than the signed one', options: { sdp: answerSdp.replace('CC:DD', 'CC:DE') },
      left: sessionTexts.answerSignatureRejected },
    { name: 'hostDtlsFp contradicting the SDP', options: { extra: { hostDtlsFp: 'sha-256 00:00' } },
      left: sessionTexts.answerFingerprintRejected },
    { name: 'no fingerprint in the SDP', options: { sdp: 'v=0\r\n' }, left: sessionTexts.answerFingerprintRejected },
  ];
  for (const c of cases) {
    const context = await started();
    await answered(context, c.options);
    if (c.left === null) {
      assert.equal(context.session.connectStep, 2, c.name);
      assert.equal(context.session.hostDtlsFp, ANSWER_FP, c.name);
      assert.equal(context.session.pc.remoteDescription.sdp, answerSdp, c.name);
    } else {
      assert.deepEqual(context.left, [c.left], c.name);
      assert.equal(context.session.pc.remoteDescription, null, `${c.name}: applied before the check`);
      assert.equal(context.client.sent.at(-1).type, 'rtc_hangup', c.name);
      assert.equal(context.client.sent.at(-1).reason, c.left, c.name);
    }
    context.end();
  }
});

test('an answer for another session or from another device is ignored', async () => {
  const context = await started();
  context.client.deliver({ type: 'rtc_answer', sessionId: 'other', fromHostId: 'host_9', sdp: { sdp: answerSdp } });
  context.client.deliver({ type: 'rtc_answer', sessionId: context.session.sessionId, fromHostId: 'host_x', sdp: { sdp: answerSdp } });
  await settle();
  assert.equal(context.session.connectStep, 1);
  assert.equal(context.session.shown, true);
  context.end();
});

test('the approval\'s host key stands in for an entry without one', async () => {
  const context = await started({ approval: { grantId: 'g', host: { publicKey: hostPublicKey } }, hostEntry: host({ publicKey: '' }) });
  await answered(context);
  assert.equal(context.session.connectStep, 2);
  context.end();
});

test('candidates wait for the answer, and overlong ones are dropped', async () => {
  const context = await started();
  const deliver = (candidate) => context.client.deliver({ type: 'rtc_ice', sessionId: context.session.sessionId,
                                                          fromDeviceId: 'host_9', candidate: { candidate, sdpMid: '0' } });
  deliver('c'.repeat(4096));
  deliver('c'.repeat(4097));
  await answered(context);
  assert.deepEqual(context.session.pc.candidates.map((c) => c.candidate.length), [4096]);
  assert.equal(context.session.pc.candidates[0].sdpMLineIndex, 0);
  context.end();
});

async function atPin(challenge = {}) {
  const context = await started();
  await answered(context);
  context.session.handleControlChannelMessage({ type: 'pin_challenge', salt: encodeBase64(new Uint8Array(16)), nonce: 'n1',
                                                iterations: 100000, ...challenge });
  return context;
}

test('the PIN challenge must bind this session and both fingerprints', async () => {
  const cases = [
    [{ viewerDtlsFp: 'sha-256 00:00' }, sessionTexts.bindingFailed],
    [{ hostDtlsFp: 'sha-256 00:00' }, sessionTexts.bindingFailed],
    [{ sessionId: 'other' }, sessionTexts.bindingFailed],
    [{ sessionId: 'grant_1', viewerDtlsFp: OFFER_FP, hostDtlsFp: ANSWER_FP }, null],
    [{}, null],
  ];
  for (const [challenge, expected] of cases) {
    const context = await atPin(challenge);
    if (expected) {
      assert.deepEqual(context.left, [expected], JSON.stringify(challenge));
    } else {
      assert.equal(context.session.pinOverlayVisible, true, JSON.stringify(challenge));
      assert.equal(context.session.connectStep, 3);
    }
    context.end();
  }
  // Before the answer was verified there is nothing to bind to.
  const early = await started();
  early.session.handleControlChannelMessage({ type: 'pin_challenge', nonce: 'n' });
  assert.deepEqual(early.left, [sessionTexts.bindingFailed]);
});

test('six digits send the proof the host computes; bad parameters end the session', async () => {
  const context = await atPin();
  for (const digit of '4829137') context.session.onPinDigit(Number(digit));
  await eventually(() => context.session.pc.channel.sent.some((m) => m.type === 'pin_response'));
  await settle();
  const responses = context.session.pc.channel.sent.filter((m) => m.type === 'pin_response');
  assert.equal(responses.length, 1, 'a seventh digit changes nothing');
  const expected = await computeScramV2PinProof(ANSWER_FP, 100000, 'n1', encodeBase64(new Uint8Array(16)), 'grant_1',
                                                '482913', OFFER_FP);
  assert.deepEqual(responses[0], { type: 'pin_response', scheme: 'scram_v2', proof: expected, desktopViewer: true });
  context.end();

  for (const challenge of [{ iterations: 99999 }, { iterations: 600001 }, { nonce: undefined }]) {
    const refused = await atPin(challenge);
    for (const digit of '123456') refused.session.onPinDigit(Number(digit));
    await eventually(() => refused.left.length > 0);
    assert.deepEqual(refused.left, [sessionTexts.pinParametersRefused], JSON.stringify(challenge));
  }
});

test('PIN failures: tries left, no tries left, lock-out', async () => {
  const context = await atPin();
  context.session.handleControlChannelMessage({ type: 'pin_failed', attemptsRemaining: 3, nonce: 'n2' });
  assert.equal(context.session.attemptsRemaining, 3);
  assert.equal(context.session.pendingChallenge.nonce, 'n2', 'the next proof answers the new nonce');
  assert.equal(context.session.shown, true);
  context.session.handleControlChannelMessage({ type: 'pin_failed', attemptsRemaining: 0 });
  assert.deepEqual(context.left, [sessionTexts.pinAttemptsExhausted]);

  const locked = await atPin();
  locked.session.handleControlChannelMessage({ type: 'pin_failed', attemptsRemaining: 2, lockedRemainingSec: 30 });
  // The host is told and the connection ends, but the pad stays and counts the lock-out down.
  assert.deepEqual(locked.left, []);
  assert.equal(locked.client.sent.at(-1).type, 'rtc_hangup');
  assert.equal(locked.client.sent.at(-1).reason, '보안 PIN 불일치 누적으로 30초 동안 잠금되었습니다.');
  assert.equal(locked.session.pc.closed, true);
  assert.equal(locked.session.pinLockoutRemainingSec, 30);
  locked.session.onPinDigit(1);
  assert.equal(locked.session.pinDigits, '', 'a digit was taken during the lock-out');
  locked.session.pinLockoutEndsMs = Date.now() - 1;
  locked.session.onTick();
  assert.deepEqual(locked.left, [sessionTexts.pinLockoutOver]);
  assert.equal(locked.client.sent.filter((m) => m.type === 'rtc_hangup').length, 1, 'the host was told twice');
});

test('every end of the session says why', async () => {
  const cases = [
    [{ type: 'rtc_hangup', reason: 'host_busy' }, sessionTexts.hostBusy],
    [{ type: 'rtc_hangup', reason: 'host_exit', fromDeviceId: 'host_9' }, sessionTexts.hostHungUp],
    [{ type: 'host_offline' }, sessionTexts.hostOffline],
    [{ type: 'host_offline', error: '꺼져 있습니다' }, '꺼져 있습니다'],
    [{ type: 'error' }, sessionTexts.relayError],
    [{ type: 'presence_update', onlineDeviceIds: ['someone'] }, sessionTexts.hostOffline],
  ];
  for (const [message, expected] of cases) {
    const context = await started();
    context.client.deliver({ sessionId: context.session.sessionId, ...message });
    assert.deepEqual(context.left, [expected], JSON.stringify(message));
  }
  const others = await started();
  others.client.deliver({ type: 'rtc_hangup', sessionId: others.session.sessionId, fromDeviceId: 'host_x' });
  others.client.deliver({ type: 'rtc_hangup', sessionId: 'other' });
  others.client.deliver({ type: 'presence_update', onlineDeviceIds: ['host_9'] });
  assert.equal(others.session.shown, true, 'a hang-up of another device or session ended this one');
  others.end();

  const control = [
    [{ type: 'session_expired' }, sessionTexts.sessionExpired],
    [{ type: 'session_expired', reason: '시간 끝' }, '시간 끝'],
    [{ type: 'pin_not_configured' }, sessionTexts.pinNotConfigured],
  ];
  for (const [message, expected] of control) {
    const context = await atPin();
    context.session.handleControlChannelMessage(message);
    assert.deepEqual(context.left, [expected], JSON.stringify(message));
  }
  const expired = await started({ approval: { grantId: 'g', expiresAt: '2000-01-01T00:00:00Z' } });
  expired.session.onTick();
  assert.deepEqual(expired.left, [sessionTexts.ticketUsedUp]);
});

test('unlocking applies the quality profile; the clipboard never echoes', async () => {
  const context = await atPin();
  context.session.handleControlChannelMessage({ type: 'pin_ok', logicalWidth: 1280, logicalHeight: 720, isKorean: true });
  const sent = context.session.pc.channel.sent;
  assert.deepEqual(sent.find((m) => m.type === 'set_quality'),
                   { type: 'set_quality', fps: 60, maxBitrateKbps: 18000, maxSide: 2560, showsCursor: false });
  assert.equal(context.session.unlocked, true);
  assert.equal(context.session.remoteAspect(), 1280 / 720);
  context.session.chooseControlMenuEntry('toggle_remote_cursor');
  assert.equal(sent.at(-1).showsCursor, true);
  context.session.applyQualityProfile('eco_30');
  assert.deepEqual(sent.at(-1), { type: 'set_quality', fps: 30, maxBitrateKbps: 4000, maxSide: 1440, showsCursor: true });

  let local = '';
  Object.defineProperty(context.session, 'clipboard', { value: { readText: async () => local, writeText: async (t) => { local = t; } } });
  await context.session.applyRemoteClipboard('호스트의 글');
  assert.equal(local, '호스트의 글');
  const before = sent.length;
  await context.session.pollClipboard();
  assert.equal(sent.length, before, 'the host\'s text went back to it');
  local = '뷰어의 글';
  await context.session.pollClipboard();
  assert.deepEqual(sent.at(-1), { type: 'clipboard_set', text: '뷰어의 글' });
  context.session.chooseControlMenuEntry('toggle_clipboard');
  await context.session.applyRemoteClipboard('꺼진 뒤');
  assert.equal(local, '뷰어의 글', 'sync switched off still wrote');
  context.end();
});

test('remote shortcuts, the input-language switch and the control ping', async () => {
  const context = await atPin();
  const { session } = context;
  session.handleControlChannelMessage({ type: 'pin_ok', isKorean: false });
  const sent = session.pc.channel.sent;
  session.chooseControlMenuEntry('spotlight');
  session.chooseControlMenuEntry('app_switch');
  session.chooseControlMenuEntry('task_manager');
  assert.deepEqual(sent.slice(-3), [{ type: 'macro', name: 'win_start' }, { type: 'macro', name: 'app_switch' },
                                    { type: 'macro', name: 'task_manager' }]);
  session.toggleRemoteIme();
  assert.deepEqual(sent.at(-1), { type: 'toggle_ime' });
  assert.equal(session.remoteImeKorean, true, 'a Linux host is shown switched at once');
  session.handleControlChannelMessage({ type: 'ime_state', isKorean: false });
  assert.equal(session.remoteImeKorean, false, 'the host\'s report wins');

  // Pings carry the time; a pong gives the round trip; three unanswered ones end the session.
  session.sendControlPing();
  const ping = sent.at(-1);
  assert.equal(ping.type, 'ping');
  session.handleControlChannelMessage({ type: 'pong', ts: ping.ts });
  assert.ok(session.latencyMs >= 1);
  session.handleControlChannelMessage({ type: 'pong', ts: Date.now() + 60000 });
  assert.equal(session.latencyMs, 1, 'a pong from the future counts as 1 ms');
  for (let i = 0; i < 3; i++) session.sendControlPing();
  assert.equal(session.shown, true);
  session.sendControlPing();
  assert.deepEqual(context.left, [sessionTexts.hostNotAnswering]);
});
