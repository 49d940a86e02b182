// The browser viewer's one object for the relay: REST with retries, the signed-in session,
// the account's hosts, this browser's identity and the signaling socket. Same wire as the
// desktop viewer; the relay is this page's own origin.
import { kvDelete, kvGet, kvPut } from './idb.js';
import { ViewerCryptoIdentity } from './identity.js';
import { SignalingSocket } from './signaling_socket.js';
import { registrationStatement, unixSecondsNow, wsAuthStatement } from '../protocol/statements.js';
import { base64UrlNoPad } from '../protocol/base64.js';

export const DEVICE_PLATFORM = 'web';
export const APP_VERSION = '1.1.0';
const SESSION_KEY = 'session';
const BACKOFF_MS = [300, 700, 1400, 2400];
const REGISTRATION_ATTEMPTS = 6;
const WEB_SIGN_IN_POLL_MS = 1400;
const WEB_SIGN_IN_DEADLINE_MS = 5 * 60 * 1000;
const OS_VERSION_LIMIT = 64;

export const texts = Object.freeze({
  networkInterrupted: '네트워크 연결이 일시적으로 끊어졌습니다. 인터넷 연결 상태를 확인한 뒤 다시 시도해 주세요.',
  networkNoAttempt: '네트워크 연결이 일시적으로 끊어졌습니다. 잠시 후 다시 시도해 주세요.',
  noSignInUrl: '보안 로그인 주소를 발급받지 못했습니다.',
  webSignInTimedOut: '브라우저 로그인이 시간 초과되었습니다. 다시 시도해 주세요.',
  webSignInExpired: '브라우저 로그인 대기 시간이 만료되었습니다. 다시 로그인 버튼을 눌러 주세요.',
  webSignInCancelled: '소셜 로그인이 취소되었습니다.',
  defaultDisplayName: 'Quorvex 사용자',
  defaultDeviceName: '내 스마트폰',
  malformedAnswer: '서버 응답을 처리하지 못했습니다. 잠시 후 다시 시도해 주세요.',
  incompleteRequest: '접속 승인 요청을 만들지 못했습니다. 잠시 후 다시 시도해 주세요.',
});

