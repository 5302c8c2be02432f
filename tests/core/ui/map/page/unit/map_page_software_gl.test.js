'use strict';
// What the map page draws by the kind of WebGL it gets: the globe with its atmosphere and the
// elevation on hardware, a flat map without atmosphere and the elevation only while tilted on
// software rasterisers.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, loadStyle, readyPage } = require('../support/page_harness.js');

const TERRAIN = { source: 'dem-source', exaggeration: 1.6 };

const RENDERERS = [
  { renderer: 'llvmpipe (LLVM 15.0.6, 256 bits)', software: true },
  { renderer: 'softpipe', software: true },
  { renderer: 'Google SwiftShader', software: true },
  { renderer: 'ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)', software: true },
  { renderer: 'Software Rasterizer', software: true },
  { renderer: 'Mesa Intel(R) UHD Graphics 620 (KBL GT2)', software: false },
  { renderer: 'AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)', software: false },
  { renderer: undefined, software: false },
];

for (const { renderer, software } of RENDERERS) {
  test(`renderer ${renderer}: ${software ? 'flat, no atmosphere, no elevation from above' : 'globe as usual'}`, () => {
    const page = loadPage({ webGlRenderer: renderer });
    loadStyle(page);
    const projection = software ? 'mercator' : 'globe';
    assert.equal(page.map.options.projection, projection);
    assert.equal(page.map.projection, projection);
    assert.equal(page.map.fog === null, software);
    assert.deepEqual(page.map.terrain, software ? null : TERRAIN);
    assert.equal(page.infos.some((line) => line.includes('software GL')), software);
    assert.deepEqual(page.warnings, []);
  });
}

test('software GL: the elevation comes with a tilt and goes when the map is flat again', () => {
  const page = loadPage({ webGlRenderer: 'llvmpipe (LLVM 15.0.6, 256 bits)' });
  loadStyle(page);
  const calls = () => page.map.callsNamed('setTerrain').length;
  const before = calls();

  page.map.fire('pitchstart');
  assert.deepEqual(page.map.terrain, TERRAIN, 'tilting');
  page.map.camera.pitch = 45;
  page.map.fire('pitchend');
  assert.deepEqual(page.map.terrain, TERRAIN, 'tilted');
  assert.equal(calls(), before + 1, 'given once');

  page.window.setTerrainEnabled(false);
  assert.deepEqual(page.map.terrain, { source: 'dem-source', exaggeration: 0 }, 'turned off while tilted');
  page.window.setTerrainEnabled(true);

  page.map.fire('pitchstart');
  page.map.camera.pitch = 0;
  page.map.fire('pitchend');
  assert.equal(page.map.terrain, null, 'flat again');

  page.window.setTerrainEnabled(true);
  assert.equal(page.map.terrain, null, 'asked for while flat');

  // A new style drops the terrain; the set-up gives it again as the pitch wants it.
  page.map.camera.pitch = 30;
  page.map.terrain = null;
  page.map.fire('style.load');
  assert.deepEqual(page.map.terrain, TERRAIN, 'new style while tilted');
  assert.deepEqual(page.warnings, []);
});

test('hardware GL: tilting changes nothing about the elevation', () => {
  const page = loadPage({ webGlRenderer: 'Mesa Intel(R) UHD Graphics 620 (KBL GT2)' });
  loadStyle(page);
  const before = page.map.callsNamed('setTerrain').length;
  page.map.fire('pitchstart');
  page.map.camera.pitch = 0;
  page.map.fire('pitchend');
  assert.equal(page.map.callsNamed('setTerrain').length, before);
  assert.deepEqual(page.map.terrain, TERRAIN);
});

test('software GL: a failing terrain call is reported and tried again on the next tilt', () => {
  const page = loadPage({ webGlRenderer: 'llvmpipe (LLVM 15.0.6, 256 bits)' });
  loadStyle(page);
  const setTerrain = page.map.setTerrain.bind(page.map);
  page.map.setTerrain = () => { throw new Error('style is not done loading'); };
  page.map.fire('pitchstart');
  assert.equal(page.map.terrain, null);
  assert.equal(page.warnings.length, 1);
  page.map.setTerrain = setTerrain;
  page.map.fire('pitchstart');
  assert.deepEqual(page.map.terrain, TERRAIN);
});

test('data rasters fade in on hardware only; on software GL they are drawn with their tiles', () => {
  for (const { renderer, software } of RENDERERS) {
    const page = readyPage({ webGlRenderer: renderer });
    page.window.setDataRaster('http://t/a/{z}/{x}/{y}.png', null, true, false, false);
    page.window.setDataRaster('http://t/b/{z}/{x}/{y}.png', null, false, false, false);
    for (const id of ['data-layer-1', 'data-layer-2']) {
      const paint = page.map.getLayer(id).paint;
      assert.equal(paint['raster-fade-duration'], software ? 0 : undefined, `${renderer} ${id}`);
    }
    // The first raster is said drawn on the first frame with all its tiles, or a fade later.
    page.map.loadedSources.add('data-source-1');
    page.map.fire('render');
    assert.equal(page.infos.includes('Map page: data drawn'), software, String(renderer));
    page.env.advance(299);
    page.map.fire('render');
    assert.equal(page.infos.includes('Map page: data drawn'), software, String(renderer));
    page.env.advance(1);
    page.map.fire('render');
    assert.ok(page.infos.includes('Map page: data drawn'), String(renderer));
    assert.deepEqual(page.warnings, []);
  }
});
