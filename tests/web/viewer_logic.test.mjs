// The web viewer's input rules: where a pointer lands on the remote screen, click counts,
// the keys the canvas keeps for itself, and the key messages the host receives.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const app = new URL('../../web/app/js/', import.meta.url);
const mapper = await import(new URL('session/input_mapper.js', app));
const keymap = await import(new URL('keymap.js', app));

test('the picture is letterboxed inside the canvas', () => {
  const cases = [
    [[1600, 900, 16 / 9], { left: 0, top: 0, width: 1600, height: 900 }],
    [[2000, 900, 16 / 9], { left: 200, top: 0, width: 1600, height: 900 }],
    [[1600, 1200, 16 / 9], { left: 0, top: 150, width: 1600, height: 900 }],
    [[0, 900, 16 / 9], { left: 0, top: 0, width: 0, height: 0 }],
    [[1600, 900, 0], { left: 0, top: 0, width: 0, height: 0 }],
  ];
  for (const [args, expected] of cases) assert.deepEqual(mapper.computeLetterboxedVideoRect(...args), expected, `${args}`);
});

function recorder(nowMs = () => 1000) {
  const sent = [];
  const input = new mapper.RemoteInputMapper((m) => sent.push(m), () => 16 / 9, nowMs);
  return { sent, input };
}

test('positions normalise to the picture with a small grace outside it', () => {
  const { input } = recorder();
  assert.deepEqual(input.screenToNormalized(800, 450, 1600, 900), { x: 0.5, y: 0.5 });
  assert.deepEqual(input.screenToNormalized(197, 450, 2000, 900), { x: 0, y: 0.5 }, '3 px outside still counts');
  assert.equal(input.screenToNormalized(195, 450, 2000, 900), null, '5 px outside is ignored');
  assert.deepEqual(input.screenToNormalized(-50, 2000, 1600, 900, true), { x: 0, y: 1 }, 'a drag sticks to the edge');
});

test('presses of one button close in time and place count up to three clicks', () => {
  let now = 1000;
  const { sent, input } = recorder(() => now);
  for (let i = 0; i < 4; i++) {
    input.pointerDown(800 + i, 450, 1600, 900, 'left');
    input.pointerUp(800 + i, 450, 1600, 900);
    now += 100;
  }
  assert.deepEqual(sent.filter((m) => m.action === 'down').map((m) => m.clicks), [1, 2, 3, 1]);
  input.pointerDown(800, 450, 1600, 900, 'right');
  assert.equal(sent.at(-1).clicks, 1, 'another button starts again');
  now += 400;
  input.pointerUp(800, 450, 1600, 900);
  input.pointerDown(800, 450, 1600, 900, 'right');
  assert.equal(sent.at(-1).clicks, 1, 'after 340 ms it starts again');
  assert.deepEqual(Object.keys(sent[0]).sort(),
                   ['action', 'alt', 'button', 'clicks', 'ctrl', 'meta', 'shift', 'type', 'x', 'y']);
});

test('moves are throttled and the wheel sends pixels', () => {
  let now = 1000;
  const { sent, input } = recorder(() => now);
  input.pointerHover(10, 10, 1600, 900);
  now += 3;
  input.pointerHover(20, 10, 1600, 900);
  now += 10;
  input.pointerHover(30, 10, 1600, 900);
  assert.equal(sent.filter((m) => m.action === 'move').length, 2);
  input.wheel(800, 450, 1600, 900, 0.001, 0.001);
  input.wheel(800, 450, 1600, 900, 0, 120);
  assert.deepEqual(sent.filter((m) => m.type === 'scroll').map((m) => [m.dx, m.dy, m.isPixel]), [[0, 120, true]]);
  assert.deepEqual(mapper.wheelPixels({ deltaMode: 1, deltaX: 0, deltaY: 3 }), { dx: -0, dy: -120 });
});

