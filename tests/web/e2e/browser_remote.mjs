// A person at Debian's headless chromium, on the web viewer, under remote control: one
// JSON command per line on standard input, one JSON answer per line on standard output.
// The end-to-end tests drive it and check on the host what the clicks and keys did.
import { createInterface } from 'node:readline';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

const relayUrl = process.env.QUORVEX_RELAY_URL;
const screenshotDir = process.env.QUORVEX_SCREENSHOT_DIR || '';
const STEP_MS = Number(process.env.QUORVEX_BROWSER_STEP_MS || 30000);

// Chromium as found on PATH (a setting may name another).
function chromiumPath() {
  if (process.env.QUORVEX_CHROMIUM) return process.env.QUORVEX_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* next */ }
  }
  throw new Error('chromium is not installed');
}

const profile = mkdtempSync(join(tmpdir(), 'quorvex-browser-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumPath(),
  headless: true,
  viewport: { width: 1280, height: 800 },
  locale: 'ko-KR',
  // A test relay's own self-signed certificate.
  ignoreHTTPSErrors: process.env.QUORVEX_BROWSER_TRUST_ANY_CERT === '1',
  // This machine's network is closed: no background fetches, no component updates.
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
});
await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: relayUrl });
const page = context.pages()[0] ?? await context.newPage();
page.setDefaultTimeout(STEP_MS);
const logs = [];
page.on('console', (message) => logs.push(`${message.type()}: ${message.text()}`));
page.on('pageerror', (error) => logs.push(`pageerror: ${error.message}`));

async function shot(name) {
  if (!screenshotDir) return;
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: join(screenshotDir, name) });
}

// Where a point of the remote screen (0..1 each way) is drawn in the page.
async function pagePointFor(x, y) {
  return page.evaluate(([nx, ny]) => {
    const session = window.quorvexSession;
    const rect = document.getElementById('remoteCanvas').getBoundingClientRect();
    const aspect = session.remoteAspect();
    let left = 0, top = 0, width = rect.width, height = rect.height;
    if (aspect < rect.width / rect.height) { width = aspect * rect.height; left = (rect.width - width) / 2; }
    else { height = rect.width / aspect; top = (rect.height - height) / 2; }
    return { x: rect.left + left + nx * width, y: rect.top + top + ny * height };
  }, [x, y]);
}

async function toastText() {
  return page.evaluate(() => { const t = document.getElementById('toast'); return t && !t.hidden ? t.textContent : ''; });
}

// A notice left from an earlier step must not pass for the next one's.
async function clearToast() {
  await page.evaluate(() => {
    const toast = document.getElementById('toast');
    toast.hidden = true;
    toast.textContent = '';
  });
}

