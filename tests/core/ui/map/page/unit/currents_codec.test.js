'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { createCurrentsCodec } = require(path.join(__dirname, '../../../../../../core/ui/map/page/currents_codec.js'));
const { encodePng } = require('../support/png.js');

const codec = createCurrentsCodec();

test('half floats decode per IEEE 754, with infinities and NaN as 0', () => {
  const cases = [
    [0x0000, 0],
    [0x3c00, 1],
    [0x3800, 0.5],
    [0xc000, -2],
    [0x3555, 0.333251953125],
    [0x7bff, 65504],
    [0xfbff, -65504],
    [0x0001, 5.960464477539063e-8],
    [0x8001, -5.960464477539063e-8],
    [0x03ff, 1023 * 5.960464477539063e-8],
    [0x0400, 6.103515625e-5],
    [0x7c00, 0],
    [0xfc00, 0],
    [0x7e00, 0],
  ];
  for (const [bits, expected] of cases) assert.equal(codec.decodeF16(bits), expected, 'bits 0x' + bits.toString(16));
  assert.ok(Object.is(codec.decodeF16(0x8000), -0));
});

// A 5 × 3 image whose bytes differ from pixel to pixel, so that every filter predicts wrongly
// unless it is undone exactly.
function sampleBytes(width, height, channels) {
  const bytes = [];
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      for (let c = 0; c < channels; c++) bytes.push((x * 53 + y * 97 + c * 31 + x * y * 7) & 0xff);
    }
  }
  return bytes;
}

function expectedRgba(bytes, channels, count) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const s = bytes.slice(i * channels, i * channels + channels);
    if (channels === 1) out.push(s[0], s[0], s[0], 255);
    else if (channels === 2) out.push(s[0], s[0], s[0], s[1]);
    else if (channels === 3) out.push(s[0], s[1], s[2], 255);
    else out.push(s[0], s[1], s[2], s[3]);
  }
  return out;
}

test('PNG decoding undoes every filter for every accepted colour type', async () => {
  const width = 5;
  const height = 3;
  for (const [colorType, channels] of [[0, 1], [2, 3], [4, 2], [6, 4]]) {
    const samples = sampleBytes(width, height, channels);
    for (const filter of [0, 1, 2, 3, 4]) {
      const png = encodePng({ width, height, colorType, samples, filter });
      const image = await codec.decodePng(new Uint8Array(png));
      const label = `colour type ${colorType}, filter ${filter}`;
      assert.ok(image, label);
      assert.equal(image.width, width, label);
      assert.equal(image.height, height, label);
      assert.deepEqual(Array.from(image.data), expectedRgba(samples, channels, width * height), label);
    }
    // Mixed filters from row to row.
    const mixed = encodePng({ width, height, colorType, samples, filter: (row) => (row * 2 + 1) % 5 });
    const image = await codec.decodePng(mixed);
    assert.deepEqual(Array.from(image.data), expectedRgba(samples, channels, width * height));
  }
});

test('PNG decoding rejects other bit depths, palettes, interlacing and damaged data', async () => {
  const rgba8 = encodePng({ width: 2, height: 2, colorType: 6, samples: sampleBytes(2, 2, 4) });
  const rejected = {
    '16-bit RGBA': encodePng({ width: 2, height: 2, colorType: 6, bitDepth: 16, samples: sampleBytes(4, 2, 4) }),
    '16-bit grey': encodePng({ width: 2, height: 2, colorType: 0, bitDepth: 16, samples: sampleBytes(2, 2, 2) }),
    '4-bit grey': encodePng({ width: 4, height: 2, colorType: 0, bitDepth: 4, samples: sampleBytes(2, 2, 1) }),
    palette: encodePng({ width: 2, height: 2, colorType: 3, samples: [0, 1, 1, 0], palette: [0, 0, 0, 255, 255, 255] }),
    interlaced: encodePng({ width: 2, height: 2, colorType: 6, samples: sampleBytes(2, 2, 4), interlace: 1 }),
    'not a PNG': Buffer.from('GIF89a....................'),
    'cut short': rgba8.subarray(0, rgba8.length - 30),
    empty: Buffer.alloc(0),
  };
  // The same header with image data whose first row names filter type 5.
  const zlib = require('node:zlib');
  const raw = Buffer.alloc(2 * (1 + 8));
  raw[0] = 5;
  const idat = zlib.deflateSync(raw);
  const { crc32 } = require('../support/png.js');
  const withIdat = Buffer.concat([
    rgba8.subarray(0, 33),
    (() => {
      const c = Buffer.alloc(12 + idat.length);
      c.writeUInt32BE(idat.length, 0);
      c.write('IDAT', 4, 'latin1');
      idat.copy(c, 8);
      c.writeUInt32BE(crc32(c.subarray(4, 8 + idat.length)), 8 + idat.length);
      return c;
    })(),
    Buffer.from([0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82]),
  ]);
  rejected['unknown filter type'] = withIdat;
  for (const [name, bytes] of Object.entries(rejected)) {
    assert.equal(await codec.decodePng(new Uint8Array(bytes)), null, name);
  }
  assert.ok(await codec.decodePng(rgba8), 'the undamaged image decodes');
});

