// One small key-value store in IndexedDB: the browser's device key (a non-extractable
// CryptoKey, which IndexedDB keeps as it is) and the signed-in session.
const DB_NAME = 'quorvex-viewer';
const STORE = 'kv';

let opened = null;

function open() {
  if (!opened) {
    opened = new Promise((resolve, reject) => {
      const request = indexedDB.open(DB_NAME, 1);
      request.onupgradeneeded = () => request.result.createObjectStore(STORE);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }
  return opened;
}

async function run(mode, action) {
  const db = await open();
  return new Promise((resolve, reject) => {
    const transaction = db.transaction(STORE, mode);
    const request = action(transaction.objectStore(STORE));
    transaction.oncomplete = () => resolve(request.result);
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error);
  });
}

export const kvGet = (key) => run('readonly', (store) => store.get(key));
export const kvPut = (key, value) => run('readwrite', (store) => store.put(value, key));
export const kvDelete = (key) => run('readwrite', (store) => store.delete(key));
