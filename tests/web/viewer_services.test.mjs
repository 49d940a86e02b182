// The web viewer's relay client: the transport's retries and its Korean failure texts, the
// host entries' defaults, and the session screen's small rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const app = new URL('../../web/app/js/', import.meta.url);
const { RemoteApiClient, RemoteApiException, hostFromJson } = await import(new URL('services/api_client.js', app));
const rules = await import(new URL('session/session_rules.js', app));
const { transferIdFor, CHUNK_BYTES } = await import(new URL('session/file_sender.js', app));

// A relay that answers from a script: each entry a status and body, or 'down' for a refused
// connection.
function scriptedRelay(script) {
  const seen = [];
  globalThis.fetch = async (url, init) => {
    seen.push({ url, init });
    const next = script.shift();
    if (next === 'down' || next === undefined) throw new TypeError('Failed to fetch');
    return { status: next[0], text: async () => next[1] };
  };
  return seen;
}

const client = () => new RemoteApiClient('http://relay.test');

test('a 503 is retried and the next answer is the result', async () => {
  const seen = scriptedRelay([[503, '{"ok":false,"error":"busy"}'], [200, '{"ok":true,"hosts":[]}']]);
  assert.deepEqual(await client().get('/v1/remote/devices'), { ok: true, hosts: [] });
  assert.equal(seen.length, 2);
});

test('failures the user reads, and which of them are retried', async () => {
  const cases = [
    { script: [[503, '{"error":"잠시 후 다시"}'], [503, '{"error":"잠시 후 다시"}'], [503, '{"error":"잠시 후 다시"}'], [503, '{"error":"잠시 후 다시"}']],
      message: '잠시 후 다시', status: 503, calls: 4 },
    { script: [[200, '{"ok":false}']], message: '요청 처리 중 오류가 발생했습니다 (200)', status: 200, calls: 1 },
    { script: [[401, '{"ok":false,"error":"다시 로그인해 주세요."}']], message: '다시 로그인해 주세요.', status: 401, calls: 1, unauthorized: true },
    { script: [[500, '<html>'], [500, '<html>'], [500, '<html>'], [500, '<html>']],
      message: '서버 응답을 처리하지 못했습니다 (500). 잠시 후 다시 시도해 주세요.', status: 500, calls: 4 },
    { script: [[400, '{"ok":false,"error":"   "}']], message: '요청 처리 중 오류가 발생했습니다 (400)', status: 400, calls: 1 },
  ];
  for (const c of cases) {
    const seen = scriptedRelay([...c.script]);
    await assert.rejects(client().get('/v1/remote/devices'), (error) => {
      assert.ok(error instanceof RemoteApiException);
      assert.equal(error.message, c.message);
      assert.equal(error.statusCode, c.status);
      assert.equal(error.isUnauthorized, c.unauthorized === true);
      return true;
    }, JSON.stringify(c.script[0]));
    assert.equal(seen.length, c.calls, c.message);
  }
});

test('a relay that cannot be reached ends in the network text after four tries', async () => {
  const seen = scriptedRelay(['down', 'down', 'down', 'down']);
  await assert.rejects(client().post('/v1/remote/auth/reviewer-login', {}), (error) =>
    error.isNetworkError && error.statusCode === null &&
    error.message === '네트워크 연결이 일시적으로 끊어졌습니다. 인터넷 연결 상태를 확인한 뒤 다시 시도해 주세요.');
  assert.equal(seen.length, 4);
});

test('requests carry the token only when asked and held', async () => {
  const seen = scriptedRelay([[200, '{}'], [200, '{}'], [200, '{}']]);
  const c = client();
  await c.post('/v1/remote/pairing/create', {}, { authenticated: true });
  c.accessToken = 'token-1';
  await c.post('/v1/remote/pairing/create', {}, { authenticated: true });
  await c.post('/v1/remote/auth/poll', { pollVerifier: 'v' });
  assert.equal(seen[0].init.headers.Authorization, undefined);
  assert.equal(seen[1].init.headers.Authorization, 'Bearer token-1');
  assert.equal(seen[2].init.headers.Authorization, undefined);
  assert.equal(seen[1].init.body, '{}');
  assert.equal(seen[0].url, 'http://relay.test/v1/remote/pairing/create');
});

test('a host entry takes the defaults of absent keys', () => {
  assert.deepEqual(hostFromJson({ deviceId: 'dev_1' }), {
    deviceId: 'dev_1', deviceName: 'My Computer', platform: 'macos', publicKey: '', keyFingerprint: '', osVersion: '',
    isOnline: false,
  });
  assert.equal(hostFromJson({ isOnline: 1 }).isOnline, false);
});

test('the session screen formats and labels as the desktop viewer', () => {
  assert.equal(rules.formatRemaining(3600), '60:00');
  assert.equal(rules.formatRemaining(59), '00:59');
  assert.equal(rules.formatRemaining(6000), '100:00');
  assert.equal(rules.formatRemaining(-3), '00:00');
  assert.equal(rules.formatBitrate(850_000), '850 kbit/s');
  assert.equal(rules.formatBitrate(2_400_000), '2.4 Mbit/s');
  assert.equal(rules.qualityProfileFor('eco_30').maxBitrateKbps, 4000);
  assert.equal(rules.qualityProfileFor('nonsense').id, 'crisp_60');
  assert.equal(rules.displayChipText(rules.BUILT_IN_DISPLAY_PRESETS, 'fhd_retina'), 'FHD 선명');
  assert.equal(rules.displayChipText(rules.BUILT_IN_DISPLAY_PRESETS, 'missing'), '원본 해상도');
  assert.equal(rules.displayChipText([{ id: '', title: '' }], 'native'), 'native');
  const linux = rules.sessionPlatformRules('linux', false);
  assert.equal(linux.offersDisplayPresets, true);
  assert.equal(linux.offersCmdToCtrlMapping, false);
  assert.equal(rules.sessionPlatformRules('windows', true).offersCmdToCtrlMapping, true, 'a Mac keyboard facing a PC');
  assert.equal(rules.sessionPlatformRules('macos', true).offersCmdToCtrlMapping, false);
  assert.equal(rules.sessionPlatformRules('windows', false).spotlightLabel, '🪟 원격 시작 메뉴 열기');
});

test('file transfers are named and chunked as the host expects', () => {
  assert.equal(transferIdFor('1700000000000000', 2), 'tx_1700000000000000_2');
  assert.equal(CHUNK_BYTES, 16384);
});
