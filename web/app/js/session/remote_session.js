// One remote session with one host, as the desktop viewer runs it: the signed offer, the
// host's signed answer checked before it is applied, the PIN proof, then the picture, input,
// clipboard and files over the "control" channel. State and actions only: the session screen
// (screens/session.js) draws it and overrides the hooks at the end; without it (the tests)
// they do nothing.
import { extractCanonicalDtlsFp } from '../protocol/dtls_fingerprint.js';
import { dtlsAnswerStatement, dtlsOfferStatement } from '../protocol/statements.js';
import { verifyEd25519Base64 } from '../protocol/key_forms.js';
import { computeScramV2PinProof, DEFAULT_PIN_ITERATIONS, MAX_PIN_ITERATIONS, MIN_PIN_ITERATIONS } from '../protocol/pin_proof.js';
import { RemoteInputMapper } from './input_mapper.js';
import { FileTransferSender } from './file_sender.js';
import {
  BUILT_IN_DISPLAY_PRESETS, QUALITY_PROFILES, browserIsMac, qualityProfileFor, sessionPlatformRules,
} from './session_rules.js';

export const sessionTexts = Object.freeze({
  booting: '원격 컴퓨터를 깨우고 연결을 준비하고 있어요...',
  answerVerified: '가장 빠른 직접 연결 통로를 찾고 있어요...',
  iceConnected: '안전하게 연결되었습니다 · 비밀번호를 입력해 주세요',
  awaitingPin: '기기 전용 6자리 보안 PIN 검증 대기',
  connected: '연결됨',
  noLocalFingerprint: '보안 인증서 지문 생성에 실패했습니다.',
  answerFingerprintRejected: '호스트 보안 인증서 지문 검증에 실패하여 연결을 차단했습니다.',
  answerSignatureRejected: '호스트 공개키 서명 검증에 실패하여 연결을 차단했습니다.',
  iceFailed: '현재 네트워크 보안 설정으로 직접 연결이 제한되었습니다. 다른 Wi-Fi나 핫스팟에서 다시 시도해 주세요.',
  hostOffline: '대상 PC가 오프라인입니다.',
  hostNotAnswering: '대상 PC가 응답하지 않아 연결을 종료했습니다.',
  networkLost: '네트워크 연결이 끊어져 세션을 종료했습니다.',
  hostBusy: '대상 컴퓨터가 이미 다른 기기와 원격 연결 중입니다.',
  hostHungUp: '대상 PC에서 연결을 종료했습니다.',
  relayError: '시그널링 보안 검증 오류가 발생했습니다.',
  bindingFailed: '보안 채널 바인딩 검증에 실패했습니다.',
  pinParametersRefused: '비정상적인 PIN 검증 파라미터를 차단했습니다.',
  pinLockoutOver: 'PIN 잠금이 풀렸습니다. 다시 접속할 수 있습니다.',
  pinAttemptsExhausted: '보안 PIN 5회 불일치로 연결이 자동 차단되었습니다.',
  pinNotConfigured: '대상 PC에 6자리 보안 PIN이 아직 설정되지 않았습니다.',
  sessionExpired: '이용 시간이 만료되었습니다.',
  ticketUsedUp: '세션 티켓 이용 시간이 종료되었습니다.',
  accessibilityGranted: '✅ 원격 Mac 손쉬운 사용 권한이 활성화되어 마우스·키보드 제어가 시작됩니다!',
  presetFailed: '해상도 프리셋 변경 실패',
  noKoreanInputSource: '⚠️ 원격 PC에 한국어 입력기가 없어 한/영을 전환할 수 없습니다. 원격 PC에서 한국어 입력기를 추가해 주세요.',
  channelNotOpen: '⚠️ 아직 연결 통로가 열리지 않았습니다. 잠시 후 다시 시도해 주세요.',
});

const ICE_CONNECT_TIMEOUT_MS = 25000;
const NETWORK_LOSS_GRACE_MS = 6000;
const CONTROL_PING_MS = 2000;
const UNANSWERED_PING_LIMIT = 3;
const CLIPBOARD_POLL_MS = 650;
const MAX_CLIPBOARD_TEXT = 1048576;
const MAX_CONTROL_MESSAGE_BYTES = 65536;
const CONTROL_TEXT_LIMIT = 3145728;
const CANDIDATE_TEXT_LIMIT = 4096;

