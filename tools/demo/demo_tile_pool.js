'use strict';
// Renders the demo's synthetic tiles on a few worker threads, so that tiles asked for together
// are answered together, as a tile server or content network answers a map's burst of tile
// requests, instead of one after another on the server's only thread (a tile takes tens of
// milliseconds to compute). Same answers as demo_tiles.js's renderer: { type, body } or null.
const os = require('node:os');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

const MAX_WORKERS = 4;

function workerCount() {
  const cores = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
  return Math.max(1, Math.min(MAX_WORKERS, cores));
}

// A pool of `size` renderer threads. render(pathname, query) answers a promise of the tile;
// close() ends the threads.
function createTilePool(repoRoot, size = workerCount()) {
  // Made once here too, so that missing inputs (the palettes) fail the server's start, not its tiles.
  require('./demo_tiles.js').createTileRenderer(repoRoot);
  const workers = [];
  const idle = [];
  const waiting = [];
  const pending = new Map();
  let nextId = 1;
  let closed = false;

  function dispatch() {
    while (idle.length > 0 && waiting.length > 0) {
      const worker = idle.pop();
      const job = waiting.shift();
      pending.set(job.id, { job, worker });
      // A thread keeps the process alive only while it computes a tile.
      worker.ref();
      worker.postMessage({ id: job.id, pathname: job.pathname, query: job.query });
    }
  }

  function settle(worker, message) {
    const entry = pending.get(message.id);
    if (!entry) return;
    pending.delete(message.id);
    worker.unref();
    idle.push(worker);
    if (message.error) entry.job.reject(new Error(message.error));
    else entry.job.resolve(message.answer ? { type: message.answer.type, body: Buffer.from(message.answer.body) } : null);
    dispatch();
  }

  function fail(worker, error) {
    // A thread that ended fails its job; the pool goes on with the others.
    for (const [id, entry] of pending) {
      if (entry.worker !== worker) continue;
      pending.delete(id);
      entry.job.reject(error);
    }
    const at = workers.indexOf(worker);
    if (at >= 0) workers.splice(at, 1);
    const idleAt = idle.indexOf(worker);
    if (idleAt >= 0) idle.splice(idleAt, 1);
    if (workers.length === 0) {
      while (waiting.length > 0) waiting.shift().reject(error);
    }
  }

  for (let i = 0; i < size; i++) {
    const worker = new Worker(__filename, { workerData: { repoRoot } });
    worker.on('message', (message) => settle(worker, message));
    worker.on('error', (error) => fail(worker, error));
    worker.on('exit', () => fail(worker, new Error('tile renderer thread ended')));
    worker.unref();
    workers.push(worker);
    idle.push(worker);
  }

  return {
    render(pathname, query) {
      if (closed || workers.length === 0) return Promise.reject(new Error('tile renderer pool closed'));
      return new Promise((resolve, reject) => {
        waiting.push({ id: nextId++, pathname, query, resolve, reject });
        dispatch();
      });
    },
    close() {
      closed = true;
      for (const worker of workers.slice()) worker.terminate();
    },
  };
}

if (!isMainThread && workerData && workerData.repoRoot) {
  const { createTileRenderer } = require('./demo_tiles.js');
  const render = createTileRenderer(workerData.repoRoot);
  // One tile at once, so that the first tile asked for is computed by compiled code, as the
  // server's own thread did after its first tiles.
  render('/sst/20000101/data/0/0/0.png', '');
  parentPort.on('message', ({ id, pathname, query }) => {
    try {
      const answer = render(pathname, query);
      if (!answer) {
        parentPort.postMessage({ id, answer: null });
        return;
      }
      const body = new Uint8Array(answer.body.buffer, answer.body.byteOffset, answer.body.length).slice();
      parentPort.postMessage({ id, answer: { type: answer.type, body } }, [body.buffer]);
    } catch (e) {
      parentPort.postMessage({ id, error: e && e.message ? e.message : String(e) });
    }
  });
}

module.exports = { createTilePool, workerCount };
