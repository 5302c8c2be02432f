'use strict';
// A small PNG writer for test fixtures: 8- or 16-bit grey, grey+alpha, RGB, RGBA and palette
// images, every row with a chosen filter type, optionally marked as interlaced.
const zlib = require('node:zlib');

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  Buffer.from(data).copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// samples: row-major channel bytes (width × height × channels × bytes per sample).
// filter: a filter type 0 … 4 for every row, or a function (row) → type.
function encodePng({ width, height, colorType = 6, bitDepth = 8, samples, filter = 0, interlace = 0, palette = null }) {
  const bpp = (CHANNELS[colorType] * bitDepth) / 8;
  const stride = width * bpp;
  const raw = Buffer.alloc(height * (stride + 1));
  for (let y = 0; y < height; y++) {
    const type = typeof filter === 'function' ? filter(y) : filter;
    raw[y * (stride + 1)] = type;
    for (let i = 0; i < stride; i++) {
      const value = samples[y * stride + i];
      const left = i >= bpp ? samples[y * stride + i - bpp] : 0;
      const up = y > 0 ? samples[(y - 1) * stride + i] : 0;
      const upLeft = y > 0 && i >= bpp ? samples[(y - 1) * stride + i - bpp] : 0;
      const predictor = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][type];
      raw[y * (stride + 1) + 1 + i] = (value - predictor) & 0xff;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = bitDepth;
  header[9] = colorType;
  header[12] = interlace;
  const parts = [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header)];
  if (palette) parts.push(chunk('PLTE', Buffer.from(palette)));
  const compressed = zlib.deflateSync(raw, { level: 1 });
  // Two IDAT chunks, as encoders that stream their output write them.
  const half = Math.floor(compressed.length / 2);
  parts.push(chunk('IDAT', compressed.subarray(0, half)), chunk('IDAT', compressed.subarray(half)));
  parts.push(chunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(parts);
}

// Half-precision bits of a number (round to nearest even; enough for test velocities).
function toF16(value) {
  const f32 = new Float32Array([value]);
  const bits = new Uint32Array(f32.buffer)[0];
  const sign = (bits >>> 16) & 0x8000;
  let exponent = ((bits >>> 23) & 0xff) - 127 + 15;
  let mantissa = bits & 0x7fffff;
  if (exponent >= 31) return sign | 0x7c00;
  if (exponent <= 0) {
    if (exponent < -10) return sign;
    mantissa = (mantissa | 0x800000) >> (1 - exponent);
    return sign | ((mantissa + 0x1000) >> 13);
  }
  const rounded = sign | (exponent << 10) | (mantissa >> 13);
  return mantissa & 0x1000 ? rounded + 1 : rounded;
}

// A 256 × 256 velocity tile: velocity(x, y) → [u, v] in m/s, or null for a no-data pixel.
function velocityTile(velocity, size = 256) {
  const samples = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const uv = velocity(x, y);
      if (!uv) continue;
      const u = toF16(uv[0]);
      const v = toF16(uv[1]);
      const i = (y * size + x) * 4;
      samples[i] = u >> 8;
      samples[i + 1] = u & 0xff;
      samples[i + 2] = v >> 8;
      samples[i + 3] = v & 0xff;
    }
  }
  return encodePng({ width: size, height: size, colorType: 6, samples, filter: (row) => row % 5 });
}

function solidPng(width, height, rgba) {
  const samples = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) samples.set(rgba, i * 4);
  return encodePng({ width, height, colorType: 6, samples });
}

module.exports = { encodePng, toF16, velocityTile, solidPng, crc32 };