export const text = (value) => (typeof value === 'string' ? value : null);
const textOr = (value, fallback) => (typeof value === 'string' && value ? value : fallback);
export const integer = (value) => (typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : null);

export class RemoteSession {
  constructor(client, host, approval, onLeft, { viewerIsMac = browserIsMac() } = {}) {
    this.client = client;
    this.host = host;
    this.approval = approval ?? {};
    this.onLeft = onLeft;
    this.shown = true;
    this.hungUp = false;
    this.sessionId = '';
    this.connectStep = 1;
    this.statusText = sessionTexts.booting;
    this.pinOverlayVisible = false;
    this.unlocked = false;
    this.localDtlsFp = '';
    this.hostDtlsFp = '';
    this.pendingChallenge = null;
    this.pinDigits = '';
    this.proofInFlight = false;
    this.attemptsRemaining = 5;
    this.latencyMs = null;
    this.unansweredPings = 0;
    this.remoteImeKorean = false;
    this.hostAccessibilityGranted = true;
    this.remoteWidth = 1920;
    this.remoteHeight = 1080;
    this.hostReportedGeometry = false;
    this.activePresetId = 'native';
    this.displayPresets = BUILT_IN_DISPLAY_PRESETS;
    this.qualityProfileId = QUALITY_PROFILES[0].id;
    this.showsRemoteCursor = false;
    this.cmdSpaceTogglesKorean = true;
    this.clipboardSyncEnabled = true;
    this.lastClipboardText = '';
    this.unsendableClipboardText = null;
    this.pendingRemoteClipboard = null;
    this.textBarVisible = false;
    this.isFullScreen = false;
    this.toolbarRevealed = false;
    this.pointerOverVideo = true;
    this.dragHovering = false;
    this.iceEverConnected = false;
    this.receiveBitrateBps = null;
    this.lastBytesReceived = null;
    this.timers = {};
    this.viewerIsMac = viewerIsMac;
    this.rules = sessionPlatformRules(host.platform, viewerIsMac);
    this.mapMacCmdToWinCtrl = this.rules.offersCmdToCtrlMapping;
    this.input = new RemoteInputMapper((message) => this.sendControl(message), () => this.remoteAspect());
    this.files = new FileTransferSender(() => this.channel, () => this.render(), (message) => this.showToast(message));
    // Figures for the benchmark: when the approval came, when the first picture was shown.
    this.metrics = { approvedAtMs: performance.now(), firstFrameAtMs: null, framesShown: 0 };
  }

  // ---- life ----

  start() {
    const now = Date.now();
    this.sessionId = text(this.approval.grantId) || `sess_${now}`;
    const duration = Number(this.approval.durationSec);
    this.remainingSec = Number.isFinite(duration) ? Math.trunc(duration) : 3600;
    const expires = text(this.approval.expiresAt) ? Date.parse(this.approval.expiresAt) : NaN;
    this.expiresAtMs = Number.isFinite(expires) ? expires : null;
    this.signalingListener = (event) => this.handleSignalingMessage(event.detail);
    this.client.addEventListener('signaling', this.signalingListener);
    this.timers.tick = setInterval(() => this.onTick(), 1000);
    this.timers.iceConnect = setTimeout(() => this.hangupAndPop(sessionTexts.iceFailed), ICE_CONNECT_TIMEOUT_MS);
    this.render();
    this.bootWebRtcSession().catch((error) => {
      console.warn('session offer failed', error);
      this.hangupAndPop(sessionTexts.noLocalFingerprint);
    });
  }

