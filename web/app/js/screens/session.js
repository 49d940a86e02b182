// The session screen: the picture with the toolbar, the connection card and the PIN pad, and
// the page's pointer, wheel, keys, drops and pastes handed to the session.
import { button, h, showToast } from '../ui/dom.js';
import { productMark } from '../ui/brand.js';
import { extractPinPadAction, interceptKey } from '../keymap.js';
import { buttonNameFor, wheelPixels } from '../session/input_mapper.js';
import { RemoteSession } from '../session/remote_session.js';
import {
  QUALITY_PROFILES, displayChipText, formatBitrate, formatRemaining, qualityProfileFor,
} from '../session/session_rules.js';

export { sessionTexts } from '../session/remote_session.js';

const STEPS = ['원격 컴퓨터 응답 확인', '가장 빠른 직접 통로 연결', '안전한 화면 전송 준비', '컴퓨터 비밀번호 확인'];
const REVEAL_EDGE = 14;
const HIDE_DISTANCE = 62;

export class RemoteSessionScreen extends RemoteSession {
  constructor(client, host, approval, onLeft) {
    super(client, host, approval, onLeft);
    this.menu = null;
    this.buildDom();
  }

  start() {
    window.quorvexSession = this;
    this.bindWindowEvents();
    super.start();
  }

  // ---- hooks of the session ----

  showStream(stream) {
    this.video.srcObject = stream;
    this.video.play().catch(() => {});
  }

  videoSize() {
    return { width: this.video?.videoWidth ?? 0, height: this.video?.videoHeight ?? 0 };
  }

  releaseView() {
    this.unbindWindowEvents?.();
    this.video.srcObject = null;
    navigator.keyboard?.unlock?.();
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    this.element.remove();
    if (window.quorvexSession === this) window.quorvexLastSession = this;
  }

  focusPinPad() {
    requestAnimationFrame(() => { if (this.shown && !this.unlocked) this.pinPad?.focus(); });
  }

  shakePinDots() {
    this.pinDots?.classList.remove('shake');
    void this.pinDots?.offsetWidth;
    this.pinDots?.classList.add('shake');
  }

  focusTextBar() {
    requestAnimationFrame(() => this.textField.focus());
  }

  get menuOpen() {
    return !!this.menu;
  }

  pickAndSendFiles() {
    if (!this.shown || this.files.sending) return;
    this.fileInput.value = '';
    this.fileInput.click();
  }

  async toggleFullScreen() {
    try {
      if (document.fullscreenElement) {
        await document.exitFullscreen();
      } else {
        await this.element.requestFullscreen({ navigationUI: 'hide' });
        // Where the browser allows it, system keys (Escape, Alt+Tab, the Super key) then
        // reach the remote computer instead of the local one.
        await navigator.keyboard?.lock?.().catch(() => {});
      }
    } catch { /* refused by the browser */ }
  }

  syncCanvasCapture() {
    if (this.canvasActive && document.activeElement !== this.canvas) this.canvas.focus({ preventScroll: true });
  }

  showToast(message) {
    if (this.shown) showToast(message);
  }

  // ---- the page ----

