// The key vocabulary of the control channel: W3C `code` names of physical keys and the
// macOS virtual key codes the protocol carries beside them (the host maps either).
export const MAC_KEY_CODES = Object.freeze({
  // editing and navigation
  Escape: 53, Enter: 36, NumpadEnter: 76, Tab: 48, Space: 49, Backspace: 51, Delete: 117, Insert: 114,
  ArrowLeft: 123, ArrowRight: 124, ArrowDown: 125, ArrowUp: 126, Home: 115, End: 119, PageUp: 116, PageDown: 121,
  // letters
  KeyA: 0, KeyS: 1, KeyD: 2, KeyF: 3, KeyH: 4, KeyG: 5, KeyZ: 6, KeyX: 7, KeyC: 8, KeyV: 9, KeyB: 11, KeyQ: 12,
  KeyW: 13, KeyE: 14, KeyR: 15, KeyY: 16, KeyT: 17, KeyO: 31, KeyU: 32, KeyI: 34, KeyP: 35, KeyL: 37, KeyJ: 38,
  KeyK: 40, KeyN: 45, KeyM: 46,
  // digits
  Digit1: 18, Digit2: 19, Digit3: 20, Digit4: 21, Digit6: 22, Digit5: 23, Digit9: 25, Digit7: 26, Digit8: 28,
  Digit0: 29,
  // punctuation
  Equal: 24, Minus: 27, BracketRight: 30, BracketLeft: 33, Quote: 39, Semicolon: 41, Backslash: 42, Comma: 43,
  Slash: 44, Period: 47, Backquote: 50, IntlBackslash: 10, IntlYen: 93,
  // modifiers and locks
  MetaLeft: 55, MetaRight: 54, ShiftLeft: 56, ShiftRight: 60, AltLeft: 58, AltRight: 61, ControlLeft: 59,
  ControlRight: 62, CapsLock: 57, Fn: 63, NumLock: 71,
  // input-method keys
  Lang1: 104, KanaMode: 104, Lang2: 102,
  // function keys
  F1: 122, F2: 120, F3: 99, F4: 118, F5: 96, F6: 97, F7: 98, F8: 100, F9: 101, F10: 109, F11: 103, F12: 111,
  F13: 105, F14: 107, F15: 113, F16: 106, F17: 64, F18: 79, F19: 80, F20: 90,
  // numeric keypad
  Numpad0: 82, Numpad1: 83, Numpad2: 84, Numpad3: 85, Numpad4: 86, Numpad5: 87, Numpad6: 88, Numpad7: 89,
  Numpad8: 91, Numpad9: 92, NumpadDecimal: 65, NumpadMultiply: 67, NumpadAdd: 69, NumpadDivide: 75,
  NumpadSubtract: 78, NumpadEqual: 81,
});

export function macKeyCodeFor(code) {
  return Object.prototype.hasOwnProperty.call(MAC_KEY_CODES, code) ? MAC_KEY_CODES[code] : null;
}

const MODIFIER_CODES = new Set([
  'MetaLeft', 'MetaRight', 'ShiftLeft', 'ShiftRight', 'AltLeft', 'AltRight', 'ControlLeft', 'ControlRight', 'Fn',
]);
export const isModifierCode = (code) => MODIFIER_CODES.has(code);

// The PIN pad's reading of a key, by physical key: a digit (main row or keypad) on a fresh
// press, "backspace" on press and repeat (Backspace, Delete), "escape" on a fresh press.
export function extractPinPadAction(event) {
  if (event.type !== 'keydown') return null;
  const code = event.code || '';
  let match = /^(?:Digit|Numpad)([0-9])$/.exec(code);
  if (!match && !code && /^[0-9]$/.test(event.key || '')) match = [null, event.key];
  if (match) return event.repeat ? null : match[1];
  if (code === 'Backspace' || code === 'Delete' || code === 'NumpadDecimal' ||
      (!code && (event.key === 'Backspace' || event.key === 'Delete'))) {
    return code === 'NumpadDecimal' && event.key !== 'Delete' ? null : 'backspace';
  }
  if ((code === 'Escape' || (!code && event.key === 'Escape')) && !event.repeat) return 'escape';
  return null;
}

// What the remote canvas does with one key, in the desktop viewer's rules (Super is the
// Command key, Alt the Option key):
//   Ctrl+Super+F, F11 alone      full screen
//   Ctrl+Space; Super+Space      the remote Korean/English switch (Super+Space by setting,
//                                 else the remote search); Ctrl+Alt+Space the remote search
//   the Korean/English key, Caps Lock   the remote Korean/English switch
//   everything else              forwarded as a "key" message
// Answers { kind: 'fullScreen' | 'toggleIme' | 'spotlight' | 'key' | 'none', ... }.
export function interceptKey(event, { cmdSpaceTogglesKorean = true } = {}) {
  const down = event.type === 'keydown';
  const fresh = down && !event.repeat;
  const code = event.code || '';
  const exactly = (ctrl, alt, shift, meta) =>
    event.ctrlKey === ctrl && event.altKey === alt && event.shiftKey === shift && event.metaKey === meta;
  const once = (kind) => ({ kind: fresh ? kind : 'none' });
  if ((code === 'KeyF' && exactly(true, false, false, true)) || (code === 'F11' && exactly(false, false, false, false))) {
    return once('fullScreen');
  }
  if (code === 'Space') {
    if (exactly(true, false, false, false)) return once('toggleIme');
    if (exactly(false, false, false, true)) return once(cmdSpaceTogglesKorean ? 'toggleIme' : 'spotlight');
    if (exactly(true, true, false, false)) return once('spotlight');
  }
  if (code === 'Lang1' || code === 'KanaMode' || event.key === 'HangulMode') return once('toggleIme');
  if (code === 'CapsLock') return once('toggleIme');
  if (!down && event.type !== 'keyup') return { kind: 'none' };
  // A modifier's own repeat changes nothing.
  if (isModifierCode(code) && event.repeat) return { kind: 'none' };
  const keyCode = macKeyCodeFor(code);
  return {
    kind: 'key',
    event: {
      action: down ? 'down' : 'up',
      code,
      keyCode,
      meta: event.metaKey === true,
      ctrl: event.ctrlKey === true,
      alt: event.altKey === true,
      shift: event.shiftKey === true,
      repeat: down && event.repeat === true,
    },
  };
}

// The mapping of one forwarded key into the "key" message, with the Command-to-Control
// switch of a Mac viewer facing another host.
export function keyMessage(keyEvent, metaAsCtrl) {
  let { code, keyCode, meta, ctrl } = keyEvent;
  if (metaAsCtrl) {
    if (code === 'MetaLeft' || code === 'MetaRight') {
      code = code === 'MetaLeft' ? 'ControlLeft' : 'ControlRight';
      keyCode = null;
    }
    if (meta) ctrl = true;
    meta = false;
  }
  const modifiers = { ctrl, alt: keyEvent.alt, shift: keyEvent.shift, meta };
  const message = { type: 'key', action: keyEvent.action === 'up' ? 'up' : 'down' };
  if (code) message.code = code;
  if (keyCode !== null && keyCode !== undefined) message.keyCode = keyCode;
  message.repeat = keyEvent.repeat === true;
  Object.assign(message, modifiers);
  return { message, modifiers };
}