  async bootWebRtcSession() {
    const iceServers = Array.isArray(this.approval.iceServers)
      ? this.approval.iceServers.filter((s) => s && typeof s === 'object').map((s) => {
        const entry = { urls: s.urls };
        if (typeof s.username === 'string') entry.username = s.username;
        if (typeof s.credential === 'string') entry.credential = s.credential;
        return entry;
      }).filter((s) => typeof s.urls === 'string' || Array.isArray(s.urls))
      : [];
    const pc = this.createPeerConnection({ iceServers, bundlePolicy: 'max-bundle' });
    this.pc = pc;
    pc.addTransceiver('video', { direction: 'recvonly' });
    pc.ontrack = (event) => {
      if (!this.shown) return;
      this.showStream(event.streams[0] ?? new MediaStream([event.track]));
    };
    pc.onicecandidate = (event) => {
      if (!this.shown || !event.candidate || !event.candidate.candidate) return;
      this.client.sendSignaling({
        type: 'rtc_ice', targetDeviceId: this.host.deviceId, sessionId: this.sessionId,
        candidate: { candidate: event.candidate.candidate, sdpMid: event.candidate.sdpMid ?? null,
                     sdpMLineIndex: event.candidate.sdpMLineIndex ?? null },
      });
    };
    pc.oniceconnectionstatechange = () => this.handleIceConnectionState(pc.iceConnectionState);
    const channel = pc.createDataChannel('control', { ordered: true, protocol: 'sctp' });
    this.channel = channel;
    channel.bufferedAmountLowThreshold = 262144;
    channel.onmessage = (event) => this.handleControlChannelText(event.data);
    channel.onclose = () => {
      // The host closed its end: its last messages came first on the ordered channel.
      if (this.shown) this.hangupAndPop(sessionTexts.hostHungUp);
    };
    channel.onbufferedamountlow = () => this.files.channelDrained();

    const offer = await pc.createOffer();
    await pc.setLocalDescription(offer);
    if (!this.shown) return;
    const local = pc.localDescription ?? offer;
    const sdp = local.sdp || offer.sdp;
    this.localDtlsFp = extractCanonicalDtlsFp(sdp);
    const viewerDeviceId = this.client.viewerDeviceId;
    if (!this.localDtlsFp || !viewerDeviceId) return this.hangupAndPop(sessionTexts.noLocalFingerprint);
    const grantId = text(this.approval.grantId) || this.sessionId;
    const statement = dtlsOfferStatement(this.sessionId, grantId, this.host.deviceId, viewerDeviceId, this.localDtlsFp);
    const signature = await this.client.identity.signUtf8(statement);
    if (!this.shown) return;
    this.client.sendSignaling({
      type: 'rtc_offer', targetHostId: this.host.deviceId, grantToken: text(this.approval.grantToken),
      sessionId: this.sessionId, dtlsSignature: signature, sdp: { type: local.type || 'offer', sdp },
    });
  }

  hangupAndPop(message = null) {
    if (!this.shown) return;
    this.sendHangup(message ?? 'user_exit');
    this.shown = false;
    this.teardown();
    this.onLeft?.(message);
  }

  sendHangup(reason) {
    if (this.hungUp) return;
    this.hungUp = true;
    this.client.sendSignaling({ type: 'rtc_hangup', targetDeviceId: this.host.deviceId, sessionId: this.sessionId, reason });
  }

  teardown() {
    clearInterval(this.timers.tick);
    this.endConnection();
    this.releaseView();
  }

  // Timers, subscription, transfers, channel and connection stop; the screen's state stays.
  endConnection() {
    for (const [name, timer] of Object.entries(this.timers)) {
      if (name === 'tick') continue;
      clearInterval(timer);
      clearTimeout(timer);
      delete this.timers[name];
    }
    this.client.removeEventListener('signaling', this.signalingListener);
    this.files.cancel();
    if (this.channel) {
      this.channel.onclose = null;
      this.channel.onmessage = null;
      try { this.channel.close(); } catch { /* closed */ }
    }
    if (this.pc) {
      this.pc.ontrack = null;
      this.pc.onicecandidate = null;
      this.pc.oniceconnectionstatechange = null;
      this.pc.close();
    }
  }

  // ---- signaling ----