const commands = {
  async open() {
    await page.goto(`${relayUrl}/app/`);
    await page.waitForSelector('#onboardingScreen');
    await shot('web-viewer-sign-in.png');
    return {};
  },
  async signIn({ email, password, deviceName }) {
    if (deviceName) await page.fill('#deviceNameField', deviceName);
    await page.click('#demoLoginLink');
    await page.fill('#demoEmailField', email);
    await page.fill('#demoPasswordField', password);
    await shot('web-viewer-demo-login.png');
    await page.click('#demoLoginButton');
    await page.waitForSelector('#dashboardScreen');
    const viewerDeviceId = await page.evaluate(() => window.quorvexClient.viewerDeviceId);
    const keyExtractable = await page.evaluate(() => window.quorvexClient.identity.keyPair.privateKey.extractable);
    return { viewerDeviceId, keyExtractable };
  },
  // The relay's own sign-in page, in the tab the viewer opens for it.
  async signInOnRelayPage({ email, password, provider = 'google' }) {
    const [tab] = await Promise.all([context.waitForEvent('page'), page.click(`#${provider}SignInButton`)]);
    await tab.waitForURL(/\/auth\/signin\?/);
    await tab.fill('input[name=email]', email);
    await tab.fill('input[name=password]', password);
    await tab.check('input[name=confirm]');
    if (screenshotDir) await tab.screenshot({ path: join(screenshotDir, 'web-viewer-relay-sign-in.png') });
    await tab.click('button[type=submit]');
    await page.waitForSelector('#dashboardScreen');
    await page.bringToFront();
    return { viewerDeviceId: await page.evaluate(() => window.quorvexClient.viewerDeviceId) };
  },
  // Another device asked to connect: its code, typed into this browser's prompt.
  async approvePrompt({ shortCode }) {
    await page.waitForSelector('#approvalPromptDialog');
    await page.fill('#approvalCodeField', shortCode);
    await shot('web-viewer-approve-other-device.png');
    await page.click('#approvalApproveButton');
    await page.waitForSelector('#approvalPromptDialog', { state: 'detached' });
    return { notice: await toastText() };
  },
  async waitHostOnline({ deviceId }) {
    const card = `.host-card[data-device-id="${deviceId}"] [data-action="connect"]:not([disabled])`;
    await page.waitForSelector(card);
    await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity)
      .map((a) => a.finished.catch(() => {}))));
    await shot('web-viewer-dashboard.png');
    return {};
  },
  async connect({ deviceId }) {
    await page.click(`.host-card[data-device-id="${deviceId}"] [data-action="connect"]`);
    await page.waitForSelector('#approvalShortCode');
    await page.waitForFunction(() => document.getElementById('approvalQrCode')?.complete);
    await shot('web-viewer-approval.png');
    return { shortCode: (await page.textContent('#approvalShortCode')).trim(), at: Date.now() };
  },
  async waitPinPad() {
    await page.waitForSelector('#pinPad');
    await page.waitForFunction(() => document.activeElement?.id === 'pinPad');
    await shot('web-viewer-pin.png');
    return {};
  },
  async waitPinHint({ contains }) {
    await page.waitForFunction((text) => document.querySelector('#pinPad .hint')?.textContent.includes(text), contains);
    await page.waitForFunction(() => document.querySelectorAll('#pinDots .filled').length === 0);
    await shot('web-viewer-pin-failed.png');
    return { hint: await page.textContent('#pinPad .hint') };
  },
  async typePin({ pin }) {
    for (const digit of pin) await page.keyboard.press(`Digit${digit}`);
    return {};
  },
  async waitUnlocked() {
    await page.waitForFunction(() => window.quorvexSession?.unlocked && window.quorvexSession.metrics.firstFrameAtMs !== null);
    return page.evaluate(() => ({ width: window.quorvexSession.remoteWidth, height: window.quorvexSession.remoteHeight }));
  },
  // The colour of the decoded picture at a point of the remote screen, as the page shows it.
  async videoColour({ x, y }) {
    return page.evaluate(([nx, ny]) => {
      const video = document.getElementById('remoteVideo');
      const canvas = document.createElement('canvas');
      canvas.width = video.videoWidth;
      canvas.height = video.videoHeight;
      const context2d = canvas.getContext('2d');
      context2d.drawImage(video, 0, 0);
      const px = Math.min(canvas.width - 1, Math.floor(nx * canvas.width));
      const py = Math.min(canvas.height - 1, Math.floor(ny * canvas.height));
      const [r, g, b] = context2d.getImageData(px, py, 1, 1).data;
      return { r, g, b, videoWidth: video.videoWidth, videoHeight: video.videoHeight };
    }, [x, y]);
  },
  async click({ x, y, button = 'left' }) {
    const at = await pagePointFor(x, y);
    await page.mouse.click(at.x, at.y, { button });
    return at;
  },
  async drag({ from, to }) {
    const start = await pagePointFor(from[0], from[1]);
    const end = await pagePointFor(to[0], to[1]);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(end.x, end.y, { steps: 12 });
    await page.mouse.up();
    return {};
  },
  async wheel({ x, y, deltaY }) {
    const at = await pagePointFor(x, y);
    await page.mouse.move(at.x, at.y);
    await page.mouse.wheel(0, deltaY);
    return {};
  },
  async typeKeys({ text }) {
    await page.focus('#remoteCanvas');
    await page.keyboard.type(text, { delay: 20 });
    return {};
  },
  async typeInTextBar({ text }) {
    await page.click('#controlChip');
    await page.click('.menu [data-value="toggle_text_bar"]');
    await page.waitForSelector('#textBar:not([hidden])');
    await page.fill('#textBarField', text);
    await shot('web-viewer-text-bar.png');
    await page.press('#textBarField', 'Enter');
    await page.click('#controlChip');
    await shot('web-viewer-control-menu.png');
    await page.click('.menu [data-value="toggle_text_bar"]');
    return {};
  },
  async setClipboard({ text }) {
    await page.evaluate((t) => navigator.clipboard.writeText(t), text);
    return {};
  },
  async readClipboard() {
    return { text: await page.evaluate(() => navigator.clipboard.readText()) };
  },
  async sendFile({ path }) {
    await clearToast();
    await page.setInputFiles('#fileInput', path);
    await page.waitForFunction(() => (() => { const t = document.getElementById('toast'); return !t.hidden && /전송 완료/.test(t.textContent); })(), null, { timeout: 60000 });
    return { notice: await toastText() };
  },
  // Files dropped on the picture, as a file manager's drag would bring them.
  async dropFile({ name, text }) {
    await clearToast();
    const transfer = await page.evaluateHandle(([n, t]) => {
      const data = new DataTransfer();
      data.items.add(new File([t], n, { type: 'text/plain' }));
      return data;
    }, [name, text]);
    await page.dispatchEvent('#remoteCanvas', 'dragover', { dataTransfer: transfer });
    await shot('web-viewer-drop-hint.png');
    await page.dispatchEvent('#remoteCanvas', 'drop', { dataTransfer: transfer });
    await page.waitForFunction(() => (() => { const t = document.getElementById('toast'); return !t.hidden && /전송 완료/.test(t.textContent); })());
    return { notice: await toastText() };
  },
  async chooseQuality({ id }) {
    await page.click('#qualityChip');
    await shot('web-viewer-quality-menu.png');
    await page.click(`.menu [data-value="${id}"]`);
    return { label: (await page.textContent('#qualityChip')).trim() };
  },
  // What the page measured: approval to first picture, pictures shown over `seconds`, and
  // the round trip the toolbar shows.
  async metrics({ seconds = 5 }) {
    const before = await page.evaluate(() => ({ frames: window.quorvexSession.metrics.framesShown, at: performance.now() }));
    await page.waitForTimeout(seconds * 1000);
    return page.evaluate((b) => {
      const s = window.quorvexSession;
      return {
        approvalToFirstFrameMs: s.metrics.firstFrameAtMs - s.metrics.approvedAtMs,
        framesPerSecond: (s.metrics.framesShown - b.frames) / ((performance.now() - b.at) / 1000),
        latencyMs: s.latencyMs,
        title: document.getElementById('sessionTitle')?.textContent ?? '',
      };
    }, before);
  },
  // Full screen from the toolbar: the toolbar slides out of the picture and back in at the
  // top edge; Ctrl+Super+F on the remote screen leaves full screen again.
  async fullScreen() {
    await page.click('#fullScreen');
    await page.waitForFunction(() => document.fullscreenElement?.id === 'sessionScreen');
    const locked = await page.evaluate(async () => {
      try { await navigator.keyboard?.lock?.(); return true; } catch { return false; }
    });
    await page.mouse.move(640, 400);
    await page.waitForFunction(() => !document.getElementById('sessionToolbar').classList.contains('revealed'));
    await page.mouse.move(640, 300);
    await page.mouse.move(640, 2);
    await page.waitForFunction(() => document.getElementById('sessionToolbar').classList.contains('revealed') &&
      document.getElementById('sessionToolbar').getBoundingClientRect().top >= 0);
    const label = (await page.textContent('#fullScreen')).trim();
    await shot('web-viewer-full-screen.png');
    await page.mouse.move(640, 400);
    await page.focus('#remoteCanvas');
    await page.keyboard.press('Control+Meta+KeyF');
    await page.waitForFunction(() => !document.fullscreenElement);
    return { label, keyboardLock: locked };
  },
  async screenshot({ name }) {
    await shot(name);
    return {};
  },
  async hangup() {
    await page.click('#hangup');
    await page.waitForSelector('#sessionScreen', { state: 'detached' });
    await page.waitForSelector('#dashboardScreen');
    return {};
  },
  // The session ended from the host's side: the notice it left.
  async waitSessionEnded() {
    await page.waitForSelector('#sessionScreen', { state: 'detached', timeout: 20000 });
    const notice = await toastText();
    await shot('web-viewer-ended.png');
    return { notice };
  },
  async openAccountSheet() {
    await clearToast();
    await page.click('#accountButton');
    await page.waitForSelector('#accountSheet');
    await shot('web-viewer-account.png');
    await page.mouse.click(5, 5);
    return {};
  },
  async removeThisBrowser() {
    await page.click('#accountButton');
    await page.click('#removeBrowserButton');
    await page.click('#confirmButton');
    await page.waitForSelector('#onboardingScreen');
    return { viewerDeviceId: await page.evaluate(() => window.quorvexClient.viewerDeviceId) };
  },
  // Signed out by the relay (this browser's device was removed elsewhere).
  async waitSignedOut() {
    await page.waitForSelector('#onboardingScreen', { timeout: 20000 });
    return { viewerDeviceId: await page.evaluate(() => window.quorvexClient.viewerDeviceId) };
  },
  async waitSignalingConnected() {
    await page.waitForFunction(() => window.quorvexClient.socket.connected && window.quorvexClient.socket.pingTimer !== null);
    return {};
  },
  async logs() {
    return { logs };
  },
};

let queue = Promise.resolve();
const quit = async (code) => {
  await context.close().catch(() => {});
  rmSync(profile, { recursive: true, force: true });
  process.exit(code);
};
const lines = createInterface({ input: process.stdin });
lines.on('line', (line) => {
  queue = queue.then(async () => {
    let request;
    try {
      request = JSON.parse(line);
    } catch {
      return;
    }
    if (request.command === 'quit') return quit(0);
    const run = commands[request.command];
    try {
      if (!run) throw new Error(`unknown command ${request.command}`);
      const answer = await run(request);
      process.stdout.write(JSON.stringify({ ok: true, ...answer }) + '\n');
    } catch (error) {
      await shot(`failure-${request.command}.png`).catch(() => {});
      process.stdout.write(JSON.stringify({ ok: false, error: String(error?.message ?? error).split('\n')[0], logs: logs.slice(-20) }) + '\n');
    }
  });
});
// The test went away: so does the browser.
lines.on('close', () => queue.then(() => quit(0)));
process.stdout.write(JSON.stringify({ ok: true, ready: true }) + '\n');
