// The signed-in screen: the account's computers with their online state, live from the
// signaling socket; connecting after an approval on another device; the account sheet.
import { button, errorText, h, openDialog, showToast } from '../ui/dom.js';
import { productMark } from '../ui/brand.js';
import { approvalQrImage } from '../ui/qr.js';
import { RemoteSessionScreen } from './session.js';

const POLL_MS = 1500;

export const dashboardTexts = Object.freeze({
  offline: '대상 PC/Mac이 현재 오프라인입니다.',
  pairingCopied: '등록 코드가 복사되었습니다.',
  accountDeleted: '계정과 모든 기기 등록 정보가 영구 삭제되었습니다.',
  browserRemoved: '이 브라우저의 기기 등록을 해제했습니다.',
});

export function platformLabelFor(platform) {
  if (platform === 'macos') return 'macOS';
  if (platform === 'linux') return 'Linux';
  return 'Windows';
}

export function hostListHeadingFor(hosts) {
  const kinds = [];
  for (const host of hosts) {
    const kind = host.platform === 'macos' ? 'Mac' : host.platform === 'linux' ? 'Linux PC' : 'Windows PC';
    if (!kinds.includes(kind)) kinds.push(kind);
  }
  return kinds.length ? `내 등록 컴퓨터 (${kinds.join(' · ')})` : '내 등록 컴퓨터';
}

export class DashboardScreen {
  constructor(client) {
    this.client = client;
    this.session = null;
    this.list = h('div', { class: 'host-list', id: 'hostList' });
    this.pill = h('span', { class: 'pill', id: 'onlinePill' });
    this.heading = h('h3', {});
    this.empty = h('div', { class: 'empty', id: 'emptyState', hidden: true },
      h('h3', {}, '첫 번째 컴퓨터를 연결해 보세요'),
      h('p', { class: 'muted', style: 'white-space:pre-line' },
        '원격으로 제어할 PC나 Mac에서 Quorvex를 열고 같은 계정으로 로그인하거나,\n아래 버튼을 눌러 직접 등록할 수 있습니다.'),
      button('첫 컴퓨터 등록하기', { class: 'button primary', id: 'firstPairingButton', onclick: () => this.showPairing() }));
    this.title = h('span', { class: 'title', id: 'dashboardTitle' });
    this.element = h('div', { class: 'dashboard', id: 'dashboardScreen' },
      h('div', { class: 'titlebar' }, productMark(26), this.title,
        button('⟳', { title: '새로고침', id: 'refreshButton', onclick: () => this.client.refreshDevices().catch(() => {}) }),
        button('⚙', { title: '계정 및 설정', id: 'accountButton', onclick: () => this.openAccountSheet() })),
      h('main', {}, h('div', { class: 'column' },
        h('div', { class: 'header-card' }, this.pill,
          h('h2', {}, '내 계정 전용 안전 연결'),
          h('p', { class: 'muted' }, '원격 화면과 조작 신호는 외부 서버에 남지 않고 내 기기끼리만 직접 연결됩니다.')),
        this.heading, this.empty, this.list)),
      button('＋ 다른 컴퓨터 등록', { class: 'button primary floating', id: 'floatingPairingButton', onclick: () => this.showPairing() }));
    this.update();
  }

  update() {
    const hosts = this.client.hosts;
    const online = hosts.filter((host) => host.isOnline).length;
    this.title.textContent = `Quorvex · ${this.client.displayName ?? ''}`;
    this.pill.replaceChildren(h('span', { class: `live-dot${online ? ' on' : ''}` }), `온라인 ${online}대 · 전체 ${hosts.length}대`);
    this.heading.textContent = hostListHeadingFor(hosts);
    this.empty.hidden = hosts.length > 0;
    // Cards are made again only when the list changed, so they do not replay their entrance.
    const signature = JSON.stringify(hosts);
    if (signature !== this.listSignature) {
      this.listSignature = signature;
      this.list.replaceChildren(...hosts.map((host, position) => this.hostCard(host, position)));
    }
  }

  hostCard(host, position) {
    const connect = button('접속', { class: 'button primary', dataset: { action: 'connect' }, disabled: !host.isOnline,
                                     onclick: () => this.connectToHost(host) });
    const revoke = button('기기 등록 해제', { class: 'button link', dataset: { action: 'revoke' }, onclick: () => this.confirmRevoke(host) });
    return h('div', { class: `host-card${host.isOnline ? '' : ' offline'}`, dataset: { deviceId: host.deviceId },
                      style: `animation-delay:${Math.min(45 * position, 220)}ms` },
      h('div', {}, h('span', { class: 'name' }, host.deviceName), h('span', { class: 'chip' }, platformLabelFor(host.platform))),
      h('div', { class: `status${host.isOnline ? ' on' : ''}` },
        host.isOnline ? '온라인 · 바로 접속 가능' : '오프라인 · 컴퓨터에서 앱을 켜 주세요'),
      host.osVersion ? h('div', { class: 'muted', style: 'font-size:13px' }, host.osVersion) : null,
      h('div', { class: 'row' }, revoke, connect));
  }