export class RemoteApiException extends Error {
  constructor(message, { statusCode = null, isNetworkError = false } = {}) {
    super(message);
    this.statusCode = statusCode;
    this.isUnauthorized = statusCode === 401;
    this.isNetworkError = isNetworkError;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// "Chromium 156 · Linux": what the account's device list shows for this browser.
export function browserOsVersion() {
  const data = navigator.userAgentData;
  let text = '';
  if (data?.brands?.length) {
    const brand = data.brands.find((b) => !/not.?a.?brand/i.test(b.brand)) ?? data.brands[0];
    text = `${brand.brand} ${brand.version} · ${data.platform || ''}`.trim();
  } else {
    text = navigator.userAgent;
  }
  return text.slice(0, OS_VERSION_LIMIT);
}

export class RemoteApiClient extends EventTarget {
  constructor(baseUrl = location.origin) {
    super();
    this.baseUrl = baseUrl.replace(/\/+$/, '');
    this.signalingUrl = this.baseUrl.replace(/^http/, 'ws') + '/ws/remote';
    this.accessToken = null;
    this.accountId = null;
    this.displayName = null;
    this.viewerDeviceId = null;
    this.hosts = [];
    this.devices = [];
    this.pending2faPrompt = null;
    this.identity = null;
    this.ready = false;
    this.webBridgeCancelled = false;
    this.socket = new SignalingSocket(this.signalingUrl, {
      onText: (text) => this.handleSignalingText(text),
      onEnded: (closeCode) => this.handleSignalingEnded(closeCode),
      shouldReconnect: () => this.isAuthenticated,
    });
  }

  get isAuthenticated() {
    return !!this.accessToken && !!this.viewerDeviceId;
  }

  notify() {
    this.dispatchEvent(new Event('changed'));
  }

  // --- transport ---

  async sendJsonWithFreshRetry(url, maxAttempts, method, { authenticated = false, body = undefined, timeoutMs = 15000 } = {}) {
    if (!['GET', 'POST', 'DELETE'].includes(method)) {
      throw new RemoteApiException(`지원하지 않는 요청 방식입니다 (${method})`);
    }
    let attempts = 0;
    while (attempts < maxAttempts) {
      if (attempts > 0) await sleep(BACKOFF_MS[attempts - 1] ?? 3200);
      const headers = { Accept: 'application/json' };
      if (method === 'POST') headers['Content-Type'] = 'application/json';
      if (authenticated && this.accessToken) headers.Authorization = `Bearer ${this.accessToken}`;
      attempts++;
      const last = attempts >= maxAttempts;
      const abort = new AbortController();
      const timer = setTimeout(() => abort.abort(), timeoutMs);
      let response;
      let text;
      try {
        response = await fetch(url, {
          method,
          headers,
          body: method === 'POST' ? JSON.stringify(body ?? {}) : undefined,
          signal: abort.signal,
          cache: 'no-store',
          credentials: 'omit',
        });
        text = await response.text();
      } catch {
        clearTimeout(timer);
        if (!last) continue;
        throw new RemoteApiException(texts.networkInterrupted, { isNetworkError: true });
      }
      clearTimeout(timer);
      const status = response.status;
      if ((status === 502 || status === 503 || status === 504) && !last) continue;
      let decoded;
      try {
        decoded = JSON.parse(text);
      } catch {
        if (!last) continue;
        throw new RemoteApiException(`서버 응답을 처리하지 못했습니다 (${status}). 잠시 후 다시 시도해 주세요.`, { statusCode: status });
      }
      if (decoded === null || typeof decoded !== 'object' || Array.isArray(decoded)) {
        throw new Error('Malformed answer');
      }
      if (status >= 400 || decoded.ok === false) {
        const error = decoded.error === undefined || decoded.error === null ? '' : String(decoded.error).trim();
        throw new RemoteApiException(error || `요청 처리 중 오류가 발생했습니다 (${status})`, { statusCode: status });
      }
      return decoded;
    }
    throw new RemoteApiException(texts.networkNoAttempt, { isNetworkError: true });
  }

  get(path) {
    return this.sendJsonWithFreshRetry(this.baseUrl + path, 4, 'GET', { authenticated: true });
  }

  post(path, body, { authenticated = false, maxAttempts = 4 } = {}) {
    return this.sendJsonWithFreshRetry(this.baseUrl + path, maxAttempts, 'POST', { authenticated, body });
  }

  del(path) {
    return this.sendJsonWithFreshRetry(this.baseUrl + path, 4, 'DELETE', { authenticated: true });
  }

  // --- start-up and session ---

  async init() {
    try {
      this.identity = await ViewerCryptoIdentity.loadOrCreate();
      const session = await kvGet(SESSION_KEY);
      if (session) Object.assign(this, {
        accessToken: session.accessToken ?? null,
        accountId: session.accountId ?? null,
        displayName: session.displayName ?? null,
        viewerDeviceId: session.viewerDeviceId ?? null,
      });
      if (this.isAuthenticated) {
        try {
          await this.refreshDevices();
          this.connectSignalingSocket();
        } catch (error) {
          if (error instanceof RemoteApiException && error.isUnauthorized) {
            await this.logout();
          } else {
            this.connectSignalingSocket();
          }
        }
      }
    } finally {
      this.ready = true;
      this.notify();
    }
  }

  async logout() {
    this.socket.close();
    this.accessToken = null;
    this.accountId = null;
    this.displayName = null;
    this.viewerDeviceId = null;
    this.hosts = [];
    this.devices = [];
    this.pending2faPrompt = null;
    await kvDelete(SESSION_KEY);
    this.notify();
  }

  // --- sign-in ---

  async signInWithReviewerDemo(email, password, deviceName) {
    const answer = await this.post('/v1/remote/auth/reviewer-login', { email: String(email).trim(), password });
    await this.completeLogin(answer, deviceName);
  }

  // The relay's own sign-in page in a new tab; this page polls until it completes.
  async loginViaWebBridge(provider, deviceName, openPage) {
    this.webBridgeCancelled = false;
    const verifierBytes = crypto.getRandomValues(new Uint8Array(32));
    const verifier = base64UrlNoPad(verifierBytes);
    verifierBytes.fill(0);
    const challenge = base64UrlNoPad(new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier))));
    const session = await this.post('/v1/remote/auth/web-session', { provider, pollChallenge: challenge });
    let launch;
    try {
      launch = new URL(String(session.launchUrl ?? ''));
    } catch {
      throw new RemoteApiException(texts.noSignInUrl);
    }
    if (launch.protocol !== 'https:' && launch.protocol !== 'http:') throw new RemoteApiException(texts.noSignInUrl);
    openPage(launch.href);
    await this.pollAndCompleteWebBridge(verifier, deviceName);
  }

  cancelPendingWebBridge() {
    this.webBridgeCancelled = true;
  }

  async pollAndCompleteWebBridge(verifier, deviceName) {
    const deadline = Date.now() + WEB_SIGN_IN_DEADLINE_MS;
    while (true) {
      if (Date.now() > deadline) throw new RemoteApiException(texts.webSignInTimedOut);
      if (this.webBridgeCancelled) break;
      await sleep(WEB_SIGN_IN_POLL_MS);
      if (this.webBridgeCancelled) break;
      let answer;
      try {
        answer = await this.post('/v1/remote/auth/poll', { pollVerifier: verifier }, { maxAttempts: 3 });
      } catch (error) {
        if (error instanceof RemoteApiException &&
            (error.isNetworkError || error.statusCode === 429 || (error.statusCode ?? 0) >= 500)) continue;
        throw error;
      }
      const status = typeof answer.status === 'string' ? answer.status : 'EXPIRED';
      if (status === 'COMPLETED') return this.completeLogin(answer, deviceName);
      if (status === 'EXPIRED') throw new RemoteApiException(texts.webSignInExpired);
    }
    throw new RemoteApiException(texts.webSignInCancelled);
  }

  async completeLogin(answer, deviceName) {
    if (typeof answer?.accessToken !== 'string' || !answer.accessToken || typeof answer.account?.accountId !== 'string') {
      throw new RemoteApiException(texts.malformedAnswer);
    }
    // Held in memory only until this browser is registered; nothing is stored yet.
    this.accessToken = answer.accessToken;
    this.accountId = answer.account.accountId;
    this.displayName = typeof answer.account.displayName === 'string' ? answer.account.displayName : texts.defaultDisplayName;
    const name = String(deviceName ?? '').trim() || texts.defaultDeviceName;
    let registered;
    for (let attempt = 1; ; attempt++) {
      try {
        registered = await this.registerViewerDevice(name);
        break;
      } catch (error) {
        const retryable = error instanceof RemoteApiException && (error.isNetworkError || (error.statusCode ?? 0) >= 500);
        if (!retryable || attempt >= REGISTRATION_ATTEMPTS) {
          this.accessToken = null;
          throw error;
        }
        await sleep(350 * (attempt + 1));
      }
    }
    const deviceId = registered?.device?.deviceId;
    if (typeof deviceId !== 'string' || !deviceId) throw new RemoteApiException(texts.malformedAnswer);
    this.viewerDeviceId = deviceId;
    // The token bound to this browser's device entry is the one kept: removing the entry
    // revokes it, so the browser holds a token exactly as long as it is registered.
    if (typeof registered.deviceAccessToken === 'string' && registered.deviceAccessToken) {
      this.accessToken = registered.deviceAccessToken;
    }
    await kvPut(SESSION_KEY, {
      accessToken: this.accessToken, accountId: this.accountId, displayName: this.displayName,
      viewerDeviceId: this.viewerDeviceId,
    });
    try {
      await this.refreshDevices();
    } catch { /* the list follows with the socket */ }
    this.connectSignalingSocket();
    this.notify();
  }

  async registerViewerDevice(deviceName) {
    const timestamp = unixSecondsNow();
    const statement = registrationStatement(this.accountId ?? '', DEVICE_PLATFORM, 'viewer', this.identity.fingerprintHex(), timestamp);
    return this.post('/v1/remote/devices/register', {
      deviceName,
      platform: DEVICE_PLATFORM,
      role: 'viewer',
      ed25519PublicKey: this.identity.publicKeyBase64,
      timestamp,
      signature: await this.identity.signUtf8(statement),
      osVersion: browserOsVersion(),
      appVersion: APP_VERSION,
    }, { authenticated: true, maxAttempts: 2 });
  }

  // --- account ---

  async refreshDevices() {
    if (!this.isAuthenticated) return;
    const token = this.accessToken;
    const answer = await this.get('/v1/remote/devices');
    if (token !== this.accessToken) return;  // a list for a session that ended since
    const hosts = answer.hosts ?? [];
    if (!Array.isArray(hosts)) throw new RemoteApiException(texts.malformedAnswer);
    this.hosts = hosts.filter((h) => h && typeof h === 'object').map(hostFromJson);
    this.devices = Array.isArray(answer.devices) ? answer.devices.filter((d) => d && typeof d === 'object') : [];
    this.notify();
  }

  async deleteDevice(deviceId) {
    await this.del('/v1/remote/devices/' + encodeURIComponent(deviceId));
    await this.refreshDevices();
  }

  // "Remove this browser": its device entry goes, with the token bound to it; the key too,
  // so nothing of the account stays behind in this browser.
  async removeThisBrowser() {
    if (this.viewerDeviceId) await this.del('/v1/remote/devices/' + encodeURIComponent(this.viewerDeviceId));
    await this.logout();
    await ViewerCryptoIdentity.wipe();
    this.identity = await ViewerCryptoIdentity.loadOrCreate();
  }

  async deleteAccountPermanently() {
    await this.del('/v1/remote/account');
    await ViewerCryptoIdentity.wipe();
    await this.logout();
    this.identity = await ViewerCryptoIdentity.loadOrCreate();
    this.notify();
  }

  async createHostPairingCode() {
    const answer = await this.post('/v1/remote/pairing/create', {}, { authenticated: true });
    if (typeof answer.pairingCode !== 'string') throw new RemoteApiException(texts.malformedAnswer);
    return answer.pairingCode;
  }

  createDesktop2faRequest(hostDeviceId) {
    return this.post('/v1/remote/2fa/create', { viewerDeviceId: this.viewerDeviceId, hostDeviceId }, { authenticated: true });
  }

  async pollDesktop2faStatus(requestId) {
    try {
      const answer = await this.get('/v1/remote/2fa/status?requestId=' + encodeURIComponent(requestId));
      return answer.status === 'APPROVED' && typeof answer.grantToken === 'string' ? answer : null;
    } catch {
      return null;
    }
  }

  // One attempt: an approval that reached the relay must not be sent twice.
  async approveConnectionRequest(shortCode) {
    await this.post('/v1/remote/2fa/approve', { shortCode: String(shortCode).trim() }, { authenticated: true, maxAttempts: 1 });
  }

  // --- signaling ---

  connectSignalingSocket() {
    if (!this.isAuthenticated) return;
    this.socket.open();
  }

  sendSignaling(message) {
    this.socket.send(message);
  }

  emitSignaling(message) {
    this.dispatchEvent(new CustomEvent('signaling', { detail: message }));
  }

  async handleSignalingText(text) {
    if (text.length > 98304) return;
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (!message || typeof message !== 'object' || Array.isArray(message)) return;
    const type = typeof message.type === 'string' ? message.type : '';
    switch (type) {
      case 'hello_challenge': {
        if (typeof message.nonce !== 'string' || !this.isAuthenticated) return;
        const timestamp = unixSecondsNow();
        const signature = await this.identity.signUtf8(wsAuthStatement(message.nonce, this.viewerDeviceId, timestamp));
        this.socket.send({ type: 'auth', accessToken: this.accessToken, deviceId: this.viewerDeviceId, timestamp, signature });
        return;
      }
      case 'auth_ok':
        this.refreshAfterPresence();
        return;
      case 'presence_update':
        this.refreshAfterPresence();
        this.emitSignaling(message);  // a session ends at once when its host leaves
        return;
      case 'account_deleted':
        await this.logout();
        return;
      case 'device_added':
        this.refreshDevices().catch(() => {});
        this.dispatchEvent(new CustomEvent('deviceAdded', { detail: message }));
        return;
      case '2fa_prompt':
        this.pending2faPrompt = message;
        this.notify();
        this.emitSignaling(message);
        return;
      default:
        this.emitSignaling(message);
    }
  }

  refreshAfterPresence() {
    this.refreshDevices()
      .catch((error) => {
        if (error instanceof RemoteApiException && error.isUnauthorized) return this.logout();
        this.notify();
      })
      .finally(() => this.socket.restartPing());
  }

  handleSignalingEnded(closeCode) {
    // The relay revoked this sign-in (the device was removed elsewhere): the next call tells.
    if (closeCode === 4003) {
      this.refreshDevices().catch((error) => {
        if (error instanceof RemoteApiException && error.isUnauthorized) this.logout();
      });
    }
  }
}

export function hostFromJson(json) {
  const text = (value, fallback) => (typeof value === 'string' ? value : fallback);
  return {
    deviceId: text(json.deviceId, ''),
    deviceName: text(json.deviceName, 'My Computer'),
    platform: text(json.platform, 'macos'),
    publicKey: text(json.publicKey, ''),
    keyFingerprint: text(json.keyFingerprint, ''),
    osVersion: text(json.osVersion, ''),
    isOnline: json.isOnline === true,
  };
}
