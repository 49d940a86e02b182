// The signed statements shared with host and relay. Fields go in verbatim: no escaping, no
// length prefixes; timestamps are whole Unix seconds in plain decimal.
export const REGISTRATION_LABEL = 'quorvex-device-register:v1:';
export const WS_AUTH_LABEL = 'quorvex-signaling-auth:v1:';
export const DTLS_OFFER_LABEL = 'quorvex-dtls-offer|v1|';
export const DTLS_ANSWER_LABEL = 'quorvex-dtls-answer|v1|';
export const PIN_PROOF_LABEL = 'quorvex-pin-scram|v2|';

function decimal(timestamp) {
  return BigInt(Math.trunc(Number(timestamp))).toString();
}

export function registrationStatement(accountId, platform, role, keyFingerprint, timestamp) {
  return REGISTRATION_LABEL + [accountId, platform, role, keyFingerprint, decimal(timestamp)].join(':');
}

export function wsAuthStatement(nonce, deviceId, timestamp) {
  return WS_AUTH_LABEL + [nonce, deviceId, decimal(timestamp)].join(':');
}

export function dtlsOfferStatement(sessionId, grantId, hostDeviceId, viewerDeviceId, viewerDtlsFingerprint) {
  return DTLS_OFFER_LABEL + [sessionId, grantId, hostDeviceId, viewerDeviceId, viewerDtlsFingerprint].join('|');
}

export function dtlsAnswerStatement(sessionId, hostDeviceId, viewerDeviceId, viewerDtlsFingerprint, hostDtlsFingerprint) {
  return DTLS_ANSWER_LABEL + [sessionId, hostDeviceId, viewerDeviceId, viewerDtlsFingerprint, hostDtlsFingerprint].join('|');
}

export function pinProofMessage(sessionId, viewerDtlsFingerprint, hostDtlsFingerprint, challengeNonce) {
  return PIN_PROOF_LABEL + [sessionId, viewerDtlsFingerprint, hostDtlsFingerprint, challengeNonce].join('|');
}

export function unixSecondsNow() {
  return Math.floor(Date.now() / 1000);
}