  handleSignalingMessage(message) {
    if (!this.shown || !message) return;
    const type = text(message.type) ?? '';
    if (type === 'rtc_answer') {
      if (message.sessionId === this.sessionId && message.fromHostId === this.host.deviceId) this.verifyAndApplyAnswer(message);
    } else if (type === 'rtc_ice') {
      if (message.sessionId === this.sessionId && message.fromDeviceId === this.host.deviceId) this.addRemoteCandidate(message);
    } else if (type === 'host_offline') {
      this.hangupAndPop(textOr(message.error, sessionTexts.hostOffline));
    } else if (type === 'presence_update') {
      // The host's signaling socket ended (it quit, crashed or lost its network).
      if (Array.isArray(message.onlineDeviceIds) && !message.onlineDeviceIds.includes(this.host.deviceId)) {
        this.hangupAndPop(sessionTexts.hostOffline);
      }
    } else if (type === 'rtc_hangup') {
      if (message.sessionId !== this.sessionId) return;
      const from = text(message.fromDeviceId);
      if (from !== null && from !== this.host.deviceId) return;
      this.hangupAndPop(message.reason === 'host_busy' ? sessionTexts.hostBusy : sessionTexts.hostHungUp);
    } else if (type === 'error') {
      this.hangupAndPop(textOr(message.error, sessionTexts.relayError));
    }
  }

  async verifyAndApplyAnswer(message) {
    const description = message.sdp && typeof message.sdp === 'object' ? message.sdp : {};
    const answerSdp = text(description.sdp) ?? '';
    const answerFp = extractCanonicalDtlsFp(answerSdp);
    const hostKeys = this.approval.host && typeof this.approval.host === 'object' ? this.approval.host : {};
    const publicKey = this.host.publicKey || text(hostKeys.publicKey) || '';
    const keyFingerprint = this.host.keyFingerprint || text(hostKeys.keyFingerprint) || '';
    // A key that is not text counts as absent, as the desktop viewer reads it.
    const claimed = text(message.hostDtlsFp);
    if (!answerFp || !this.localDtlsFp || !publicKey || (claimed !== null && claimed !== answerFp)) {
      return this.hangupAndPop(sessionTexts.answerFingerprintRejected);
    }
    const statement = dtlsAnswerStatement(this.sessionId, this.host.deviceId, this.client.viewerDeviceId ?? '',
                                          this.localDtlsFp, answerFp);
    const verified = await verifyEd25519Base64(keyFingerprint, statement, publicKey, text(message.dtlsSignature) ?? '');
    if (!this.shown) return;
    if (!verified) return this.hangupAndPop(sessionTexts.answerSignatureRejected);
    this.hostDtlsFp = answerFp;
    this.connectStep = Math.max(this.connectStep, 2);
    this.statusText = sessionTexts.answerVerified;
    this.render();
    try {
      await this.pc.setRemoteDescription({ type: text(description.type) || 'answer', sdp: answerSdp });
      for (const candidate of this.earlyCandidates ?? []) this.pc.addIceCandidate(candidate).catch(() => {});
      this.earlyCandidates = null;
    } catch (error) {
      console.warn('the host answer could not be applied', error);
      this.hangupAndPop(sessionTexts.answerFingerprintRejected);
    }
  }

  addRemoteCandidate(message) {
    const candidate = message.candidate && typeof message.candidate === 'object' ? message.candidate : {};
    const line = text(candidate.candidate) ?? '';
    if (!line || line.length > CANDIDATE_TEXT_LIMIT || !this.pc) return;
    const init = { candidate: line, sdpMid: text(candidate.sdpMid), sdpMLineIndex: integer(candidate.sdpMLineIndex) ?? 0 };
    // Candidates that come before the answer was applied wait for it.
    if (!this.pc.remoteDescription) {
      (this.earlyCandidates ??= []).push(init);
      return;
    }
    this.pc.addIceCandidate(init).catch(() => {});
  }

  handleIceConnectionState(state) {
    if (!this.shown) return;
    if (state === 'connected' || state === 'completed') {
      this.iceEverConnected = true;
      clearTimeout(this.timers.iceConnect);
      clearTimeout(this.timers.networkLoss);
      delete this.timers.networkLoss;
      this.connectStep = Math.max(this.connectStep, 3);
      if (!this.unlocked) this.statusText = sessionTexts.iceConnected;
      this.render();
    } else if (state === 'disconnected') {
      if (!this.timers.networkLoss) {
        this.timers.networkLoss = setTimeout(() => this.hangupAndPop(sessionTexts.networkLost), NETWORK_LOSS_GRACE_MS);
      }
    } else if (state === 'failed') {
      this.hangupAndPop(this.iceEverConnected ? sessionTexts.networkLost : sessionTexts.iceFailed);
    }
  }

  // ---- control channel ----

