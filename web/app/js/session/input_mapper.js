// The remote canvas's pointer, wheel and keys as the host's control messages: positions
// normalised to the letterboxed picture, buttons with click counts, one move throttle,
// wheel deltas in pixels, keys with their codes and the modifiers last reported.
import { keyMessage } from '../keymap.js';

export const MULTI_CLICK_INTERVAL_MS = 340;
export const MULTI_CLICK_DISTANCE = 6;
export const EDGE_GRACE = 4;
export const MOVE_THROTTLE_MS = 6;
export const WHEEL_DEAD_ZONE = 0.01;
// One wheel notch without a pixel delta scrolls this far (one wheel click on a Linux host).
export const PIXELS_PER_WHEEL_LINE = 40;
export const TEXT_PIECE_CODE_POINTS = 1000;

// The rectangle in which the picture lies when shown whole inside the canvas ("contain").
export function computeLetterboxedVideoRect(width, height, aspect) {
  if (!(width > 0) || !(height > 0) || !(aspect > 0)) return { left: 0, top: 0, width: 0, height: 0 };
  if (aspect < width / height) {
    const w = aspect * height;
    return { left: (width - w) / 2, top: 0, width: w, height };
  }
  const h = width / aspect;
  return { left: 0, top: (height - h) / 2, width, height: h };
}

// A wheel event's scroll in pixels, signed as the host counts (positive: up and left):
// the browser's deltas point the other way.
export function wheelPixels(event, pageHeight = 800) {
  const scale = event.deltaMode === 1 ? PIXELS_PER_WHEEL_LINE : event.deltaMode === 2 ? pageHeight : 1;
  return { dx: -event.deltaX * scale, dy: -event.deltaY * scale };
}

export function buttonNameFor(button) {
  return button === 2 ? 'right' : button === 1 ? 'middle' : 'left';
}

// Long text in pieces the host types whole; none splits a character.
export function textPieces(text) {
  const chars = [...text];
  const pieces = [];
  for (let i = 0; i < chars.length; i += TEXT_PIECE_CODE_POINTS) {
    pieces.push(chars.slice(i, i + TEXT_PIECE_CODE_POINTS).join(''));
  }
  return pieces;
}

export class RemoteInputMapper {
  constructor(send, aspect, nowMs = () => Date.now()) {
    this.send = send;
    this.aspect = aspect;
    this.nowMs = nowMs;
    this.lastNormX = 0.5;
    this.lastNormY = 0.5;
    this.pressedButton = null;
    this.lastPressButton = 'left';
    this.lastPressMs = 0;
    this.lastPressPos = { x: 0, y: 0 };
    this.clickCount = 1;
    this.lastMoveSentMs = 0;
    this.modifiers = { ctrl: false, alt: false, shift: false, meta: false };
  }

  screenToNormalized(x, y, width, height, clampOutside = false) {
    const r = computeLetterboxedVideoRect(width, height, this.aspect());
    if (!(r.width > 0) || !(r.height > 0)) return null;
    if (!clampOutside) {
      if (x < r.left - EDGE_GRACE || x > r.left + r.width + EDGE_GRACE || y < r.top - EDGE_GRACE ||
          y > r.top + r.height + EDGE_GRACE) {
        return null;
      }
    }
    const nx = (x - r.left) / r.width;
    const ny = (y - r.top) / r.height;
    if (!Number.isFinite(nx) || !Number.isFinite(ny)) return null;
    return { x: Math.min(1, Math.max(0, nx)), y: Math.min(1, Math.max(0, ny)) };
  }

  store(point) {
    this.lastNormX = point.x;
    this.lastNormY = point.y;
  }

  throttled() {
    const now = this.nowMs();
    if (now - this.lastMoveSentMs <= MOVE_THROTTLE_MS) return true;
    this.lastMoveSentMs = now;
    return false;
  }

  sendMouse(action, button, clicks) {
    this.send({ type: 'mouse', action, button, clicks, x: this.lastNormX, y: this.lastNormY, ...this.modifiers });
  }

  pointerDown(x, y, width, height, button) {
    const point = this.screenToNormalized(x, y, width, height);
    if (!point) return;
    this.store(point);
    const now = this.nowMs();
    const sameSpot = Math.hypot(x - this.lastPressPos.x, y - this.lastPressPos.y) <= MULTI_CLICK_DISTANCE;
    if (button === this.lastPressButton && now - this.lastPressMs <= MULTI_CLICK_INTERVAL_MS && sameSpot) {
      this.clickCount = (this.clickCount % 3) + 1;
    } else {
      this.clickCount = 1;
    }
    this.lastPressMs = now;
    this.lastPressPos = { x, y };
    this.lastPressButton = button;
    this.pressedButton = button;
    this.sendMouse('down', button, this.clickCount);
  }

  pointerDrag(x, y, width, height) {
    if (!this.pressedButton) return;
    const point = this.screenToNormalized(x, y, width, height, true);
    if (point) this.store(point);
    if (this.throttled()) return;
    this.sendMouse('drag', this.pressedButton, this.clickCount);
  }

  // A move without a button; answers whether the pointer is over the picture.
  pointerHover(x, y, width, height) {
    const point = this.screenToNormalized(x, y, width, height);
    if (!point) return false;
    this.store(point);
    if (!this.throttled()) this.sendMouse('move', this.lastPressButton, 1);
    return true;
  }

  pointerUp(x, y, width, height) {
    if (!this.pressedButton) return;
    const released = this.pressedButton;
    this.pressedButton = null;
    const point = this.screenToNormalized(x, y, width, height, true);
    if (point) this.store(point);
    this.sendMouse('up', released, this.clickCount);
  }

  pointerCancel() {
    if (!this.pressedButton) return;
    const released = this.pressedButton;
    this.pressedButton = null;
    this.sendMouse('up', released, 1);
  }

  wheel(x, y, width, height, dx, dy) {
    const point = this.screenToNormalized(x, y, width, height);
    if (!point) return;
    this.store(point);
    if (Math.abs(dx) < WHEEL_DEAD_ZONE && Math.abs(dy) < WHEEL_DEAD_ZONE) return;
    this.send({ type: 'scroll', x: this.lastNormX, y: this.lastNormY, dx, dy, isPixel: true, ...this.modifiers });
  }

  key(keyEvent, metaAsCtrl) {
    const { message, modifiers } = keyMessage(keyEvent, metaAsCtrl);
    this.modifiers = modifiers;
    this.send(message);
  }

  text(text) {
    for (const piece of textPieces(text)) this.send({ type: 'text', text: piece });
  }

  forgetHeldInput() {
    this.modifiers = { ctrl: false, alt: false, shift: false, meta: false };
    this.pressedButton = null;
  }
}
