'use strict';
// The window.kelvara shim over Qt WebChannel.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const shimSource = fs.readFileSync(path.join(__dirname, '../../../../../../core/ui/map/page/channel_shim.js'), 'utf8');

// Runs the shim with a fake QWebChannel whose connection the test completes by hand.
function runShim({ transport = {}, offer = true, existing = null } = {}) {
  const received = [];
  const channels = [];
  const warnings = [];
  function QWebChannel(givenTransport, ready) {
    channels.push({ transport: givenTransport, connect: () => ready({ objects: offer ? { kelvara: { postMessage: (m) => received.push(m) } } : {} }) });
  }
  const window = { qt: transport ? { webChannelTransport: transport } : undefined };
  if (existing) window.kelvara = existing;
  new Function('window', 'QWebChannel', 'console', shimSource)(window, QWebChannel, { warn: (t) => warnings.push(t) });
  return { window, received, channels, warnings };
}

test('messages posted before the channel connects arrive first, in order', () => {
  const shim = runShim();
  assert.equal(shim.channels.length, 1);
  shim.window.kelvara.postMessage('{"type":"camera","n":1}');
  shim.window.kelvara.postMessage('{"type":"camera","n":2}');
  shim.window.kelvara.postMessage('{"type":"styleLoaded"}');
  assert.deepEqual(shim.received, []);
  shim.channels[0].connect();
  shim.window.kelvara.postMessage('{"type":"idle"}');
  assert.deepEqual(shim.received, ['{"type":"camera","n":1}', '{"type":"camera","n":2}', '{"type":"styleLoaded"}', '{"type":"idle"}']);
});

test('a message posted while the queue is delivered keeps its place behind it', () => {
  const shim = runShim();
  shim.window.kelvara.postMessage('a');
  shim.window.kelvara.postMessage('b');
  // The application's slot posts back into the page while the queue drains.
  const original = shim.channels[0].connect;
  let reentered = false;
  shim.channels[0].connect = () => original();
  const received = shim.received;
  const push = received.push.bind(received);
  received.push = (m) => {
    push(m);
    if (!reentered) {
      reentered = true;
      shim.window.kelvara.postMessage('c');
    }
    return received.length;
  };
  shim.channels[0].connect();
  assert.deepEqual(received.slice(), ['a', 'b', 'c']);
});

test('without Qt transport, or with a channel object already there, the shim does nothing', () => {
  const none = runShim({ transport: null });
  assert.equal(none.window.kelvara, undefined);
  assert.equal(none.channels.length, 0);
  const host = { postMessage: () => {} };
  const existing = runShim({ existing: host });
  assert.equal(existing.window.kelvara, host);
  assert.equal(existing.channels.length, 0);
});

test('an application without the channel object leaves messages undelivered, with a warning', () => {
  const shim = runShim({ offer: false });
  shim.window.kelvara.postMessage('x');
  shim.channels[0].connect();
  shim.window.kelvara.postMessage('y');
  assert.deepEqual(shim.received, []);
  assert.equal(shim.warnings.length, 1);
});