  // --- connecting ---

  async connectToHost(host) {
    if (!host.isOnline) return showToast(dashboardTexts.offline, 4000);
    if (this.waiting || this.session) return;
    this.waiting = true;
    try {
      const approval = await this.awaitApproval(host);
      if (approval) this.openSession(host, approval);
    } catch (error) {
      showToast(errorText(error), 4000);
    } finally {
      this.waiting = false;
    }
  }

  async awaitApproval(host) {
    const created = await this.client.createDesktop2faRequest(host.deviceId);
    const { requestId, shortCode } = created;
    if (typeof requestId !== 'string' || typeof shortCode !== 'string') throw new Error('접속 승인 요청을 만들지 못했습니다. 잠시 후 다시 시도해 주세요.');
    let delivered = false;
    let pollTimer = null;
    let polling = false;
    const page = `${this.client.baseUrl}/approve?code=${encodeURIComponent(shortCode)}`;
    const dialog = openDialog((box, close) => {
      box.append(
        h('h2', {}, '📱 스마트폰에서 접속 승인'),
        h('div', { class: 'radar' }),
        h('p', { class: 'muted', style: 'text-align:center' },
          '스마트폰에서 Quorvex 앱을 열고 상단의 [컴퓨터 접속 승인] 버튼을 눌러 아래 6자리 코드를 입력해 주세요.'),
        h('div', { class: 'code', id: 'approvalShortCode' }, shortCode),
        h('div', { class: 'qr-row' }, approvalQrImage(shortCode),
          h('div', {}, h('p', { class: 'muted' }, '휴대폰 카메라로 QR 코드를 비추거나 아래 주소에서 계정으로 승인할 수 있습니다.'),
            h('a', { href: page, target: '_blank', rel: 'noopener', id: 'approvalPageAddress' }, page))),
        h('div', { class: 'actions' }, button('취소', { id: 'approvalCancelButton', onclick: () => close(null) })));
    }, { id: 'approvalWaitDialog' });
    const deliver = (approval) => {
      if (delivered) return;
      delivered = true;
      dialog.close(approval);
    };
    const listener = (event) => {
      const message = event.detail;
      if (message?.type === '2fa_approved' && message.requestId === requestId) deliver(message);
    };
    this.client.addEventListener('signaling', listener);
    pollTimer = setInterval(async () => {
      if (polling || delivered) return;
      polling = true;
      const approval = await this.client.pollDesktop2faStatus(requestId);
      polling = false;
      if (approval) deliver(approval);
    }, POLL_MS);
    try {
      return await dialog.result;
    } finally {
      delivered = true;
      clearInterval(pollTimer);
      this.client.removeEventListener('signaling', listener);
    }
  }

  openSession(host, approval) {
    this.session = new RemoteSessionScreen(this.client, host, approval, (message) => {
      this.session = null;
      if (message) showToast(message, 4000);
      this.client.refreshDevices().catch(() => {});
    });
    document.body.append(this.session.element);
    this.session.start();
  }

  // --- pairing, removal, account ---

  async showPairing() {
    let code;
    try {
      code = await this.client.createHostPairingCode();
    } catch {
      return;  // a failed request shows nothing; the dashboard stays as it was
    }
    await openDialog((box, close) => {
      box.append(h('h2', {}, '🖥️ 다른 컴퓨터 간편 등록 코드'),
        h('p', { class: 'muted' }, '원격으로 연결할 다른 Windows PC 또는 Mac의 Quorvex 설정 화면에서 아래 1회용 코드(5분 유효)를 입력해 주세요.'),
        h('div', { class: 'code', id: 'pairingCode' }, code),
        h('div', { class: 'actions' },
          button('코드 복사', { onclick: async () => {
            try { await navigator.clipboard.writeText(code); showToast(dashboardTexts.pairingCopied, 4000); } catch { /* no clipboard */ }
          } }),
          button('확인', { class: 'button primary', onclick: () => close() })));
    }, { dismissible: true, id: 'pairingDialog' }).result;
    this.client.refreshDevices().catch(() => {});
  }

  async confirm(title, text, action, style = 'danger') {
    return openDialog((box, close) => {
      box.append(h('h2', {}, title), h('p', { style: 'white-space:pre-line' }, text),
        h('div', { class: 'actions' }, button('취소', { onclick: () => close(false) }),
          button(action, { class: `button ${style}`, id: 'confirmButton', onclick: () => close(true) })));
    }, { dismissible: true, id: 'confirmDialog' }).result;
  }

