'use strict';
// The currents particle animation with a fake map, fake frames and a fake tile server.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const pageDir = path.join(__dirname, '../../../../../../core/ui/map/page');
const { createCurrentsCodec } = require(path.join(pageDir, 'currents_codec.js'));
const { createCurrentsAnimation } = require(path.join(pageDir, 'currents_animation.js'));
const { FakeEnv, settle } = require('../support/fake_env.js');
const { createFakeMapLibrary, createFakeDocument } = require('../support/fake_map_library.js');
const { velocityTile, solidPng } = require('../support/png.js');

const SETTINGS = {
  particleCount: 1200, speedFactor: 60000.0, referenceZoom: 6.0, minAge: 50, maxAge: 150, tailLength: 8,
  tailStride: 6, globeFadeInStart: 4.5, globeFadeInEnd: 6.0, fadeOutStart: 9.0, fadeOutEnd: 11.5, numAlphaBuckets: 12,
};
const PROXY = 'http://127.0.0.1:4567/tiles/';
const TEMPLATE = 'https://currents.example.invalid/20260101/{z}/{x}/{y}.png';

const EAST_ONE = velocityTile(() => [1, 0]);

// tiles: (z, x, y) → PNG bytes or null (404).
function setup({ tiles = () => EAST_ONE, camera, bounds, random } = {}) {
  const env = new FakeEnv();
  const map = new (createFakeMapLibrary({ layers: [], sources: {} }).Map)({});
  map.camera = camera || { lng: 0, lat: 0, zoom: 7, bearing: 0, pitch: 0 };
  map.bounds = bounds || { west: -2, south: -1.5, east: 2, north: 1.5 };
  const canvas = createFakeDocument().particles;
  const requested = [];
  let seed = 1;
  const animation = createCurrentsAnimation({
    map,
    canvas,
    settings: SETTINGS,
    proxy: PROXY,
    codec: createCurrentsCodec(),
    fetch: async (url) => {
      requested.push(url);
      const match = /\/(\d+)\/(\d+)\/(\d+)\.png\?url=/.exec(url);
      const body = match ? tiles(Number(match[1]), Number(match[2]), Number(match[3])) : null;
      return body ? { ok: true, arrayBuffer: async () => body } : { ok: false, arrayBuffer: async () => new ArrayBuffer(0) };
    },
    requestFrame: (fn) => env.requestAnimationFrame(fn),
    cancelFrame: (id) => env.cancelAnimationFrame(id),
    now: () => env.now(),
    random: random || (() => {
      seed = (seed * 16807) % 2147483647;
      return (seed - 1) / 2147483646;
    }),
    pixelRatio: () => 2,
  });
  return { env, map, canvas, animation, requested };
}

async function runUntilLoaded(s) {
  for (let i = 0; i < 50 && !s.animation.loaded; i++) {
    s.env.frame();
    await settle(() => !s.animation.loading);
  }
  assert.ok(s.animation.loaded, 'tiles loaded');
}

function tileKeysOf(requested) {
  return requested.map((url) => /\/(\d+\/\d+\/\d+)\.png/.exec(url)[1]).sort();
}

test('tile requests go through the proxy with the backend URL percent-encoded, first placeholders filled', async () => {
  const s = setup({ bounds: { west: -10, south: -10, east: 10, north: 10 }, camera: { lng: 0, lat: 0, zoom: 3.4, bearing: 0, pitch: 0 } });
  s.animation.setTemplate('https://c.example.invalid/{z}/{x}/{y}.png?again={z}&k=a b');
  s.env.frame();
  await settle(() => !s.animation.loading);
  assert.ok(s.requested.includes(
    'http://127.0.0.1:4567/tiles/3/4/3.png?url=' + encodeURIComponent('https://c.example.invalid/3/4/3.png?again={z}&k=a b')
  ), s.requested.join('\n'));
  // Zoom 3 (3.4 rounded down), view ±10° widened by 10 %: columns 3 and 4, rows 3 and 4.
  assert.deepEqual(tileKeysOf(s.requested), ['3/3/3', '3/3/4', '3/4/3', '3/4/4']);
});

test('a view across the antimeridian loads tiles on both sides, columns wrapped', async () => {
  const s = setup({ bounds: { west: 170, south: -10, east: -170, north: 10 }, camera: { lng: 180, lat: 0, zoom: 3, bearing: 0, pitch: 0 } });
  s.animation.setTemplate(TEMPLATE);
  s.env.frame();
  await settle(() => !s.animation.loading);
  assert.deepEqual(tileKeysOf(s.requested), ['3/0/3', '3/0/4', '3/7/3', '3/7/4']);
});

