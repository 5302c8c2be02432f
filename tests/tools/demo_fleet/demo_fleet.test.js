'use strict';
// The demo boat and fleet, decoded by Kelvara's own framing, GNSS and AIS decoders and vessel
// table (kelvara-nmea-replay, named by KELVARA_NMEA_REPLAY): ten minutes of the feed computed
// without waiting, and the feed's TCP server on loopback with a short tick.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');

const repoRoot = path.resolve(__dirname, '../../..');
const fleet = require(path.join(repoRoot, 'tools/demo/demo_fleet.js'));
const replay = process.env.KELVARA_NMEA_REPLAY;

const EPOCH = Date.UTC(2025, 5, 1, 12, 0, 0);
const KNOT_MS = 1852 / 3600;

function decode(text, args) {
  assert.ok(replay && fs.existsSync(replay), 'KELVARA_NMEA_REPLAY must name kelvara-nmea-replay');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-fleet-'));
  try {
    const file = path.join(dir, 'feed.nmea');
    fs.writeFileSync(file, text);
    return execFileSync(replay, [...args, file], { encoding: 'utf8', timeout: 60000 });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function feedText(seconds) {
  let text = fleet.fleetLines(0, EPOCH, true).join('\r\n') + '\r\n';
  for (let t = 1; t <= seconds; t++) text += fleet.fleetLines(t, EPOCH).join('\r\n') + '\r\n';
  return text;
}

// AIS messages in the text: single sentences and the last part of each multipart message.
function aisMessageCount(text) {
  return text.split('\r\n').filter((line) => {
    const fields = line.split(',');
    return line.startsWith('!AIVDM') && fields[1] === fields[2];
  }).length;
}

test('every sentence of ten minutes decodes, own ship at about 8 knots', () => {
  const text = feedText(600);
  const counts = JSON.parse(decode(text, ['--count']));
  assert.equal(counts.navUpdates, 601 * 4, 'RMC, GGA, VTG and HDT each second');
  assert.equal(counts.vesselMessages, aisMessageCount(text), 'every AIS message (checksums, armour, bit counts)');

  const updates = decode(text, [])
    .trim()
    .split('\n')
    .map((line) => JSON.parse(line))
    .filter((r) => r.record === 'OwnShipNavUpdate');
  const speeds = updates.filter((u) => u.speedMps !== undefined).map((u) => u.speedMps / KNOT_MS);
  assert.ok(speeds.length > 1000);
  assert.ok(Math.min(...speeds) >= 7.5 && Math.max(...speeds) <= 8.5, 'speed ' + Math.min(...speeds) + '..' + Math.max(...speeds));
  assert.ok(updates.some((u) => u.heading !== undefined), 'a heading');
  const fixes = updates.filter((u) => u.hasPosition);
  const first = fixes[0];
  const last = fixes[fixes.length - 1];
  const movedM = Math.hypot((last.latitude - first.latitude) * 111320, (last.longitude - first.longitude) * 111320 * Math.cos((first.latitude * Math.PI) / 180));
  assert.ok(movedM > 2000 && movedM < 2600, 'ten minutes at 8 kn: ' + movedM + ' m');
  // Off the coast: east of Miami's shore (80.13° W), on the sea.
  for (const fix of fixes) assert.ok(fix.longitude > -80.05 && fix.longitude < -79.7 && fix.latitude > 25.5 && fix.latitude < 26.1);
});

test('the vessel table holds the named fleet of every kind, one at anchor, one gone silent', () => {
  const table = decode(feedText(300), ['--now', '2025-06-01T12:05:00Z', '--table'])
    .trim()
    .split('\n')
    .map((line) => JSON.parse(line))
    .filter((r) => r.record === 'VesselData');
  assert.ok(table.length >= 20, table.length + ' vessels');
  assert.equal(table.length, fleet.FLEET.length);
  for (const vessel of table) {
    const spec = fleet.FLEET.find((v) => v.mmsi === vessel.mmsi);
    assert.ok(spec, 'a fleet vessel: ' + vessel.mmsi);
    assert.equal(vessel.name, spec.name, 'named by type 5 or 24 A');
    assert.equal(vessel.shipType, spec.type, 'typed by type 5 or 24 B');
    assert.equal(vessel.callSign, spec.call);
  }
  const types = new Set(table.map((v) => v.shipType));
  for (const kind of [30, 37, 70, 80, 60]) assert.ok(types.has(kind), 'ship type ' + kind);
  const anchored = table.filter((v) => v.navigationStatus === 1);
  assert.equal(anchored.length, 1);
  assert.equal(anchored[0].speedOverGround, 0);
  const classB = table.filter((v) => fleet.FLEET.find((f) => f.mmsi === v.mmsi).kind === 'B');
  assert.ok(classB.length >= 5 && classB.every((v) => v.speedOverGround !== undefined), 'class B positions (type 18)');
  // The silent one: its last message comes before own ship's report of second 91.
  const silent = table.find((v) => v.name === 'SILENT RUNNER');
  const text = feedText(300);
  const results = decode(text, []).trim().split('\n').map((line) => JSON.parse(line));
  const lines = text.split('\r\n');
  const second91 = lines.findIndex((line) => line.startsWith('$GPRMC,120131')) + 1;
  const lastHeard = Math.max(...results.filter((r) => r.mmsi === silent.mmsi).map((r) => r.line));
  assert.ok(second91 > 0 && lastHeard < second91, 'silent after 90 s: last heard on line ' + lastHeard);
  const heardLater = new Set(results.filter((r) => r.mmsi && r.line > second91).map((r) => r.mmsi));
  assert.equal(heardLater.size, fleet.FLEET.length - 1, 'everyone else is still heard');
});

test('the TCP feed sends a full picture at once, then a second at a time', async () => {
  const feed = await new Promise((resolve) => {
    const running = fleet.startFleetFeed({ tickMs: 20, epochMs: EPOCH }, (port) => resolve({ running, port }));
  });
  try {
    const text = await new Promise((resolve, reject) => {
      const socket = net.connect(feed.port, '127.0.0.1');
      let received = '';
      const timer = setTimeout(() => {
        socket.destroy();
        reject(new Error('the feed sent too little: ' + received.length + ' bytes'));
      }, 20000);
      socket.setEncoding('ascii');
      socket.on('data', (chunk) => {
        received += chunk;
        // Own ship's RMC of 30 seconds: enough.
        if ((received.match(/\$GPRMC/g) || []).length >= 30) {
          clearTimeout(timer);
          socket.destroy();
          resolve(received.slice(0, received.lastIndexOf('\r\n') + 2));
        }
      });
      socket.on('error', reject);
    });
    const counts = JSON.parse(decode(text, ['--count']));
    assert.ok(counts.navUpdates >= 30 * 4 - 4, 'own ship each second: ' + counts.navUpdates);
    assert.equal(counts.vesselMessages, aisMessageCount(text));
    const table = decode(text, ['--table']).trim().split('\n');
    assert.equal(table.length, fleet.FLEET.length, 'the whole fleet from the first picture');
  } finally {
    feed.running.close();
  }
});

// Own ship's RMC sentences in `text`: [time, latitude, longitude] of each.
function ownFixes(text) {
  return text
    .split('\r\n')
    .filter((line) => line.startsWith('$GPRMC'))
    .map((line) => line.split(','))
    .map((f) => [f[1], f[3] + f[4], f[5] + f[6]]);
}

test('a held feed keeps its lines coming each second with the clock moving on and nothing moving', async () => {
  const feed = await new Promise((resolve) => {
    const running = fleet.startFleetFeed({ tickMs: 20, epochMs: EPOCH }, (port) => resolve({ running, port }));
  });
  try {
    const received = await new Promise((resolve, reject) => {
      const socket = net.connect(feed.port, '127.0.0.1');
      let text = '';
      let heldFrom = null;
      const timer = setTimeout(() => {
        socket.destroy();
        reject(new Error('the feed sent too little: ' + text.length + ' bytes'));
      }, 20000);
      socket.setEncoding('ascii');
      socket.on('data', (chunk) => {
        text += chunk;
        const count = ownFixes(text).length;
        if (heldFrom === null && count >= 5) {
          feed.running.hold(true);
          heldFrom = text.length;
        } else if (heldFrom !== null && ownFixes(text.slice(heldFrom)).length >= 10) {
          clearTimeout(timer);
          socket.destroy();
          resolve({ moving: text.slice(0, heldFrom), held: text.slice(heldFrom) });
        }
      });
      socket.on('error', reject);
    });
    assert.ok(feed.running.held());
    const moving = ownFixes(received.moving);
    assert.notDeepEqual(moving[1].slice(1), moving[moving.length - 1].slice(1), 'own ship moves before the hold');
    // The first held second may have been on its way already; after it, every fix is the same place.
    const held = ownFixes(received.held).slice(2);
    const times = new Set(held.map((f) => f[0]));
    const places = new Set(held.map((f) => f[1] + f[2]));
    assert.equal(times.size, held.length, 'the clock moves on: ' + [...times].join(' '));
    assert.equal(places.size, 1, 'own ship stays: ' + [...places].join(' '));
    feed.running.hold(false);
    assert.ok(!feed.running.held());
  } finally {
    feed.running.close();
  }
});