  sendControl(message) {
    if (!this.channel || this.channel.readyState !== 'open') return false;
    this.channel.send(JSON.stringify(message));
    return true;
  }

  handleControlChannelText(data) {
    if (!this.shown || typeof data !== 'string' || data.length > CONTROL_TEXT_LIMIT) return;
    let message;
    try {
      message = JSON.parse(data);
    } catch {
      return;
    }
    if (message && typeof message === 'object' && !Array.isArray(message)) this.handleControlChannelMessage(message);
  }

  handleControlChannelMessage(message) {
    if (!this.shown) return;
    switch (text(message.type) ?? '') {
      case 'pin_challenge': return this.handlePinChallenge(message);
      case 'pin_ok': return this.handlePinOk(message);
      case 'pin_failed': return this.handlePinFailed(message);
      case 'pin_not_configured': return this.hangupAndPop(textOr(message.error, sessionTexts.pinNotConfigured));
      case 'session_expired': return this.hangupAndPop(textOr(message.reason, sessionTexts.sessionExpired));
      case 'pong': {
        const ts = integer(message.ts);
        if (ts === null || ts <= 0) return;
        this.unansweredPings = 0;
        const latency = Math.max(1, Date.now() - ts);
        if (latency !== this.latencyMs) {
          this.latencyMs = latency;
          this.render();
        }
        return;
      }
      case 'display_info':
        this.updateRemoteGeometry(message);
        return this.render();
      case 'ime_state':
        if (message.koreanAvailable === false) this.showToast(sessionTexts.noKoreanInputSource);
        if ((message.isKorean === true) !== this.remoteImeKorean) {
          this.remoteImeKorean = message.isKorean === true;
          this.render();
        }
        return;
      case 'host_permissions':
        if (typeof message.accessibilityGranted !== 'boolean' || message.accessibilityGranted === this.hostAccessibilityGranted) return;
        this.hostAccessibilityGranted = message.accessibilityGranted;
        this.render();
        if (this.hostAccessibilityGranted) this.showToast(sessionTexts.accessibilityGranted);
        return;
      case 'preset_error':
        return this.showToast('⚠️ ' + textOr(message.error, sessionTexts.presetFailed));
      case 'clipboard_sync':
        return this.applyRemoteClipboard(text(message.text) ?? '');
      case 'file_result':
        return this.handleFileResult(message);
      default:
    }
  }

  updateRemoteGeometry(message) {
    const width = integer(message.logicalWidth);
    const height = integer(message.logicalHeight);
    if (width !== null && height !== null && width > 0 && height > 0) {
      this.remoteWidth = Math.min(width, 1 << 20);
      this.remoteHeight = Math.min(height, 1 << 20);
      this.hostReportedGeometry = true;
    }
    if (typeof message.activePresetId === 'string') this.activePresetId = message.activePresetId;
    if (Array.isArray(message.presets)) {
      const presets = message.presets.filter((p) => p && typeof p === 'object' && !Array.isArray(p))
        .map((p) => ({ id: text(p.id) ?? '', title: text(p.title) ?? '' }));
      if (presets.length) this.displayPresets = presets;
    }
  }

  remoteAspect() {
    const picture = this.videoSize();
    if (!this.hostReportedGeometry && picture?.width > 0 && picture.height > 0) return picture.width / picture.height;
    return this.remoteWidth / this.remoteHeight;
  }

  handlePinChallenge(challenge) {
    const matches = (value, expected) => text(value) === null || text(value) === expected;
    const binds = this.localDtlsFp && this.hostDtlsFp && matches(challenge.sessionId, this.sessionId) &&
      matches(challenge.viewerDtlsFp, this.localDtlsFp) && matches(challenge.hostDtlsFp, this.hostDtlsFp);
    if (!binds) return this.hangupAndPop(sessionTexts.bindingFailed);
    this.updateRemoteGeometry(challenge);
    this.connectStep = 3;
    this.pendingChallenge = { ...challenge };
    this.pinOverlayVisible = true;
    this.pinDigits = '';
    this.statusText = sessionTexts.awaitingPin;
    // Unanswered pings while the PIN pad is up tell the host this viewer is still there.
    if (!this.timers.ping) this.timers.ping = setInterval(() => this.sendControlPing(), CONTROL_PING_MS);
    this.render();
    this.focusPinPad();
  }

