'use strict';
// The demo environment's tiles read back in the upstream formats: value tiles through the
// 16-bit and float rules, velocity tiles through the map page's own half-float and PNG decoder,
// palette tiles against the pipeline's palette, elevation in terrain RGB; and its deployment file
// names every upstream key of the deployment settings.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const repoRoot = path.resolve(__dirname, '../../..');
const demo = require(path.join(repoRoot, 'tools/demo/demo_tiles.js'));
const { deploymentIni } = require(path.join(repoRoot, 'tools/demo/demo_server.js'));
const { createCurrentsCodec } = require(path.join(repoRoot, 'core/ui/map/page/currents_codec.js'));

const codec = createCurrentsCodec();
const render = demo.createTileRenderer(repoRoot);

// Pixel (px, py) of tile (z, x, y) of `tilePath`, decoded by the page's PNG reader.
async function pixelOf(tilePath, z, x, y, px, py, query) {
  const answer = render(tilePath.replace('{z}', z).replace('{x}', x).replace('{y}', y), query);
  assert.ok(answer, 'no tile for ' + tilePath);
  assert.equal(answer.type, 'image/png');
  const image = await codec.decodePng(answer.body);
  assert.ok(image, 'not a PNG the page reads');
  const at = (py * image.width + px) * 4;
  return Array.from(image.data.subarray(at, at + 4));
}

const uint16 = ([r, g], low, high) => low + ((r * 256 + g) / 65535) * (high - low);

// A sea point in the data band and one beyond 66° north, as tile pixels at zoom 4.
const SEA = { z: 4, x: 5, y: 6, px: 100, py: 60 };
const POLAR = { z: 4, x: 5, y: 1, px: 10, py: 10 };

test('value tiles carry the synthetic field in their upstream encodings', async () => {
  const [lng, lat] = demo.pixelLngLat(SEA.z, SEA.x, SEA.y, SEA.px, SEA.py);
  assert.ok(Math.abs(lat) < 60);
  const cases = [
    ['/sst/20250101/data/{z}/{x}/{y}.png', (p) => uint16(p, 32, 90), demo.sstF(lng, lat), 58 / 65535],
    ['/sst/20250101/data_smoothed/{z}/{x}/{y}.png', (p) => uint16(p, 32, 90), demo.sstF(lng, lat), 58 / 65535],
    ['/chl/20250101/data/{z}/{x}/{y}.png', (p) => Math.log10(10 ** uint16(p, -3, 1.3222192947339193)), Math.log10(demo.chlMgM3(lng, lat)), 1e-4],
    ['/goes-east/2025010112/{z}/{x}/{y}.png', (p) => uint16(p, 32, 90), demo.sstF(lng, lat), 58 / 65535],
  ];
  for (const [tilePath, decode, expected, tolerance] of cases) {
    const pixel = await pixelOf(tilePath, SEA.z, SEA.x, SEA.y, SEA.px, SEA.py);
    assert.equal(pixel[3], 255, tilePath);
    assert.ok(Math.abs(decode(pixel) - expected) <= tolerance, tilePath + ': ' + decode(pixel) + ' vs ' + expected);
  }

  const [u, v] = demo.currentUV(lng, lat);
  const velocity = await pixelOf('/currents/20250101/{z}/{x}/{y}.png', SEA.z, SEA.x, SEA.y, SEA.px, SEA.py);
  assert.ok(Math.abs(codec.decodeF16(velocity[0] * 256 + velocity[1]) - u) < 1e-3 * Math.max(1, Math.abs(u)));
  assert.ok(Math.abs(codec.decodeF16(velocity[2] * 256 + velocity[3]) - v) < 1e-3 * Math.max(1, Math.abs(v)));

  const terrain = await pixelOf('/dem/tiles/{z}/{x}/{y}', SEA.z, SEA.x, SEA.y, SEA.px, SEA.py);
  // The elevation upstream's datum: bottom depth = 6000 − height.
  const height = -10000 + 0.1 * (terrain[0] * 65536 + terrain[1] * 256 + terrain[2]);
  assert.ok(Math.abs(6000 - height - demo.depthM(lng, lat)) <= 0.05, String(height));
});

test('palette tiles use only colours of the pipeline palette, nearest to the value', async () => {
  const source = fs.readFileSync(path.join(repoRoot, 'core/data/services/tiles/conversion/tile_palettes.cpp'), 'utf8');
  const sst = source.slice(source.indexOf('kSstPalette'), source.indexOf('}};', source.indexOf('kSstPalette')));
  const entries = [...sst.matchAll(/\{"(\d+),(\d+),(\d+)",\s*([-0-9.]+)\}/g)].map((m) => ({ rgb: m.slice(1, 4).map(Number), value: Number(m[4]) }));
  assert.equal(entries.length, 215);
  const [lng, lat] = demo.pixelLngLat(SEA.z, SEA.x, SEA.y, SEA.px, SEA.py);
  const query = encodeURIComponent('layer=MODIS_Aqua_L2_Sea_Surface_Temp_Day&date=2025-01-01&format=png&level=7');
  const pixel = await pixelOf('/imagery/prod/tiles/{z}/{x}/{y}', SEA.z, SEA.x, SEA.y, SEA.px, SEA.py, query);
  const entry = entries.find((e) => e.rgb.every((c, i) => c === pixel[i]));
  assert.ok(entry, 'colour ' + pixel + ' is not in the palette');
  assert.ok(Math.abs(entry.value - demo.sstF(lng, lat)) <= 0.2, entry.value + ' vs ' + demo.sstF(lng, lat));
});

test('no data beyond 66 degrees, and no tile for paths the upstreams do not have', async () => {
  for (const tilePath of ['/sst/20250101/data/{z}/{x}/{y}.png', '/currents/20250101/{z}/{x}/{y}.png']) {
    assert.deepEqual(await pixelOf(tilePath, POLAR.z, POLAR.x, POLAR.y, POLAR.px, POLAR.py), [0, 0, 0, 0], tilePath);
  }
  assert.equal(render('/sst/20250101/data/4/99/0.png'), null);
  assert.equal(render('/nothing/here.png'), null);
  assert.equal(render('/sst/20250101/contours/4/5/6.pbf').body.length, 0);
});

test('the deployment file names every upstream of the deployment settings', () => {
  const keys = fs.readFileSync(path.join(repoRoot, 'core/utils/deployment_config.h'), 'utf8');
  const wanted = [...keys.matchAll(/QStringLiteral\("((?:tiles|map)\/\w+)"\)/g)].map((m) => m[1]);
  assert.ok(wanted.length >= 20);
  const ini = deploymentIni('http://127.0.0.1:1');
  let group = '';
  const written = new Set();
  for (const line of ini.split('\n')) {
    const header = /^\[(\w+)\]$/.exec(line);
    if (header) group = header[1];
    const entry = /^(\w+)=(.+)$/.exec(line);
    if (entry) written.add(group + '/' + entry[1]);
  }
  assert.deepEqual(wanted.filter((key) => !written.has(key)), []);
});
