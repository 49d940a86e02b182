// Files to the host over the control channel: "file_start", 16 KiB chunks in Base64, then
// "file_end"; one batch at a time, waiting while the channel holds more than 256 KiB.
import { encodeBase64 } from '../protocol/base64.js';

export const CHUNK_BYTES = 16384;
export const BACK_PRESSURE_BYTES = 262144;
const BACK_PRESSURE_WAIT_MS = 8;
const MAX_WAITS_PER_CHUNK = 250;
const PROGRESS_STEP = 0.03;

export function transferIdFor(unixMicros, index) {
  return `tx_${unixMicros}_${index}`;
}

function unixMicrosNow() {
  return BigInt(Math.round((performance.timeOrigin + performance.now()) * 1000)).toString();
}

export class FileTransferSender {
  constructor(channel, changed, failed) {
    this.channelOf = channel;
    this.changed = changed;
    this.failed = failed;
    this.sending = false;
    this.fileName = '';
    this.progress = 0;
    this.generation = 0;
    this.currentTransferId = null;
    this.skipCurrent = false;
    this.drained = null;
  }

  channelDrained() {
    this.drained?.();
  }

  cancel() {
    this.generation++;
    this.sending = false;
    this.fileName = '';
  }

  // The host refused the file while it still streams: nothing more of it goes.
  refused(transferId) {
    if (this.sending && transferId === this.currentTransferId) this.skipCurrent = true;
  }

  sendText(message) {
    const channel = this.channelOf();
    if (!channel || channel.readyState !== 'open') return false;
    channel.send(JSON.stringify(message));
    return true;
  }

  async waitForRoom(generation) {
    for (let waits = 0; waits < MAX_WAITS_PER_CHUNK; waits++) {
      const channel = this.channelOf();
      if (!channel || channel.bufferedAmount <= BACK_PRESSURE_BYTES || generation !== this.generation) return;
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, BACK_PRESSURE_WAIT_MS);
        this.drained = () => { clearTimeout(timer); resolve(); };
      });
      this.drained = null;
    }
  }

  async send(files) {
    if (this.sending || !files.length) return;
    const generation = ++this.generation;
    this.sending = true;
    this.progress = 0;
    this.changed();
    try {
      for (let index = 0; index < files.length; index++) {
        const file = files[index];
        if (generation !== this.generation) return;
        const transferId = transferIdFor(unixMicrosNow(), index);
        this.currentTransferId = transferId;
        this.skipCurrent = false;
        this.fileName = file.name;
        this.progress = 0;
        let reported = 0;
        this.changed();
        this.sendText({ type: 'file_start', transferId, fileName: file.name, totalBytes: file.size });
        let sent = 0;
        for (let offset = 0; offset < file.size && !this.skipCurrent; offset += CHUNK_BYTES) {
          const chunk = new Uint8Array(await file.slice(offset, offset + CHUNK_BYTES).arrayBuffer());
          await this.waitForRoom(generation);
          if (generation !== this.generation) return;
          // A channel that closed meanwhile drops the chunk; the host discards the transfer.
          this.sendText({ type: 'file_chunk', transferId, data: encodeBase64(chunk) });
          sent += chunk.length;
          this.progress = file.size > 0 ? Math.min(1, sent / file.size) : 0;
          if (this.progress - reported >= PROGRESS_STEP) {
            reported = this.progress;
            this.changed();
          }
        }
        if (!this.skipCurrent) this.sendText({ type: 'file_end', transferId });
        this.changed();
      }
    } catch (error) {
      this.failed(`⚠️ 파일 전송 중 오류: ${error?.message ?? error}`);
    } finally {
      if (generation === this.generation) {
        this.sending = false;
        this.fileName = '';
        this.currentTransferId = null;
        this.changed();
      }
    }
  }
}