test('particles are made after the first load and move east with the current', async () => {
  const s = setup();
  s.animation.setTemplate(TEMPLATE);
  await runUntilLoaded(s);
  assert.equal(s.animation.particles.length, 1200);
  const p = s.animation.particles[0];
  p.age = 20;
  p.life = 140;
  p.lon = 0.5;
  p.lat = 0.25;
  p.x = createCurrentsCodec().mercatorX(0.5);
  p.y = createCurrentsCodec().mercatorY(0.25);
  s.animation.stepParticles(0.05);
  // 1 m/s east at zoom 7: 60000 × 2^(6 − 7) × 0.05 s ÷ 111320 m per degree ÷ cos(0.25°).
  const expected = 0.5 + (1 / 111320 / Math.cos((0.25 * Math.PI) / 180)) * 0.05 * 30000;
  assert.ok(Math.abs(p.lon - expected) < 1e-9, `${p.lon} vs ${expected}`);
  assert.equal(p.lat, 0.25);
  assert.equal(p.speed2, 1);
});

test('a pixel without data gives no velocity, and a particle there starts to fade', async () => {
  // West half of the tile has no data.
  const halfTile = velocityTile((x) => (x < 128 ? null : [0.5, 0.5]));
  const s = setup({ tiles: () => halfTile, camera: { lng: 0, lat: 0, zoom: 0.5, bearing: 0, pitch: 0 }, bounds: { west: -170, south: -60, east: 170, north: 60 } });
  s.animation.setTemplate(TEMPLATE);
  await runUntilLoaded(s);
  assert.equal(s.animation.getVelocity(-90, 10), false);
  assert.equal(s.animation.getVelocity(90, 10), true);
  assert.deepEqual([s.animation.lastVelocity.u, s.animation.lastVelocity.v], [0.5, 0.5]);
  assert.equal(s.animation.getVelocity(90, 86), false, 'beyond 85.05 degrees');
  const p = s.animation.particles[0];
  const codec = createCurrentsCodec();
  Object.assign(p, { lon: -90, lat: 10, x: codec.mercatorX(-90), y: codec.mercatorY(10), age: 10, life: 140 });
  s.animation.stepParticles(0.016);
  assert.equal(p.age, 80, 'age jumps to life − 60');
  assert.equal(p.lon, -90, 'and it does not move');
});

test('an implausible tile is dropped and fetched again at the next load; a good one is cached', async () => {
  const wild = velocityTile(() => [30, 0]);
  let served = wild;
  const s = setup({ tiles: () => served, bounds: { west: 1, south: 1, east: 2, north: 2 } });
  s.animation.setTemplate(TEMPLATE);
  s.env.frame();
  await settle(() => !s.animation.loading);
  assert.equal(s.animation.loaded, false);
  assert.deepEqual(s.animation.cachedTileKeys, []);
  const first = s.requested.length;
  assert.ok(first > 0);
  served = EAST_ONE;
  s.env.frame();
  await settle(() => !s.animation.loading);
  assert.equal(s.requested.length, first * 2, 'the same tiles are asked for again');
  assert.equal(s.animation.loaded, true);
  assert.equal(s.animation.cachedTileKeys.length, first);
  // Cached tiles are not fetched again on a reload of the same view.
  await s.animation.loadTiles();
  assert.equal(s.requested.length, first * 2);
});

test('failing fetches and undecodable tiles are swallowed and retried', async () => {
  let mode = 'fail';
  const s = setup({
    tiles: () => (mode === 'fail' ? null : mode === 'junk' ? Buffer.from('not a png') : mode === 'small' ? solidPng(4, 4, [0, 0, 0, 0]) : EAST_ONE),
    bounds: { west: 1, south: 1, east: 2, north: 2 },
  });
  s.animation.setTemplate(TEMPLATE);
  for (mode of ['fail', 'junk', 'small']) {
    s.env.frame();
    await settle(() => !s.animation.loading);
    assert.equal(s.animation.loaded, false, mode);
  }
  mode = 'good';
  s.env.frame();
  await settle(() => !s.animation.loading);
  assert.equal(s.animation.loaded, true);
});