  handlePinOk(ok) {
    this.updateRemoteGeometry(ok);
    this.connectStep = 4;
    this.pinOverlayVisible = false;
    this.unlocked = true;
    this.remoteImeKorean = ok.isKorean === true;
    if (typeof ok.accessibilityGranted === 'boolean') this.hostAccessibilityGranted = ok.accessibilityGranted;
    this.statusText = sessionTexts.connected;
    this.unansweredPings = 0;
    clearInterval(this.timers.ping);
    this.timers.ping = setInterval(() => this.sendControlPing(), CONTROL_PING_MS);
    clearInterval(this.timers.clipboard);
    this.timers.clipboard = setInterval(() => this.pollClipboard(), CLIPBOARD_POLL_MS);
    this.applyQualityProfile(this.qualityProfileId);
    this.render();
    this.syncCanvasCapture();
  }

  handlePinFailed(failed) {
    this.shakePinDots();
    this.attemptsRemaining = Math.max(-1e6, Math.min(1e6, integer(failed.attemptsRemaining) ?? 0));
    this.pinDigits = '';
    if (typeof failed.nonce === 'string' && failed.nonce && this.pendingChallenge) this.pendingChallenge.nonce = failed.nonce;
    const locked = integer(failed.lockedRemainingSec) ?? 0;
    if (locked > 0) return this.startPinLockout(Math.min(locked, 1e6));
    if (this.attemptsRemaining < 1) return this.hangupAndPop(sessionTexts.pinAttemptsExhausted);
    this.render();
  }

  // The host ends the connection now; the PIN pad stays and counts the lock-out down, so the
  // user sees how long it holds instead of a notice that is gone in seconds.
  startPinLockout(lockedSec) {
    this.pinLockoutEndsMs = Date.now() + lockedSec * 1000;
    this.sendHangup(`보안 PIN 불일치 누적으로 ${lockedSec}초 동안 잠금되었습니다.`);
    this.endConnection();
    this.render();
  }

  get pinLockoutRemainingSec() {
    if (this.pinLockoutEndsMs === undefined) return null;
    return Math.max(0, Math.ceil((this.pinLockoutEndsMs - Date.now()) / 1000));
  }

  onPinDigit(digit) {
    if (!this.shown || this.unlocked || this.pinLockoutEndsMs !== undefined || this.pinDigits.length >= 6) return;
    this.pinDigits += String(digit);
    this.render();
    if (this.pinDigits.length === 6) this.submitPin();
  }

  onPinBackspace() {
    if (!this.shown || !this.pinDigits) return;
    this.pinDigits = this.pinDigits.slice(0, -1);
    this.render();
  }

  async submitPin() {
    if (!this.shown || !this.pendingChallenge || this.pinDigits.length !== 6 || !this.localDtlsFp || !this.hostDtlsFp) return;
    if (this.proofInFlight) return;
    const challenge = this.pendingChallenge;
    const iterations = integer(challenge.iterations) ?? DEFAULT_PIN_ITERATIONS;
    if (iterations < MIN_PIN_ITERATIONS || iterations > MAX_PIN_ITERATIONS) return this.hangupAndPop(sessionTexts.pinParametersRefused);
    this.proofInFlight = true;
    let proof;
    try {
      proof = await computeScramV2PinProof(this.hostDtlsFp, iterations, text(challenge.nonce) ?? '', text(challenge.salt) ?? '',
                                           this.sessionId, this.pinDigits, this.localDtlsFp);
    } catch {
      this.proofInFlight = false;
      return this.hangupAndPop(sessionTexts.pinParametersRefused);
    }
    this.proofInFlight = false;
    if (!this.shown) return;
    this.sendControl({ type: 'pin_response', scheme: 'scram_v2', proof, desktopViewer: true });
  }

  sendControlPing() {
    if (!this.shown) return;
    if (!this.unlocked) return this.sendControl({ type: 'ping' });
    if (this.unansweredPings >= UNANSWERED_PING_LIMIT) return this.hangupAndPop(sessionTexts.hostNotAnswering);
    this.unansweredPings++;
    this.sendControl({ type: 'ping', ts: Date.now() });
  }

