// The web viewer: sign-in, the account's computers, and remote sessions, in the browser.
import { RemoteApiClient } from './services/api_client.js';
import { browserSupportsIdentity } from './services/identity.js';
import { h, showToast } from './ui/dom.js';
import { OnboardingScreen } from './screens/onboarding.js';
import { DashboardScreen } from './screens/dashboard.js';
import { ApprovalPromptPresenter } from './screens/approval_prompt.js';

const root = document.getElementById('root');

async function start() {
  // WebCrypto needs a secure page: HTTPS, or this computer's own loopback address.
  if (!window.isSecureContext || !(await browserSupportsIdentity())) {
    root.replaceChildren(h('div', { class: 'onboarding' }, h('div', { class: 'card' },
      h('h1', {}, 'Quorvex'),
      h('p', { class: 'unsupported', id: 'unsupportedNotice' },
        window.isSecureContext
          ? '이 브라우저는 기기 보안 키(Ed25519)를 만들 수 없습니다. 최신 Chrome, Edge, Firefox 또는 Safari에서 열어 주세요.'
          : '보안 연결(HTTPS)로 열어야 합니다. 릴레이 주소를 https://로 열어 주세요.'))));
    return;
  }
  const client = new RemoteApiClient();
  window.quorvexClient = client;  // for the browser's own console and the end-to-end tests
  let screen = null;
  let screenKind = '';
  const render = () => {
    const kind = !client.ready ? 'boot' : client.isAuthenticated ? 'dashboard' : 'onboarding';
    if (kind === screenKind) return screen?.update?.();
    screen?.dispose?.();
    screenKind = kind;
    if (kind === 'boot') {
      screen = null;
      root.replaceChildren(h('p', { class: 'boot' }, 'Quorvex 준비 중...'));
    } else if (kind === 'onboarding') {
      screen = new OnboardingScreen(client);
      root.replaceChildren(screen.element);
    } else {
      screen = new DashboardScreen(client);
      root.replaceChildren(screen.element);
    }
  };
  client.addEventListener('changed', render);
  // A device nobody added is seen at once.
  client.addEventListener('deviceAdded', (event) => {
    const name = typeof event.detail?.deviceName === 'string' && event.detail.deviceName ? event.detail.deviceName : '이름 없는 기기';
    const role = event.detail?.role === 'host' ? '원격 허용 컴퓨터' : '원격 접속 기기';
    showToast(`새 기기가 내 계정에 추가되었습니다: ‘${name}’ (${role}). 직접 추가하지 않았다면 계정 및 설정에서 바로 삭제하세요.`, 9000);
  });
  new ApprovalPromptPresenter(client);
  render();
  try {
    await client.init();
  } catch (error) {
    showToast(String(error?.message ?? error));
  }
  render();
}

start();