  buildDom() {
    this.video = h('video', { autoplay: true, muted: true, playsinline: true, id: 'remoteVideo' });
    const countFrame = () => {
      if (!this.shown) return;
      this.metrics.framesShown++;
      if (this.metrics.firstFrameAtMs === null) this.metrics.firstFrameAtMs = performance.now();
      this.video.requestVideoFrameCallback?.(countFrame);
    };
    this.video.requestVideoFrameCallback?.(countFrame);
    this.overlay = h('div', { class: 'overlay' });
    this.dropHint = h('div', { class: 'drop-hint', hidden: true },
      `📂 여기에 파일을 놓으면 ${this.host.deviceName}의 다운로드/Quorvex 폴더로 바로 전송됩니다`);
    this.textField = h('input', { type: 'text', id: 'textBarField', placeholder: '한글·영문 텍스트 연속 입력 (Enter 시 즉시 원격 입력)...' });
    const submitText = () => {
      if (!this.unlocked || !this.textField.value) return;
      this.input.text(this.textField.value);
      this.textField.value = '';
    };
    this.textField.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key === 'Enter' && !event.isComposing) {
        event.preventDefault();
        submitText();
      }
    });
    this.textBar = h('div', { class: 'text-bar', id: 'textBar', hidden: true }, this.textField,
      button('전송', { title: '전송', id: 'textBarSend', onclick: submitText }),
      button('✕', { title: '닫기', onclick: () => this.chooseControlMenuEntry('toggle_text_bar') }));
    this.canvas = h('div', { class: 'canvas', tabindex: 0, id: 'remoteCanvas' }, this.video, this.dropHint, this.overlay, this.textBar);
    this.fileInput = h('input', { type: 'file', multiple: true, hidden: true, id: 'fileInput' });
    this.fileInput.addEventListener('change', () => {
      this.sendFiles(this.fileInput.files);
      this.syncCanvasCapture();
    });
    this.toolbar = h('div', { class: 'toolbar', id: 'sessionToolbar' });
    this.warning = h('div', { class: 'warning-strip', hidden: true });
    this.element = h('div', { class: 'session', id: 'sessionScreen' }, this.toolbar, this.warning, this.canvas, this.fileInput);
    // The toolbar never takes the keyboard from the remote screen.
    this.toolbar.addEventListener('mousedown', (event) => event.preventDefault());
    this.toolbar.addEventListener('pointerenter', () => { if (this.isFullScreen) this.setToolbarRevealed(true); });
    this.toolbar.addEventListener('pointerleave', () => { if (this.isFullScreen && !this.menu) this.setToolbarRevealed(false); });
    this.bindCanvasInput();
  }

  canvasPoint(event) {
    const rect = this.canvas.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top, width: rect.width, height: rect.height };
  }

  bindCanvasInput() {
    const c = this.canvas;
    c.addEventListener('contextmenu', (event) => event.preventDefault());
    c.addEventListener('pointerdown', (event) => {
      this.flushPendingClipboard();
      if (!this.unlocked || event.target.closest('.text-bar')) return;
      event.preventDefault();
      if (this.textBarVisible) {
        this.textBarVisible = false;
        this.render();
      }
      this.syncCanvasCapture();
      c.setPointerCapture?.(event.pointerId);
      const p = this.canvasPoint(event);
      this.input.pointerDown(p.x, p.y, p.width, p.height, buttonNameFor(event.button));
    });
    c.addEventListener('pointermove', (event) => {
      if (!this.unlocked) return;
      const p = this.canvasPoint(event);
      if (event.buttons && this.input.pressedButton) return this.input.pointerDrag(p.x, p.y, p.width, p.height);
      if (this.isFullScreen) this.revealToolbarFor(p.y);
      const over = this.input.pointerHover(p.x, p.y, p.width, p.height);
      if (over !== this.pointerOverVideo) {
        this.pointerOverVideo = over;
        if (this.showsRemoteCursor) this.render();
      }
    });
    c.addEventListener('pointerup', (event) => {
      if (!this.unlocked) return;
      const p = this.canvasPoint(event);
      this.input.pointerUp(p.x, p.y, p.width, p.height);
    });
    c.addEventListener('pointercancel', () => { if (this.unlocked) this.input.pointerCancel(); });
    c.addEventListener('pointerleave', () => {
      if (this.showsRemoteCursor && this.pointerOverVideo) {
        this.pointerOverVideo = false;
        this.render();
      }
    });
    c.addEventListener('wheel', (event) => {
      if (!this.unlocked) return;
      event.preventDefault();
      const p = this.canvasPoint(event);
      const { dx, dy } = wheelPixels(event, p.height);
      this.input.wheel(p.x, p.y, p.width, p.height, dx, dy);
    }, { passive: false });
    c.addEventListener('dragover', (event) => {
      if (!this.unlocked || !event.dataTransfer?.types?.includes('Files')) return;
      event.preventDefault();
      if (!this.dragHovering) {
        this.dragHovering = true;
        this.render();
      }
    });
    c.addEventListener('dragleave', () => {
      this.dragHovering = false;
      this.render();
    });
    c.addEventListener('drop', (event) => {
      event.preventDefault();
      this.dragHovering = false;
      this.render();
      this.sendFiles(event.dataTransfer?.files);
    });
    // A paste into the page hands its text over even where the clipboard cannot be polled.
    c.addEventListener('paste', (event) => {
      const pasted = event.clipboardData?.getData('text/plain');
      if (pasted) this.offerLocalClipboard(pasted);
    });
  }

  bindWindowEvents() {
    const onKey = (event) => {
      if (!this.shown) return;
      if (this.pinOverlayVisible && !this.unlocked) {
        const action = extractPinPadAction(event);
        if (!action) return;
        event.preventDefault();
        if (action === 'escape') return this.hangupAndPop();
        if (action === 'backspace') return this.onPinBackspace();
        return this.onPinDigit(Number(action));
      }
      if (!this.canvasActive || document.activeElement !== this.canvas) return;
      const decision = interceptKey(event, { cmdSpaceTogglesKorean: this.cmdSpaceTogglesKorean });
      // Paste shortcuts stay with the browser long enough to deliver their text first.
      if (!(event.type === 'keydown' && (event.ctrlKey || event.metaKey) && event.code === 'KeyV')) event.preventDefault();
      if (decision.kind === 'fullScreen') return this.toggleFullScreen();
      if (decision.kind === 'toggleIme') return this.toggleRemoteIme();
      if (decision.kind === 'spotlight') return this.sendMacro('win_start');
      if (decision.kind === 'key') this.input.key(decision.event, this.mapMacCmdToWinCtrl && !this.rules.hostIsMac);
    };
    const onBlur = () => {
      if (!this.shown) return;
      this.input.forgetHeldInput();
      if (this.unlocked) this.sendControl({ type: 'release_all_keys' });
    };
    const onFullScreen = () => {
      this.isFullScreen = document.fullscreenElement === this.element;
      if (!this.isFullScreen) {
        this.toolbarRevealed = false;
        navigator.keyboard?.unlock?.();
      }
      this.render();
    };
    const onOutside = (event) => {
      if (this.menu && !this.menu.contains(event.target) && !event.target.closest?.('[data-menu]')) this.closeMenu();
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKey, true);
    window.addEventListener('blur', onBlur);
    document.addEventListener('fullscreenchange', onFullScreen);
    document.addEventListener('pointerdown', onOutside, true);
    this.unbindWindowEvents = () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('keyup', onKey, true);
      window.removeEventListener('blur', onBlur);
      document.removeEventListener('fullscreenchange', onFullScreen);
      document.removeEventListener('pointerdown', onOutside, true);
    };
  }

  revealToolbarFor(y) {
    if (y <= REVEAL_EDGE) this.setToolbarRevealed(true);
    else if (y > HIDE_DISTANCE && !this.menu) this.setToolbarRevealed(false);
  }

  setToolbarRevealed(revealed) {
    if (revealed === this.toolbarRevealed) return;
    this.toolbarRevealed = revealed;
    this.render();
  }

  openMenu(anchor, entries, choose, { closeFirst = true } = {}) {
    this.closeMenu();
    const menu = h('div', { class: 'menu', role: 'menu' });
    for (const entry of entries) {
      if (!entry) {
        menu.append(h('hr'));
        continue;
      }
      menu.append(button(entry.label, { class: entry.checked ? 'checked' : '', dataset: { value: entry.value },
        onclick: () => {
          if (closeFirst) this.closeMenu();
          choose(entry.value);
          if (!closeFirst) this.closeMenu();
        } }));
    }
    const rect = anchor.getBoundingClientRect();
    const host = this.element.getBoundingClientRect();
    menu.style.top = `${rect.bottom - host.top + 4}px`;
    menu.style.right = `${Math.max(8, host.right - rect.right)}px`;
    this.menu = menu;
    this.element.append(menu);
    this.render();
  }

  closeMenu() {
    if (!this.menu) return;
    this.menu.remove();
    this.menu = null;
    this.render();
    this.syncCanvasCapture();
  }

  render() {
    if (!this.element) return;
    const unlocked = this.unlocked;
    const name = this.host.deviceName;
    let title = `${name} · ${this.statusText}`;
    if (unlocked) {
      title = `${name} · ${this.remoteWidth}×${this.remoteHeight}`;
      if (this.latencyMs !== null) title += ` · ${this.latencyMs}ms`;
      title += ` · ${formatRemaining(this.remainingSec)}`;
    }
    // Rebuilt only when something on it changed, so a click never lands on a button that
    // is being replaced.
    const signature = JSON.stringify([unlocked, this.receiveBitrateBps !== null && formatBitrate(this.receiveBitrateBps),
      this.remoteImeKorean, this.files.sending, this.files.sending && Math.round(100 * this.files.progress),
      this.files.fileName, displayChipText(this.displayPresets, this.activePresetId), this.qualityProfileId, this.isFullScreen]);
    if (signature !== this.toolbarSignature) {
      this.toolbarSignature = signature;
      this.toolbar.replaceChildren(...this.toolbarItems(unlocked, name, title));
    }
    // The title changes every second (the countdown): its text only.
    const titleElement = this.toolbar.querySelector('#sessionTitle');
    if (titleElement && titleElement.textContent !== title) {
      titleElement.textContent = title;
      titleElement.title = title;
    }
    this.toolbar.classList.toggle('revealed', this.toolbarRevealed || !!this.menu);
    this.element.classList.toggle('fullscreen', this.isFullScreen);

    const warn = unlocked && this.host.platform === 'macos' && !this.hostAccessibilityGranted;
    this.warning.hidden = !warn;
    if (warn) {
      this.warning.replaceChildren(h('span', {}, `${name}에서 [시스템 설정 → 개인정보 보호 및 보안 → 손쉬운 사용]의 Quorvex Host 스위치를 켜야 마우스·키보드가 동작합니다.`),
        button('원격 Mac에 설정창 띄우기', { onclick: () => this.sendControl({ type: 'request_host_permissions' }) }));
    }
    this.canvas.classList.toggle('hide-cursor', unlocked && this.showsRemoteCursor && this.pointerOverVideo);
    this.dropHint.hidden = !(this.dragHovering && unlocked);
    this.textBar.hidden = !(unlocked && this.textBarVisible);
    this.renderOverlay();
  }

  toolbarItems(unlocked, name, title) {
    const items = [
      button('← 기기 목록', { id: 'backToDevices', onclick: () => this.hangupAndPop() }),
      productMark(22),
      h('span', { class: `live-dot${unlocked ? ' on' : ''}` }),
      h('span', { class: 'title', id: 'sessionTitle', title }, title),
    ];
    if (unlocked && this.receiveBitrateBps !== null) {
      items.push(h('span', { class: 'rate', id: 'rateChip' }, formatBitrate(this.receiveBitrateBps)));
    }
    if (unlocked) {
      items.push(button(this.remoteImeKorean ? '한글 🇰🇷' : 'ENG 🇺🇸', { class: 'ime', id: 'imeChip',
        title: '원격 한/영 전환 (단축키: CapsLock 또는 Ctrl+Space)', onclick: () => this.toggleRemoteIme() }));
    }
    items.push(h('span', { class: 'spacer' }));
    if (unlocked) {
      if (this.files.sending) {
        items.push(h('span', { class: 'progress', id: 'fileProgress' },
          `📤 ${this.files.fileName} ${Math.round(100 * this.files.progress)}%`));
      } else {
        items.push(button('파일전송', { id: 'sendFiles', title: '파일을 선택하거나 화면으로 끌어놓아 원격 컴퓨터로 바로 전송',
                                       onclick: () => this.pickAndSendFiles() }));
      }
      if (this.rules.offersDisplayPresets) {
        const chip = button(displayChipText(this.displayPresets, this.activePresetId), {
          id: 'displayChip', dataset: { menu: 'display' },
          title: this.rules.hostIsMac ? '원격 Mac 해상도 / Retina 가상 디스플레이 전환' : '원격 화면 해상도 / 가상 디스플레이 전환' });
        chip.addEventListener('click', () => this.openMenu(chip, this.displayPresets.map((p) => {
          const id = p.id || 'native';
          return { value: id, label: p.title || id, checked: id === this.activePresetId };
        }), (id) => this.applyRemoteDisplayPreset(id)));
        items.push(chip);
      }
      const quality = button(qualityProfileFor(this.qualityProfileId).label, { id: 'qualityChip', dataset: { menu: 'quality' },
                                                                             title: '화질 및 프레임 레이트 설정' });
      quality.addEventListener('click', () => this.openMenu(quality, QUALITY_PROFILES.map((p) => (
        { value: p.id, label: p.label, checked: p.id === this.qualityProfileId })), (id) => this.applyQualityProfile(id)));
      items.push(quality);
      const control = button('제어·설정', { id: 'controlChip', dataset: { menu: 'control' }, title: '원격 시스템 단축키 및 제어 설정' });
      control.addEventListener('click', () => this.openMenu(control, this.controlMenuEntries(),
                                                            (value) => this.chooseControlMenuEntry(value), { closeFirst: false }));
      items.push(control);
      items.push(button(this.isFullScreen ? '창모드' : '전체화면', { id: 'fullScreen',
        title: this.viewerIsMac ? '전체화면 전환 (Ctrl+Cmd+F)' : '전체화면 전환 (Ctrl+Super+F)', onclick: () => this.toggleFullScreen() }));
    }
    items.push(button('연결 종료', { class: 'hangup', id: 'hangup', onclick: () => this.hangupAndPop() }));
    return items;
  }

  renderOverlay() {
    const mode = this.unlocked ? 'none' : this.pinOverlayVisible ? 'pin' : 'progress';
    this.overlay.classList.toggle('passive', mode === 'none');
    if (mode === 'none') {
      if (this.overlayMode !== 'none') this.overlay.replaceChildren();
      this.overlayMode = mode;
      return;
    }
    if (mode === 'progress') {
      const signature = `${this.connectStep}|${this.statusText}`;
      if (this.overlayMode === mode && this.progressSignature === signature) return;
      this.progressSignature = signature;
      this.overlayMode = mode;
      this.pinPad = null;
      this.overlay.replaceChildren(h('div', { class: 'progress-card', id: 'connectionProgressCard' },
        h('div', { class: 'radar' }),
        h('h2', {}, this.host.deviceName),
        h('p', { class: 'muted', id: 'connectStatus' }, this.statusText),
        h('div', { class: 'bar' }, h('div', { style: `width:${this.connectStep * 25}%` })),
        h('ol', {}, STEPS.map((label, i) => {
          const step = i + 1;
          const state = step < this.connectStep ? 'done' : step === this.connectStep ? 'current' : 'todo';
          return h('li', { class: state }, label);
        })),
        button('연결 취소', { id: 'cancelConnect', onclick: () => this.hangupAndPop() })));
      return;
    }
    if (this.overlayMode !== 'pin') {
      this.overlayMode = 'pin';
      this.pinDots = h('div', { class: 'pin-dots', id: 'pinDots' });
      this.pinHint = h('p', { class: 'hint' });
      const keys = h('div', { class: 'keys' });
      for (const digit of [1, 2, 3, 4, 5, 6, 7, 8, 9]) {
        keys.append(button(String(digit), { dataset: { digit }, onclick: () => this.onPinDigit(digit) }));
      }
      keys.append(button('취소', { id: 'pinCancel', onclick: () => this.hangupAndPop() }),
        button('0', { dataset: { digit: 0 }, onclick: () => this.onPinDigit(0) }),
        button('⌫', { id: 'pinBackspace', onclick: () => this.onPinBackspace() }));
      this.pinPad = h('div', { class: 'pin-pad', tabindex: 0, id: 'pinPad' }, productMark(40),
        h('h2', {}, `${this.host.deviceName} 비밀번호 입력`), this.pinHint, this.pinDots, keys);
      this.pinPad.addEventListener('pointerdown', () => this.pinPad.focus());
      this.overlay.replaceChildren(this.pinPad);
    }
    const lockout = this.pinLockoutRemainingSec;
    const warn = lockout !== null || this.attemptsRemaining <= 4;
    this.pinHint.className = `hint${warn ? ' warn' : ''}`;
    if (lockout !== null) {
      this.pinHint.textContent = `보안 PIN 불일치 누적으로 잠금되었습니다\n${formatRemaining(lockout)} 후 다시 접속할 수 있습니다`;
    } else {
      this.pinHint.textContent = warn
        ? `비밀번호가 일치하지 않습니다 (남은 기회: ${this.attemptsRemaining}회)`
        : '키보드 숫자(0~9)로 6자리 비밀번호를 입력해 주세요';
    }
    // The keys rest while the host refuses every PIN; cancelling stays possible.
    for (const key of this.pinPad.querySelectorAll('[data-digit], #pinBackspace')) key.disabled = lockout !== null;
    this.pinDots.replaceChildren(...[0, 1, 2, 3, 4, 5].map((i) => h('span', { class: i < this.pinDigits.length ? 'filled' : '' })));
  }
}

