// The product mark, drawn as an SVG from this origin's own file.
import { h } from './dom.js';

export function productMark(size = 26) {
  return h('img', { class: 'mark', src: 'icon.svg', alt: '', width: size, height: size });
}