  onTick() {
    if (!this.shown) return;
    if (this.pinLockoutEndsMs !== undefined) {
      if (this.pinLockoutRemainingSec === 0) return this.hangupAndPop(sessionTexts.pinLockoutOver);
      return this.render();
    }
    if (this.expiresAtMs !== null) {
      this.remainingSec = Math.max(0, Math.round((this.expiresAtMs - Date.now()) / 1000));
    } else if (this.unlocked && this.remainingSec > 0) {
      this.remainingSec--;
    }
    if (this.unlocked) this.readPathStats();
    this.render();
    if (this.remainingSec < 1) this.hangupAndPop(sessionTexts.ticketUsedUp);
  }

  async readPathStats() {
    if (!this.pc) return;
    try {
      const stats = await this.pc.getStats();
      for (const report of stats.values()) {
        if (report.type !== 'inbound-rtp' || report.kind !== 'video') continue;
        if (this.lastBytesReceived !== null) {
          this.receiveBitrateBps = Math.max(0, (report.bytesReceived - this.lastBytesReceived.bytes) * 8000 /
            Math.max(1, report.timestamp - this.lastBytesReceived.at));
        }
        this.lastBytesReceived = { bytes: report.bytesReceived, at: report.timestamp };
        this.metrics.framesDecoded = report.framesDecoded;
        this.metrics.framesPerSecond = report.framesPerSecond;
      }
    } catch { /* closed meanwhile */ }
  }

  // ---- clipboard ----

  // Local to remote. Chromium reads the clipboard after one permission prompt while the
  // page has focus; other browsers allow it only inside a paste, which the canvas passes on.
  async pollClipboard() {
    if (!this.shown || !this.unlocked || !this.clipboardSyncEnabled || !this.pageHasFocus() || !this.clipboard) return;
    let text = '';
    try {
      text = await this.clipboard.readText();
    } catch {
      return;
    }
    this.offerLocalClipboard(text);
  }

  offerLocalClipboard(text) {
    if (!this.shown || !this.unlocked || !this.clipboardSyncEnabled) return;
    if (!text || text.length > MAX_CLIPBOARD_TEXT || text === this.lastClipboardText || text === this.unsendableClipboardText) return;
    const wire = JSON.stringify({ type: 'clipboard_set', text });
    const bytes = new TextEncoder().encode(wire).length;
    if (bytes > MAX_CONTROL_MESSAGE_BYTES || !this.sendControl(JSON.parse(wire))) {
      this.unsendableClipboardText = text;
      if (bytes > MAX_CONTROL_MESSAGE_BYTES) {
        this.showToast(`⚠️ 클립보드 텍스트가 너무 커서(${Math.ceil(bytes / 1024)}KB) 원격 PC로 보내지 않았습니다. 한 번에 ${MAX_CONTROL_MESSAGE_BYTES / 1024 - 1}KB까지 보낼 수 있습니다.`);
      }
      return;
    }
    this.lastClipboardText = text;
  }

  async applyRemoteClipboard(text) {
    if (!this.clipboardSyncEnabled || !text || text.length > MAX_CLIPBOARD_TEXT || text === this.lastClipboardText) return;
    this.lastClipboardText = text;
    try {
      await this.clipboard.writeText(text);
      this.pendingRemoteClipboard = null;
    } catch {
      // Without focus the browser refuses; the text goes on at the next click in the page.
      this.pendingRemoteClipboard = text;
    }
  }

  flushPendingClipboard() {
    const pending = this.pendingRemoteClipboard;
    if (!pending) return;
    this.clipboard?.writeText(pending).then(() => {
      if (this.pendingRemoteClipboard === pending) this.pendingRemoteClipboard = null;
    }).catch(() => {});
  }

  // ---- files ----

  handleFileResult(result) {
    const name = textOr(result.fileName, '파일');
    if (typeof result.error === 'string' && result.error) {
      this.files.refused(text(result.transferId) ?? '');
      return this.showToast(`⚠️ 파일 전송 실패 (${name}): ${result.error}`);
    }
    if (typeof result.savedPath === 'string') return this.showToast(`✅ 전송 완료: ${result.savedPath}`);
    this.showToast(`✅ ${name} 전송 완료 (원격 다운로드/Quorvex 폴더)`);
  }

