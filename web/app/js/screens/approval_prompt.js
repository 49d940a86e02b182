// Another device of the account asks to connect ("2fa_prompt"): its six-digit code,
// typed here, approves it.
import { button, errorText, h, openDialog, showToast } from '../ui/dom.js';

export class ApprovalPromptPresenter {
  constructor(client) {
    this.client = client;
    this.dialog = null;
    client.addEventListener('signaling', (event) => {
      if (event.detail?.type === '2fa_prompt') this.present(event.detail);
    });
    client.addEventListener('changed', () => {
      if (!client.isAuthenticated && this.dialog) this.dialog.close();
    });
  }

  present(prompt) {
    if (!this.client.isAuthenticated) return;
    this.dialog?.close();
    const requester = typeof prompt.viewerDeviceName === 'string' ? prompt.viewerDeviceName : '다른 기기';
    const host = typeof prompt.hostDeviceName === 'string' ? prompt.hostDeviceName : '';
    this.dialog = openDialog((box, close) => {
      const code = h('input', { type: 'text', id: 'approvalCodeField', inputmode: 'numeric', maxlength: 6, placeholder: '6자리 코드', autofocus: true });
      const failure = h('p', { class: 'failure' });
      const approve = button('접속 승인', { class: 'button primary', id: 'approvalApproveButton' });
      approve.addEventListener('click', async () => {
        approve.disabled = true;
        failure.textContent = '';
        try {
          await this.client.approveConnectionRequest(code.value);
          close(true);
          showToast('✅ 접속을 승인했습니다. 요청한 기기에서 연결이 시작됩니다.', 4000);
        } catch (error) {
          failure.textContent = errorText(error);
          approve.disabled = false;
        }
      });
      code.addEventListener('keydown', (event) => { if (event.key === 'Enter') approve.click(); });
      box.append(h('h2', {}, '🔐 컴퓨터 접속 승인'),
        h('p', { style: 'white-space:pre-line' }, `‘${requester}’ 기기가 접속을 요청했습니다.` + (host ? `\n대상 컴퓨터: ‘${host}’` : '')),
        h('p', { class: 'muted' }, '본인이 요청한 접속이 맞다면, 요청한 기기 화면에 표시된 6자리 코드를 입력하고 승인해 주세요.'),
        code, failure,
        h('div', { class: 'actions' }, button('거절', { id: 'approvalRefuseButton', onclick: () => close(false) }), approve));
    }, { id: 'approvalPromptDialog' });
    this.dialog.result.then(() => { this.dialog = null; });
  }
}
