// Small helpers for building the screens without a framework.
export function h(tag, props = {}, ...children) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(props ?? {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') element.className = value;
    else if (key === 'text') element.textContent = value;
    // Through the CSSOM: the page's policy refuses style attributes.
    else if (key === 'style') element.style.cssText = value;
    else if (key === 'dataset') Object.assign(element.dataset, value);
    else if (key.startsWith('on') && typeof value === 'function') element.addEventListener(key.slice(2).toLowerCase(), value);
    else if (value === true) element.setAttribute(key, '');
    else element.setAttribute(key, String(value));
  }
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return element;
}

let toastTimer = null;

// A floating notice at the bottom of the window; a leading "Exception: " is never shown.
export function showToast(text, durationMs = 3000) {
  const toast = document.getElementById('toast');
  if (!toast || !text) return;
  toast.textContent = String(text).replace(/^Exception: /, '');
  toast.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { toast.hidden = true; }, durationMs);
}

export function errorText(error) {
  return String(error?.message ?? error ?? '').replace(/^Exception: /, '');
}

// A modal dialog over the page; resolves with what `close` is called with.
export function openDialog(build, { dismissible = false, id = undefined } = {}) {
  let close;
  const result = new Promise((resolve) => { close = resolve; });
  const backdrop = h('div', { class: 'backdrop', id });
  const dialog = h('div', { class: 'dialog', role: 'dialog', 'aria-modal': 'true' });
  backdrop.append(dialog);
  const finish = (value) => {
    backdrop.remove();
    document.removeEventListener('keydown', onKey, true);
    close(value);
  };
  const onKey = (event) => {
    if (event.key === 'Escape' && dismissible) finish(undefined);
  };
  if (dismissible) backdrop.addEventListener('click', (event) => { if (event.target === backdrop) finish(undefined); });
  document.addEventListener('keydown', onKey, true);
  build(dialog, finish);
  document.body.append(backdrop);
  dialog.querySelector('[autofocus]')?.focus();
  return { result, close: finish, element: backdrop };
}

export function button(label, props = {}) {
  return h('button', { type: 'button', class: 'button', ...props }, label);
}