  async confirmRevoke(host) {
    const yes = await this.confirm('기기 등록 해제',
      `‘${host.deviceName}’ 컴퓨터를 내 기기 목록에서 해제할까요?\n해제 즉시 해당 컴퓨터와의 원격 연결이 차단됩니다.`, '등록 해제');
    if (!yes) return;
    try {
      await this.client.deleteDevice(host.deviceId);
      showToast(`${host.deviceName} 기기 등록이 해제되었습니다.`);
    } catch { /* a failed removal shows nothing */ }
  }

  openAccountSheet() {
    const backdrop = h('div', { class: 'backdrop', id: 'accountSheet' });
    const close = () => backdrop.remove();
    backdrop.addEventListener('click', (event) => { if (event.target === backdrop) close(); });
    const devices = this.client.devices.map((device) => {
      const self = device.deviceId === this.client.viewerDeviceId;
      return h('div', { class: 'device-row' },
        h('span', {}, device.deviceName || '이름 없는 기기',
          h('span', { class: 'chip' }, device.role === 'host' ? '원격 허용 컴퓨터' : '원격 접속 기기'),
          device.isOnline ? ' · 온라인' : ''),
        self ? h('span', { class: 'muted' }, '현재 기기')
          : button('삭제', { class: 'button danger', dataset: { removeDevice: device.deviceId },
                            onclick: () => { close(); this.confirmRemoveAccountDevice(device); } }));
    });
    backdrop.append(h('div', { class: 'sheet' },
      h('h2', {}, productMark(22), ` 계정 및 설정 · ${this.client.displayName ?? ''}`),
      h('div', { class: 'box' }, h('strong', {}, '안전한 내 기기 전용 연결'),
        '\n• 같은 계정으로 로그인한 내 기기끼리만 연결됩니다.\n• 원격 화면과 마우스·키보드 조작은 외부 서버에 저장되지 않습니다.'),
      h('div', { class: 'box' }, h('strong', {}, `내 계정의 기기 ${this.client.devices.length}대`), devices),
      h('div', { class: 'stack' },
        h('a', { class: 'button', href: '/Quorvex/privacy', target: '_blank', rel: 'noopener' }, '개인정보처리방침 및 서비스 안내'),
        button('로그아웃', { id: 'logoutButton', onclick: () => { close(); this.client.logout(); } }),
        button('이 브라우저 등록 해제', { id: 'removeBrowserButton', onclick: () => { close(); this.confirmRemoveBrowser(); } }),
        h('p', { class: 'muted', style: 'margin:0' }, '이 브라우저의 기기 등록과 보안 키를 지우고 로그아웃합니다.'),
        button('계정 영구 삭제 (회원 탈퇴)', { class: 'button danger', id: 'deleteAccountButton', onclick: () => { close(); this.confirmDeleteAccount(); } }),
        h('p', { class: 'muted', style: 'margin:0' }, '등록된 모든 컴퓨터 목록과 기기 연동 정보가 즉시 영구 삭제됩니다.'))));
    document.body.append(backdrop);
  }

  async confirmRemoveAccountDevice(device) {
    const name = device.deviceName || '이름 없는 기기';
    const role = device.role === 'host' ? '원격 허용 컴퓨터' : '원격 접속 기기';
    const yes = await this.confirm('기기 삭제', `‘${name}’ (${role})을(를) 내 계정에서 삭제할까요?\n삭제 즉시 그 기기의 로그인과 원격 연결이 끊어집니다.`, '삭제');
    if (!yes) return;
    try {
      await this.client.deleteDevice(device.deviceId);
      showToast(`${name} 기기 등록이 해제되었습니다.`);
    } catch { /* a failed removal shows nothing */ }
  }

  async confirmRemoveBrowser() {
    const yes = await this.confirm('이 브라우저 등록 해제',
      '이 브라우저를 내 기기 목록에서 해제할까요?\n보안 키와 로그인 정보가 이 브라우저에서 지워집니다.', '등록 해제');
    if (!yes) return;
    try {
      await this.client.removeThisBrowser();
      showToast(dashboardTexts.browserRemoved);
    } catch (error) {
      showToast(errorText(error));
    }
  }

  async confirmDeleteAccount() {
    const yes = await this.confirm('⚠️ 계정을 영구 삭제할까요?',
      '탈퇴 즉시 내 계정 정보와 등록된 모든 PC·Mac 목록이 복구할 수 없게 삭제되며 연결된 모든 기기가 해제됩니다.', '영구 삭제 승인');
    if (!yes) return;
    try {
      await this.client.deleteAccountPermanently();
      showToast(dashboardTexts.accountDeleted);
    } catch (error) {
      showToast(errorText(error));
    }
  }

  dispose() {
    this.session?.hangupAndPop();
  }
}