test('the same template twice changes nothing; a new one drops tiles and particles', async () => {
  const s = setup();
  s.animation.setTemplate(TEMPLATE);
  await runUntilLoaded(s);
  const particles = s.animation.particles;
  const keys = s.animation.cachedTileKeys;
  s.animation.setTemplate(TEMPLATE);
  assert.equal(s.animation.particles, particles);
  assert.deepEqual(s.animation.cachedTileKeys, keys);
  assert.equal(s.env.pendingFrames, 1, 'one frame loop');
  s.animation.setTemplate(TEMPLATE.replace('20260101', '20260102'));
  assert.deepEqual(s.animation.particles, []);
  assert.deepEqual(s.animation.cachedTileKeys, []);
  assert.equal(s.animation.loaded, false);
  assert.equal(s.env.pendingFrames, 1);
});

test('a fetch of an older template finishing late is not cached under the new one', async () => {
  const release = [];
  // Hold every reply until the test lets it go.
  const slow = setup({ bounds: { west: 1, south: 1, east: 2, north: 2 } });
  const animation = createCurrentsAnimation({
    map: slow.map, canvas: slow.canvas, settings: SETTINGS, proxy: PROXY, codec: createCurrentsCodec(),
    fetch: () => new Promise((resolve) => release.push(() => resolve({ ok: true, arrayBuffer: async () => EAST_ONE }))),
    requestFrame: (fn) => slow.env.requestAnimationFrame(fn), cancelFrame: (id) => slow.env.cancelAnimationFrame(id),
    now: () => slow.env.now(), random: () => 0.5, pixelRatio: () => 1,
  });
  animation.setTemplate(TEMPLATE);
  const oldLoad = animation.loadTiles();
  await settle(() => release.length > 0);
  assert.ok(release.length > 0);
  animation.setTemplate(TEMPLATE.replace('20260101', '20260105'));
  for (const go of release.splice(0)) go();
  await oldLoad;
  assert.deepEqual(animation.cachedTileKeys, []);
  assert.equal(animation.loaded, false);
});

test('frames: gaps above 0.1 s move nothing; stopping clears the canvas and ends the loop', async () => {
  const s = setup();
  s.animation.setTemplate(TEMPLATE);
  await runUntilLoaded(s);
  const p = s.animation.particles[0];
  const before = [p.lon, p.age];
  s.env.frame(150);
  assert.deepEqual([p.lon, p.age], before, 'a 150 ms gap is skipped');
  s.env.frame(16);
  assert.notDeepEqual([p.lon, p.age], before);
  const ctx = s.canvas.getContext();
  assert.deepEqual([s.canvas.width, s.canvas.height], [1600, 1200], 'canvas at twice its displayed size');
  s.animation.setTemplate(null);
  assert.equal(s.animation.running, false);
  assert.deepEqual(ctx.calls.at(-1), ['clearRect', 0, 0, 1600, 1200]);
  s.env.frame(16);
  assert.equal(s.env.pendingFrames, 0);
});

test('drawing batches trails into at most one stroke per colour and opacity step', async () => {
  const s = setup();
  s.animation.setTemplate(TEMPLATE);
  await runUntilLoaded(s);
  for (let i = 0; i < 60; i++) s.env.frame(16);
  const ctx = s.canvas.getContext();
  ctx.strokes.length = 0;
  s.env.frame(16);
  assert.ok(ctx.strokes.length > 0, 'something is drawn');
  assert.ok(ctx.strokes.length <= 60);
  const styles = ctx.strokes.map((stroke) => stroke.style);
  assert.equal(new Set(styles).size, styles.length, 'one stroke per style');
  for (const stroke of ctx.strokes) {
    assert.equal(stroke.width, 1.75);
    assert.equal(stroke.cap, 'round');
    const alpha = Number(/, ([0-9.]+)\)$/.exec(stroke.style)[1]);
    const step = alpha * 12 - 0.5;
    assert.ok(Math.abs(step - Math.round(step)) < 1e-9, stroke.style);
  }
});

test('nothing is drawn at zoom 4.5 at the equator or from zoom 11.5', async () => {
  for (const zoom of [4.5, 11.5]) {
    const s = setup({ camera: { lng: 0, lat: 0, zoom, bearing: 0, pitch: 0 } });
    s.animation.setTemplate(TEMPLATE);
    await runUntilLoaded(s);
    for (let i = 0; i < 40; i++) s.env.frame(16);
    assert.deepEqual(s.canvas.getContext().strokes, [], 'zoom ' + zoom);
  }
});