// A 256 × 256 RGBA tile with `ocean` sampled pixels (every 16th both ways), the first `bad`
// of them at 11 m/s and the rest at `speed`.
function sampledTile(ocean, bad, speed = 0.5) {
  const data = new Uint8Array(256 * 256 * 4);
  const eleven = [0x49, 0x80]; // 11.0 as a half float
  const fine = speed === 10 ? [0x49, 0x00] : [0x38, 0x00]; // 10.0 or 0.5
  let placed = 0;
  for (let y = 0; y < 256 && placed < ocean; y += 16) {
    for (let x = 0; x < 256 && placed < ocean; x += 16) {
      const i = (y * 256 + x) * 4;
      const bits = placed < bad ? eleven : fine;
      data[i] = bits[0];
      data[i + 1] = bits[1];
      placed += 1;
    }
  }
  // Pixels between the samples are not looked at, however wild.
  data.fill(0x7b, (3 * 256 + 5) * 4, (3 * 256 + 9) * 4);
  return data;
}

test('a tile passes with at most 2 % implausible ocean samples', () => {
  const cases = [
    { ocean: 0, bad: 0, ok: true },
    { ocean: 100, bad: 2, ok: true },
    { ocean: 100, bad: 3, ok: false },
    { ocean: 250, bad: 5, ok: true },
    { ocean: 250, bad: 6, ok: false },
    { ocean: 256, bad: 5, ok: true },
    { ocean: 256, bad: 6, ok: false },
    { ocean: 1, bad: 1, ok: false },
  ];
  for (const c of cases) {
    assert.equal(codec.tileLooksLikeVelocity(sampledTile(c.ocean, c.bad)), c.ok, JSON.stringify(c));
  }
  // Exactly 10 m/s is plausible (only above counts).
  assert.equal(codec.tileLooksLikeVelocity(sampledTile(256, 0, 10)), true);
});

test('zoom fade: fade-in shifted by the latitude boost, fade-out from 9 to 11.5', () => {
  const settings = { globeFadeInStart: 4.5, globeFadeInEnd: 6.0, fadeOutStart: 9.0, fadeOutEnd: 11.5 };
  const boost85 = Math.log2(1 / Math.cos((80 * Math.PI) / 180));
  const cases = [
    [4.5, 0, 0],
    [4.0, 0, 0],
    [5.25, 0, 0.5],
    [6.0, 0, 1],
    [9.0, 0, 1],
    [10.25, 0, 0.5],
    [11.5, 0, 0],
    [12.0, 0, 0],
    [5.25, 30, 0.5],
    [5.5, 60, 0],
    [6.25, 60, 0.5],
    [7.0, 60, 1],
    [6.25, -60, 0.5],
    [4.5 + boost85, 85, 0],
    [6.0 + boost85, 85, 1],
  ];
  for (const [zoom, latitude, expected] of cases) {
    const got = codec.layerOpacity(zoom, latitude, settings);
    assert.ok(Math.abs(got - expected) < 1e-9, `zoom ${zoom} latitude ${latitude}: ${got} != ${expected}`);
  }
});

test('particle age fade: in over 15 frames, out over the last 60', () => {
  assert.equal(codec.ageOpacity(0, 149), 0);
  assert.equal(codec.ageOpacity(6, 149), 0.4);
  assert.equal(codec.ageOpacity(15, 149), 1);
  assert.equal(codec.ageOpacity(89, 149), 1);
  assert.equal(codec.ageOpacity(119, 149), 0.5);
  assert.equal(codec.ageOpacity(149, 149), 0);
});

test('web mercator tiles', () => {
  assert.equal(codec.tileColumn(-90, 8), 2);
  assert.equal(codec.tileRow(39.5, 8), 3);
  assert.equal(codec.tileRow(0, 2), 1);
  assert.equal(codec.tileRow(89, 4), 0);
  assert.equal(codec.tileRow(-89, 4), 3);
  assert.equal(codec.tileColumn(-180, 4), 0);
  assert.equal(codec.tileColumn(179.9, 4), 3);
  assert.equal(codec.tileColumn(190, 4), 4);
  assert.equal(codec.tileZoomFor(9.7, 7), 7);
  assert.equal(codec.tileZoomFor(3.99, 7), 3);
  assert.equal(codec.tileZoomFor(-0.5, 7), 0);
  assert.ok(Math.abs(codec.mercatorY(0) - 0.5) < 1e-12);
});