  sendFiles(fileList) {
    const files = [...(fileList ?? [])];
    if (!this.shown || !this.unlocked || this.files.sending || !files.length) return;
    if (!this.channel || this.channel.readyState !== 'open') return this.showToast(sessionTexts.channelNotOpen);
    this.files.send(files);
  }

  // ---- toolbar actions ----

  applyQualityProfile(id) {
    const profile = qualityProfileFor(id);
    this.qualityProfileId = profile.id;
    this.sendControl({ type: 'set_quality', fps: profile.fps, maxBitrateKbps: profile.maxBitrateKbps,
                       maxSide: profile.maxSide, showsCursor: this.showsRemoteCursor });
    this.render();
  }

  applyRemoteDisplayPreset(id) {
    this.activePresetId = id;
    this.sendControl({ type: 'set_display_preset', presetId: id });
    this.render();
  }

  sendMacro(name) {
    if (this.shown && this.unlocked) this.sendControl({ type: 'macro', name });
  }

  toggleRemoteIme() {
    if (!this.shown || !this.unlocked) return;
    this.sendControl({ type: 'toggle_ime' });
    if (!this.rules.hostIsMac) {
      this.remoteImeKorean = !this.remoteImeKorean;
      this.render();
    }
  }

  chooseControlMenuEntry(value) {
    if (value === 'spotlight') return this.sendMacro('win_start');
    if (value === 'task_manager' || value === 'app_switch') return this.sendMacro(value);
    if (value === 'toggle_clipboard') this.clipboardSyncEnabled = !this.clipboardSyncEnabled;
    if (value === 'toggle_cmd_space') this.cmdSpaceTogglesKorean = !this.cmdSpaceTogglesKorean;
    if (value === 'toggle_cmd_to_ctrl') this.mapMacCmdToWinCtrl = !this.mapMacCmdToWinCtrl;
    if (value === 'toggle_remote_cursor') {
      this.showsRemoteCursor = !this.showsRemoteCursor;
      this.applyQualityProfile(this.qualityProfileId);
    }
    if (value === 'toggle_text_bar') {
      this.textBarVisible = !this.textBarVisible;
      if (this.textBarVisible) this.focusTextBar();
    }
    this.render();
    this.syncCanvasCapture();
  }

  get canvasActive() {
    return this.shown && this.unlocked && !this.textBarVisible && !this.menuOpen;
  }

  controlMenuEntries() {
    const entries = [
      { value: 'spotlight', label: this.rules.spotlightLabel },
      { value: 'task_manager', label: this.rules.taskManagerLabel },
      { value: 'app_switch', label: this.rules.appSwitchLabel },
      null,
      { value: 'toggle_clipboard', label: '클립보드 양방향 자동 동기화', checked: this.clipboardSyncEnabled },
      { value: 'toggle_cmd_space', label: this.viewerIsMac ? 'Cmd+Space로 원격 한/영 전환' : 'Super+Space로 원격 한/영 전환',
        checked: this.cmdSpaceTogglesKorean },
    ];
    if (this.rules.offersCmdToCtrlMapping) {
      entries.push({ value: 'toggle_cmd_to_ctrl', label: 'Mac Cmd(⌘) 키를 Windows Ctrl로 호환 매핑', checked: this.mapMacCmdToWinCtrl });
    }
    entries.push({ value: 'toggle_remote_cursor', label: '원격 마우스 커서 모양 직접 표시', checked: this.showsRemoteCursor });
    entries.push({ value: 'toggle_text_bar', label: '하단 텍스트 직접 입력바 표시', checked: this.textBarVisible });
    return entries;
  }

  // ---- what the screen provides ----

  createPeerConnection(config) {
    return new RTCPeerConnection(config);
  }

  showStream() {}

  // The decoded picture's size, when one is shown.
  videoSize() {
    return null;
  }

  releaseView() {}

  focusPinPad() {}

  shakePinDots() {}

  focusTextBar() {}

  pageHasFocus() {
    return globalThis.document?.hasFocus?.() ?? true;
  }

  get clipboard() {
    return globalThis.navigator?.clipboard ?? null;
  }

  get menuOpen() {
    return false;
  }

  syncCanvasCapture() {}

  showToast() {}

  render() {}
}