test('the canvas keeps the desktop viewer shortcuts and forwards everything else', () => {
  const key = (type, code, mods = {}, extra = {}) => ({
    type, code, key: extra.key ?? '', repeat: extra.repeat ?? false,
    ctrlKey: !!mods.ctrl, altKey: !!mods.alt, shiftKey: !!mods.shift, metaKey: !!mods.meta,
  });
  const cases = [
    [key('keydown', 'KeyF', { ctrl: true, meta: true }), {}, 'fullScreen'],
    [key('keydown', 'F11'), {}, 'fullScreen'],
    [key('keydown', 'F11', { shift: true }), {}, 'key'],
    [key('keydown', 'Space', { ctrl: true }), {}, 'toggleIme'],
    [key('keydown', 'Space', { meta: true }), {}, 'toggleIme'],
    [key('keydown', 'Space', { meta: true }), { cmdSpaceTogglesKorean: false }, 'spotlight'],
    [key('keydown', 'Space', { ctrl: true, alt: true }), {}, 'spotlight'],
    [key('keydown', 'Space', { ctrl: true }, { repeat: true }), {}, 'none'],
    [key('keydown', 'CapsLock'), {}, 'toggleIme'],
    [key('keydown', 'Lang1'), {}, 'toggleIme'],
    [key('keyup', 'Lang1'), {}, 'none'],
    [key('keydown', 'KeyA'), {}, 'key'],
    [key('keydown', 'ShiftLeft', { shift: true }, { repeat: true }), {}, 'none'],
  ];
  for (const [event, context, kind] of cases) {
    assert.equal(keymap.interceptKey(event, context).kind, kind, JSON.stringify(event));
  }
});

test('keys reach the host with codes and flags, Command as Control when asked', () => {
  const copy = keymap.interceptKey({ type: 'keydown', code: 'KeyC', metaKey: true, ctrlKey: false, altKey: false,
                                     shiftKey: false, repeat: false }).event;
  assert.deepEqual(keymap.keyMessage(copy, false).message,
                   { type: 'key', action: 'down', code: 'KeyC', keyCode: 8, repeat: false, ctrl: false, alt: false,
                     shift: false, meta: true });
  assert.deepEqual(keymap.keyMessage(copy, true).message,
                   { type: 'key', action: 'down', code: 'KeyC', keyCode: 8, repeat: false, ctrl: true, alt: false,
                     shift: false, meta: false });
  const command = { action: 'down', code: 'MetaLeft', keyCode: 55, meta: true, ctrl: false, alt: false, shift: false,
                    repeat: false };
  const mapped = keymap.keyMessage(command, true).message;
  assert.equal(mapped.code, 'ControlLeft');
  assert.equal('keyCode' in mapped, false, 'the Command key code would name the wrong key');
});

test('the PIN pad reads digits once, Backspace on repeat, Escape once', () => {
  const pad = (type, code, repeat = false, key = '') => keymap.extractPinPadAction({ type, code, repeat, key });
  assert.equal(pad('keydown', 'Digit7'), '7');
  assert.equal(pad('keydown', 'Numpad0'), '0');
  assert.equal(pad('keydown', 'Digit7', true), null);
  assert.equal(pad('keyup', 'Digit7'), null);
  assert.equal(pad('keydown', 'Backspace', true), 'backspace');
  assert.equal(pad('keydown', 'Delete'), 'backspace');
  assert.equal(pad('keydown', 'Escape'), 'escape');
  assert.equal(pad('keydown', 'Escape', true), null);
  assert.equal(pad('keydown', 'KeyA'), null);
});

test('long text goes in pieces that never split a character', () => {
  const text = '한'.repeat(999) + '😀' + 'a';
  const pieces = mapper.textPieces(text);
  assert.equal(pieces.length, 2);
  assert.equal(pieces[0].endsWith('😀'), true);
  assert.equal(pieces.join(''), text);
});
