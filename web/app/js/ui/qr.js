// The QR code of the relay's approval page for a code, drawn by the relay itself.
import { h } from './dom.js';

export function approvalQrImage(shortCode, scale = 4) {
  return h('img', { class: 'qr', id: 'approvalQrCode', alt: '', width: 33 * scale, height: 33 * scale,
                    src: `/approve/qr.svg?code=${encodeURIComponent(shortCode)}` });
}
