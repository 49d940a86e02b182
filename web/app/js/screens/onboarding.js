// The sign-in screen: the relay's own sign-in page (in a new tab, polled from here) or the
// demo e-mail/password dialog; either ends with this browser registered as a viewer.
import { button, errorText, h, openDialog, showToast } from '../ui/dom.js';
import { productMark } from '../ui/brand.js';

function defaultDeviceName() {
  const brand = navigator.userAgentData?.brands?.find((b) => !/not.?a.?brand/i.test(b.brand))?.brand;
  const platform = navigator.userAgentData?.platform;
  return [brand ?? '웹', '브라우저', platform ? `(${platform})` : ''].filter(Boolean).join(' ');
}

export class OnboardingScreen {
  constructor(client) {
    this.client = client;
    this.busy = false;
    this.deviceName = h('input', { type: 'text', id: 'deviceNameField', value: defaultDeviceName(), maxlength: 64 });
    this.progressText = h('span', { class: 'muted', id: 'signInProgressText' });
    this.progressRow = h('div', { class: 'progress', hidden: true },
      h('div', { class: 'radar', style: 'width:22px;height:22px;margin:0' }), this.progressText,
      button('취소', { class: 'button link', id: 'signInCancelButton', onclick: () => client.cancelPendingWebBridge() }));
    const providers = [
      ['Apple로 계속하기', 'apple', 'Apple'],
      ['카카오로 3초 만에 시작하기', 'kakao', 'Kakao'],
      ['Google로 계속하기', 'google', 'Google'],
    ];
    this.buttons = providers.map(([label, provider, name]) =>
      button(label, { class: `button provider ${provider}`, id: `${provider}SignInButton`,
                      onclick: () => this.signInInBrowser(provider, name) }));
    this.demoLink = button('데모 로그인', { class: 'button link', id: 'demoLoginLink', onclick: () => this.openDemoLogin() });
    this.element = h('div', { class: 'onboarding', id: 'onboardingScreen' }, h('div', { class: 'card' },
      h('span', { class: 'pill' }, 'HALVERN STUDIO · 쿼벡스'),
      h('h1', {}, productMark(34), ' Quorvex ', h('small', {}, '쿼벡스')),
      h('p', { class: 'muted' }, '월 구독료 없이, 내 계정으로 로그인한 PC와 Mac을 어디서나 내 눈앞에 있는 것처럼 사용하세요.'),
      h('p', { class: 'muted' }, '사용할 기기 이름을 확인하고 로그인해 시작하세요.'),
      h('label', {}, '이 기기 이름', this.deviceName),
      this.buttons,
      this.progressRow,
      h('div', { class: 'links' },
        h('a', { class: 'button link', href: '/Quorvex/privacy', target: '_blank', rel: 'noopener' }, '개인정보처리방침'),
        h('a', { class: 'button link', href: '/Quorvex/support', target: '_blank', rel: 'noopener' }, '고객지원'),
        this.demoLink),
      h('p', { class: 'muted', style: 'text-align:center;font-size:13px' }, `릴레이: ${client.baseUrl}`)));
  }

  setBusy(busy, text = '') {
    this.busy = busy;
    for (const b of [...this.buttons, this.demoLink]) b.disabled = busy;
    this.progressRow.hidden = !busy;
    this.progressText.textContent = text;
  }

  async signInInBrowser(provider, providerName) {
    if (this.busy) return;
    // Opened now, in the click, so no pop-up blocker stops it; its address follows.
    const tab = window.open('about:blank', '_blank');
    this.setBusy(true, `${providerName} 로그인 및 기기 연결 중...`);
    try {
      await this.client.loginViaWebBridge(provider, this.deviceName.value, (url) => {
        if (tab && !tab.closed) tab.location.href = url;
        else window.open(url, '_blank', 'noopener');
      });
    } catch (error) {
      showToast(errorText(error), 4000);
    } finally {
      if (tab && !tab.closed) tab.close();
      this.setBusy(false);
    }
  }

  openDemoLogin() {
    if (this.busy) return;
    const dialog = openDialog((box, close) => {
      const email = h('input', { type: 'email', id: 'demoEmailField', placeholder: 'demo@example.com', autocomplete: 'username', autofocus: true });
      const password = h('input', { type: 'password', id: 'demoPasswordField', autocomplete: 'current-password' });
      const failure = h('p', { class: 'failure', id: 'demoFailure' });
      const submit = button('로그인', { class: 'button primary', id: 'demoLoginButton' });
      const form = h('form', {}, h('h2', {}, '데모 계정 로그인'),
        h('p', { class: 'muted' }, '안내받은 데모 이메일과 비밀번호를 입력해 주세요.'),
        h('label', {}, '이메일', email), h('label', {}, '비밀번호', password), failure,
        h('div', { class: 'actions' }, button('취소', { id: 'demoCancelButton', onclick: () => close() }), submit));
      const go = async (event) => {
        event?.preventDefault();
        submit.disabled = true;
        failure.textContent = '';
        this.setBusy(true, '데모 계정 로그인 및 기기 연결 중...');
        try {
          await this.client.signInWithReviewerDemo(email.value, password.value, this.deviceName.value);
          close(true);
        } catch (error) {
          failure.textContent = errorText(error);
          submit.disabled = false;
        } finally {
          this.setBusy(false);
        }
      };
      submit.addEventListener('click', go);
      form.addEventListener('submit', go);
      box.append(form);
    }, { dismissible: true, id: 'demoLoginDialog' });
    return dialog.result;
  }

  dispose() {
    this.client.cancelPendingWebBridge();
  }
}
