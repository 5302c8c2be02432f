'use strict';
// Synthetic ocean-data tiles in the formats of the upstream tile services, for the local demo
// environment. Every product is a smooth function of latitude and longitude, so the colour
// ramps of the tile proxy show across the whole map. Pure functions: path in, PNG bytes out.
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const TILE = 256;
const DEG = Math.PI / 180;

// ---------------------------------------------------------------------------------------
// PNG writer: 8-bit RGB or RGBA, no filter (the proxy and the browser read both).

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
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// pixels: width × height × channels bytes, row-major; channels 3 (RGB) or 4 (RGBA).
function encodePng(width, height, channels, pixels) {
  const stride = width * channels;
  const raw = Buffer.alloc(height * (stride + 1));
  for (let y = 0; y < height; y++) {
    raw[y * (stride + 1)] = 0;
    pixels.copy(raw, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = channels === 4 ? 6 : 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw, { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---------------------------------------------------------------------------------------
// Tile geometry: the centre of pixel (px, py) of tile (z, x, y) in degrees (Web Mercator).

function pixelLngLat(z, x, y, px, py) {
  const n = Math.pow(2, z);
  const lng = ((x + (px + 0.5) / TILE) / n) * 360 - 180;
  const mercY = Math.PI * (1 - (2 * (y + (py + 0.5) / TILE)) / n);
  const lat = Math.atan(Math.sinh(mercY)) / DEG;
  return [lng, lat];
}

// Fills a tile: pixel(lng, lat) answers the channel bytes or null (all zero). A pixel's
// longitude depends on its column only and its latitude on its row only, so each is worked out
// once per column or row (the same values pixelLngLat gives).
function renderTile(z, x, y, channels, pixel) {
  const pixels = Buffer.alloc(TILE * TILE * channels);
  const lngs = new Float64Array(TILE);
  const lats = new Float64Array(TILE);
  for (let i = 0; i < TILE; i++) {
    lngs[i] = pixelLngLat(z, x, y, i, 0)[0];
    lats[i] = pixelLngLat(z, x, y, 0, i)[1];
  }
  for (let py = 0; py < TILE; py++) {
    const lat = lats[py];
    for (let px = 0; px < TILE; px++) {
      const value = pixel(lngs[px], lat);
      if (!value) continue;
      const at = (py * TILE + px) * channels;
      for (let c = 0; c < channels; c++) pixels[at + c] = value[c];
    }
  }
  return encodePng(TILE, TILE, channels, pixels);
}

// ---------------------------------------------------------------------------------------
// The synthetic ocean. Smooth fields in [0, 1] and the products built from them.

function wave(lng, lat, kLng, kLat, phase) {
  return Math.sin(kLng * lng * DEG + phase) * Math.cos(kLat * lat * DEG + phase / 2);
}

// Sea ice and polar night: no satellite data beyond 66° of latitude.
function hasData(lat) {
  return Math.abs(lat) <= 66;
}

// Sea surface temperature in °F: warm at the equator, cold towards the poles, with eddies.
function sstF(lng, lat) {
  const base = 33 + 55 * Math.pow(Math.cos(lat * DEG), 1.6);
  return clamp(base + 3.5 * wave(lng, lat, 5, 4, 0.7) + 1.5 * wave(lng, lat, 13, 11, 2.1), 32, 90);
}

// Chlorophyll-a in mg/m³ (log-distributed): rich at high latitudes and along the eddies.
function chlMgM3(lng, lat) {
  const exponent = -1.6 + 2.2 * Math.pow(Math.abs(Math.sin(lat * DEG)), 1.2) + 0.5 * wave(lng, lat, 7, 6, 1.3);
  return clamp(Math.pow(10, exponent), 0.001, 21);
}

// Bottom depth in metres, 50 to 5500.
function depthM(lng, lat) {
  const shape = 0.55 + 0.3 * wave(lng, lat, 3, 2, 0.4) + 0.15 * wave(lng, lat, 9, 7, 1.9);
  return 50 + 5450 * clamp(shape, 0, 1);
}

// Eastward and northward current in m/s: a pair of gyres per basin and an equatorial band.
function currentUV(lng, lat) {
  const u = 0.6 * Math.cos(3 * lat * DEG) * Math.cos(lng * DEG * 2) + 0.4 * wave(lng, lat, 6, 5, 0.2);
  const v = 0.5 * Math.sin(2 * lng * DEG) * Math.cos(lat * DEG) + 0.3 * wave(lng, lat, 5, 7, 1.1);
  return [u, v];
}

function clamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}

// ---------------------------------------------------------------------------------------
// Encodings of the upstream formats.

// 16-bit value over [low, high]: high byte in red, low byte in green, alpha 255.
function uint16Pixel(value, low, high) {
  const u = Math.round((clamp(value, low, high) - low) / (high - low) * 65535);
  return [u >> 8, u & 0xff, 0, 255];
}

const F16_BUFFER = new DataView(new ArrayBuffer(4));

function toHalf(value) {
  F16_BUFFER.setFloat32(0, value);
  const bits = F16_BUFFER.getUint32(0);
  const sign = (bits >>> 16) & 0x8000;
  let exponent = ((bits >>> 23) & 0xff) - 127 + 15;
  let mantissa = Math.round((bits & 0x7fffff) / 0x2000);
  if (mantissa === 0x400) {
    mantissa = 0;
    exponent += 1;
  }
  if (exponent <= 0) return sign; // below the half range: signed zero
  if (exponent >= 31) return sign | 0x7bff; // the largest finite half
  return sign | (exponent << 10) | mantissa;
}

// Two half floats: u in red/green, v in blue/alpha, high byte first.
function velocityPixel(u, v) {
  const hu = toHalf(u);
  const hv = toHalf(v);
  const bytes = [hu >> 8, hu & 0xff, hv >> 8, hv & 0xff];
  // All four bytes 0 means "no data": nudge an exact calm to the smallest half.
  if (bytes.every((b) => b === 0)) bytes[1] = 1;
  return bytes;
}

// IEEE 754 single, red most significant.
function float32Pixel(value) {
  F16_BUFFER.setFloat32(0, value);
  return [F16_BUFFER.getUint8(0), F16_BUFFER.getUint8(1), F16_BUFFER.getUint8(2), F16_BUFFER.getUint8(3)];
}

// Elevation in the red-green-blue encoding: height = −10000 + 0.1 × (R × 65536 + G × 256 + B).
// The elevation upstream measures height from 6000 m below the sea surface: bottom depth =
// 6000 − height, so the sea bed at depth d is height 6000 − d (and 0 m is 6000 m deep).
const ELEVATION_DATUM_DEPTH_M = 6000;

function elevationPixel(heightM) {
  const v = Math.round((heightM + 10000) * 10);
  return [(v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff, 255];
}

// Ocean blues by depth for the bathymetry base map.
function bathymetryPixel(depth) {
  const t = clamp(depth / 5500, 0, 1);
  return [Math.round(70 - 55 * t), Math.round(150 - 105 * t), Math.round(200 - 80 * t)];
}

// ---------------------------------------------------------------------------------------
// Palettes of the imagery tiles, read from the tile pipeline's own table so the proxy's
// palette decoders find every colour.

function loadPalettes(repoRoot) {
  const source = fs.readFileSync(path.join(repoRoot, 'core/data/services/tiles/conversion/tile_palettes.cpp'), 'utf8');
  function palette(name) {
    const start = source.indexOf(name);
    if (start < 0) throw new Error('palette ' + name + ' not found');
    const end = source.indexOf('}};', start);
    const entries = [];
    const entry = /\{"(\d+),(\d+),(\d+)",\s*([-0-9.e]+)\}/g;
    entry.lastIndex = start;
    let match;
    while ((match = entry.exec(source)) && match.index < end) {
      entries.push({ rgb: [Number(match[1]), Number(match[2]), Number(match[3])], value: Number(match[4]) });
    }
    if (entries.length === 0) throw new Error('palette ' + name + ' is empty');
    return entries;
  }
  return { sst: palette('kSstPalette'), chl: palette('kChlPalette') };
}

// The palette entry whose value is nearest (entries sorted by value).
function nearestEntry(entries, value) {
  let lo = 0;
  let hi = entries.length - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (entries[mid].value <= value) lo = mid;
    else hi = mid;
  }
  return Math.abs(entries[lo].value - value) <= Math.abs(entries[hi].value - value) ? entries[lo] : entries[hi];
}

// ---------------------------------------------------------------------------------------
// Products by upstream path. Each answers (lng, lat) → channel bytes or null.

const LOG10_CHL = [-3, 1.3222192947339193];
const LOG10_MLD = [0.6989700043360189, 3];

const VALUE_PRODUCTS = {
  sst: (lng, lat) => (hasData(lat) ? uint16Pixel(sstF(lng, lat), 32, 90) : null),
  chl: (lng, lat) => (hasData(lat) ? uint16Pixel(Math.log10(chlMgM3(lng, lat)), ...LOG10_CHL) : null),
  agg: (lng, lat) => (hasData(lat) ? uint16Pixel(0.5 + 0.5 * wave(lng, lat, 8, 6, 0.9), 0, 1) : null),
  ssh: (lng, lat) => (hasData(lat) ? uint16Pixel(0.35 * wave(lng, lat, 6, 5, 0.3), -2, 2) : null),
  mld: (lng, lat) => {
    if (!hasData(lat)) return null;
    const depth = 10 + 300 * Math.pow(Math.abs(Math.sin(lat * DEG)), 1.5) * (1 + 0.4 * wave(lng, lat, 5, 4, 1.7));
    return uint16Pixel(Math.log10(clamp(depth, 5, 999)), ...LOG10_MLD);
  },
  sss: (lng, lat) => (hasData(lat) ? uint16Pixel(35 + 2.5 * Math.cos(2 * lat * DEG) + wave(lng, lat, 4, 6, 0.5), 0, 50) : null),
  oxygen: (lng, lat) => (hasData(lat) ? uint16Pixel(200 + 150 * Math.pow(Math.abs(Math.sin(lat * DEG)), 1.2), 150, 400) : null),
  visibility: (lng, lat) => (hasData(lat) ? float32Pixel(1.5 * (4 + 26 * (1 - Math.log10(chlMgM3(lng, lat)) / 4 - 0.25))) : null),
  currents: (lng, lat) => (hasData(lat) ? velocityPixel(...currentUV(lng, lat)) : null),
};

// Satellite disk of the geostationary SST products (sub-satellite longitude ± 70°).
function goesProduct(subLongitude) {
  return (lng, lat) => {
    const dLng = ((lng - subLongitude + 540) % 360) - 180;
    if (Math.hypot(dLng, lat) > 70) return null;
    return uint16Pixel(sstF(lng, lat), 32, 90);
  };
}

// "Visual" dive visibility picture: greens to blues by visibility.
function visibilityVisual(lng, lat) {
  if (!hasData(lat)) return null;
  const t = clamp(1 - Math.log10(chlMgM3(lng, lat)) / 4 - 0.25, 0, 1);
  return [Math.round(40 + 30 * (1 - t)), Math.round(120 + 80 * (1 - t)), Math.round(120 + 120 * t), 255];
}

// A true-colour picture: the sea's own colour and bright cloud bands.
function trueColor(lng, lat) {
  const cloud = clamp(0.5 + 0.6 * wave(lng, lat, 11, 9, 0.8) + 0.3 * Math.cos(3 * lat * DEG), 0, 1);
  const sea = [12, 40, 80];
  return [0, 1, 2].map((c) => Math.round(sea[c] + (235 - sea[c]) * cloud * cloud));
}

// ---------------------------------------------------------------------------------------
// Routing of the upstream paths served by the demo.

const EMPTY = Buffer.alloc(0);
const TILE_XYZ = String.raw`(\d{1,2})/(\d+)/(\d+)`;

function parseXyz(match, first) {
  const z = Number(match[first]);
  const x = Number(match[first + 1]);
  const y = Number(match[first + 2]);
  const n = Math.pow(2, z);
  if (z > 22 || x >= n || y >= n) return null;
  return [z, x, y];
}

// Answers { type, body } for an upstream tile path, or null when the demo serves no such tile.
function createTileRenderer(repoRoot) {
  const palettes = loadPalettes(repoRoot);
  const routes = [
    // Day-laid-out value tiles: /<product>/[rtofs/]<yyyyMMdd>/<folder>/<z>/<x>/<y>.png
    {
      pattern: new RegExp(String.raw`^/(sst|chl|agg|ssh|mld|sss|sss-rtofs|oxygen|visibility)/(\d{8})/(data|data_smoothed|visual)/` + TILE_XYZ + String.raw`\.png$`),
      render(match) {
        const product = match[1] === 'sss-rtofs' ? 'sss' : match[1];
        const xyz = parseXyz(match, 4);
        if (!xyz) return null;
        if (match[3] === 'visual') return product === 'visibility' ? png(xyz, 4, visibilityVisual) : null;
        return png(xyz, 4, VALUE_PRODUCTS[product]);
      },
    },
    {
      pattern: new RegExp(String.raw`^/currents/(?:rtofs/)?(\d{8})/` + TILE_XYZ + String.raw`\.png$`),
      render: (match) => png(parseXyz(match, 2), 4, VALUE_PRODUCTS.currents),
    },
    {
      pattern: new RegExp(String.raw`^/goes-(east|west)/(\d{10})/` + TILE_XYZ + String.raw`\.png$`),
      render: (match) => png(parseXyz(match, 3), 4, goesProduct(match[1] === 'east' ? -75.2 : -135)),
    },
    // Imagery endpoint: /imagery/prod/tiles/<z>/<x>/<y>?<one encoded query with layer=…>
    {
      pattern: new RegExp(String.raw`^/imagery/prod/tiles/` + TILE_XYZ + '$'),
      render(match, query) {
        const layer = new URLSearchParams(decodeURIComponent(query)).get('layer') || '';
        const xyz = parseXyz(match, 1);
        if (/TrueColor/.test(layer)) return png(xyz, 3, trueColor);
        const entries = /Chlorophyll/.test(layer) ? palettes.chl : /Sea_Surface_Temp/.test(layer) ? palettes.sst : null;
        if (!entries) return null;
        const valueOf = entries === palettes.chl ? chlMgM3 : sstF;
        return png(xyz, 4, (lng, lat) => (hasData(lat) ? [...nearestEntry(entries, valueOf(lng, lat)).rgb, 255] : null));
      },
    },
    {
      pattern: new RegExp(String.raw`^/bathymetry/` + TILE_XYZ + '$'),
      render: (match) => png(parseXyz(match, 1), 3, (lng, lat) => bathymetryPixel(depthM(lng, lat))),
    },
    {
      pattern: new RegExp(String.raw`^/dem/tiles/` + TILE_XYZ + '$'),
      render: (match) => png(parseXyz(match, 1), 4, (lng, lat) => elevationPixel(ELEVATION_DATUM_DEPTH_M - depthM(lng, lat))),
    },
    // Vector tiles (contours, depth contours, zone boundaries): empty tiles, valid for the map.
    {
      pattern: /\.(pbf|mvt)$/,
      render: () => ({ type: 'application/x-protobuf', body: EMPTY }),
    },
    {
      pattern: /^\/contours\/prod\/tiles\//,
      render: () => ({ type: 'application/x-protobuf', body: EMPTY }),
    },
  ];

  function png(xyz, channels, pixel) {
    if (!xyz || !pixel) return null;
    return { type: 'image/png', body: renderTile(xyz[0], xyz[1], xyz[2], channels, pixel) };
  }

  return function render(pathname, query) {
    for (const route of routes) {
      const match = route.pattern.exec(pathname);
      if (match) return route.render(match, query || '');
    }
    return null;
  };
}

module.exports = {
  createTileRenderer,
  encodePng,
  pixelLngLat,
  sstF,
  chlMgM3,
  depthM,
  currentUV,
  hasData,
};
