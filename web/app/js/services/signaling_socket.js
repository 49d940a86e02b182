// The signaling WebSocket: one connection while signed in, a ping every 22 s once the relay
// accepted it, and a reconnection 3 s after any end while still signed in.
const PING_MS = 22000;
const RECONNECT_MS = 3000;

export class SignalingSocket {
  constructor(url, { onText, onEnded, shouldReconnect }) {
    this.url = url;
    this.onText = onText;
    this.onEnded = onEnded;
    this.shouldReconnect = shouldReconnect;
    this.ws = null;
    this.pingTimer = null;
    this.reconnectTimer = null;
  }

  open() {
    this.close();
    const ws = new WebSocket(this.url);
    this.ws = ws;
    ws.onmessage = (event) => {
      if (ws === this.ws && typeof event.data === 'string') this.onText(event.data);
    };
    ws.onclose = (event) => {
      if (ws !== this.ws) return;
      this.ws = null;
      this.stopPing();
      this.onEnded?.(event.code);
      if (this.shouldReconnect()) this.reconnectTimer = setTimeout(() => {
        this.reconnectTimer = null;
        if (this.shouldReconnect()) this.open();
      }, RECONNECT_MS);
    };
  }

  // Silently: no reconnection follows.
  close() {
    clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    this.stopPing();
    const ws = this.ws;
    this.ws = null;
    if (ws) {
      ws.onclose = null;
      ws.onmessage = null;
      try { ws.close(1000); } catch { /* already closed */ }
    }
  }

  send(message) {
    if (this.ws && this.ws.readyState === WebSocket.OPEN) this.ws.send(JSON.stringify(message));
  }

  get connected() {
    return !!this.ws && this.ws.readyState === WebSocket.OPEN;
  }

  restartPing() {
    this.stopPing();
    if (!this.ws) return;
    this.pingTimer = setInterval(() => this.send({ type: 'ping' }), PING_MS);
  }

  stopPing() {
    clearInterval(this.pingTimer);
    this.pingTimer = null;
  }
}
