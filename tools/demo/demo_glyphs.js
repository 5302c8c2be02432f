#!/usr/bin/env node
'use strict';
// Glyph ranges for the demo's map labels, made at set-up from the Roboto Mono faces in the
// project's npm tree (@fontsource/roboto-mono, regular weight, every script subset it ships).
// The map library asks for glyphs in ranges of 256 code points, each a protocol buffer of
// signed-distance-field bitmaps, the form map vendors serve:
//
//   glyphs    { repeated fontstack stacks = 1; }
//   fontstack { string name = 1; string range = 2; repeated glyph glyphs = 3; }
//   glyph     { uint32 id = 1; bytes bitmap = 2; uint32 width = 3; uint32 height = 4;
//               sint32 left = 5; sint32 top = 6; uint32 advance = 7; }
//
// Glyphs are drawn at 24 px with a 3 px border; a bitmap byte is 255 − 255 × (d / 8 + 0.25),
// clamped, where d is the signed distance in pixels from the outline (negative inside), so the
// outline itself sits at 191 as the library's text shader expects. The distance is measured
// from the glyph's outline (opentype.js reads the font; curves are cut into short lines), not
// from a rasterised picture, so no canvas is needed.
//
//   node tools/demo/demo_glyphs.js --out DIR   writes DIR/<start>-<end>.pbf for every range
//                                              with glyphs, and DIR/.stamp last
const fs = require('node:fs');
const path = require('node:path');

const repoRoot = path.resolve(__dirname, '../..');
const nodeModules = process.env.KELVARA_NODE_MODULES || path.join(repoRoot, 'tools/node/node_modules');

const SIZE = 24;
const BORDER = 3;
const RADIUS = 8;
const CUTOFF = 0.25;
const CURVE_STEPS = 8;
const FONT_DIR = '@fontsource/roboto-mono/files';
const FONT_PATTERN = /^roboto-mono-[a-z-]+-400-normal\.woff$/;
const STACK_NAME = 'Roboto Mono Regular';

function fontFiles() {
  const dir = path.join(nodeModules, FONT_DIR);
  return fs
    .readdirSync(dir)
    .filter((name) => FONT_PATTERN.test(name))
    .sort()
    .map((name) => path.join(dir, name));
}

function loadFont(opentype, file) {
  const bytes = fs.readFileSync(file);
  return opentype.parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
}

// The outline as closed polygons of [x, y] points, y downwards, baseline at 0, in pixels.
function outlinePolygons(commands) {
  const polygons = [];
  let current = null;
  let x = 0;
  let y = 0;
  const close = () => {
    if (current && current.length > 2) polygons.push(current);
    current = null;
  };
  for (const c of commands) {
    if (c.type === 'M') {
      close();
      current = [[c.x, c.y]];
    } else if (c.type === 'L') {
      current.push([c.x, c.y]);
    } else if (c.type === 'Q') {
      for (let i = 1; i <= CURVE_STEPS; i++) {
        const t = i / CURVE_STEPS;
        const u = 1 - t;
        current.push([u * u * x + 2 * u * t * c.x1 + t * t * c.x, u * u * y + 2 * u * t * c.y1 + t * t * c.y]);
      }
    } else if (c.type === 'C') {
      for (let i = 1; i <= CURVE_STEPS; i++) {
        const t = i / CURVE_STEPS;
        const u = 1 - t;
        current.push([
          u * u * u * x + 3 * u * u * t * c.x1 + 3 * u * t * t * c.x2 + t * t * t * c.x,
          u * u * u * y + 3 * u * u * t * c.y1 + 3 * u * t * t * c.y2 + t * t * t * c.y,
        ]);
      }
    } else if (c.type === 'Z') {
      close();
      continue;
    }
    if (c.type !== 'Z') {
      x = c.x;
      y = c.y;
    }
  }
  close();
  return polygons;
}

// Distance from (px, py) to the segment (ax, ay)-(bx, by).
function segmentDistance(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const lengthSquared = dx * dx + dy * dy;
  let t = lengthSquared > 0 ? ((px - ax) * dx + (py - ay) * dy) / lengthSquared : 0;
  t = Math.max(0, Math.min(1, t));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Signed distance from the outline: negative inside (non-zero winding, as fonts are filled).
function signedDistance(polygons, px, py) {
  let nearest = Infinity;
  let winding = 0;
  for (const polygon of polygons) {
    for (let i = 0; i < polygon.length; i++) {
      const [ax, ay] = polygon[i];
      const [bx, by] = polygon[(i + 1) % polygon.length];
      nearest = Math.min(nearest, segmentDistance(px, py, ax, ay, bx, by));
      if (ay <= py ? by > py : by <= py) {
        const crossX = ax + ((py - ay) / (by - ay)) * (bx - ax);
        if (crossX > px) winding += by > ay ? 1 : -1;
      }
    }
  }
  return winding !== 0 ? -nearest : nearest;
}

// One glyph's metrics and bitmap at 24 px; ascender in font units.
function renderGlyph(font, glyph, codePoint) {
  const scale = SIZE / font.unitsPerEm;
  const advance = Math.round((glyph.advanceWidth || 0) * scale);
  const commands = glyph.getPath(0, 0, SIZE).commands;
  const polygons = outlinePolygons(commands);
  if (polygons.length === 0) return { id: codePoint, width: 0, height: 0, left: 0, top: 0, advance, bitmap: null };
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const polygon of polygons) {
    for (const [x, y] of polygon) {
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
      minY = Math.min(minY, y);
      maxY = Math.max(maxY, y);
    }
  }
  const left = Math.floor(minX);
  const right = Math.ceil(maxX);
  const above = Math.ceil(-minY); // pixels above the baseline
  const below = Math.ceil(maxY);
  const width = right - left;
  const height = above + below;
  const columns = width + 2 * BORDER;
  const rows = height + 2 * BORDER;
  const bitmap = Buffer.alloc(columns * rows);
  for (let row = 0; row < rows; row++) {
    const y = -above - BORDER + row + 0.5;
    for (let column = 0; column < columns; column++) {
      const x = left - BORDER + column + 0.5;
      const d = signedDistance(polygons, x, y);
      bitmap[row * columns + column] = Math.max(0, Math.min(255, Math.round(255 - 255 * (d / RADIUS + CUTOFF))));
    }
  }
  const ascender = Math.round(font.ascender * scale);
  return { id: codePoint, width, height, left, top: above - ascender, advance, bitmap };
}

// Every code point below 65536 that one of the faces maps to a glyph, the first face's wins.
function collectGlyphs(opentype, files) {
  const byCodePoint = new Map();
  for (const file of files) {
    const font = loadFont(opentype, file);
    const map = font.tables.cmap.glyphIndexMap;
    for (const key of Object.keys(map)) {
      const codePoint = Number(key);
      if (codePoint > 0xffff || byCodePoint.has(codePoint)) continue;
      byCodePoint.set(codePoint, renderGlyph(font, font.glyphs.get(map[key]), codePoint));
    }
  }
  return byCodePoint;
}

function encodeRange(Pbf, name, start, glyphs) {
  const pbf = new Pbf();
  pbf.writeMessage(1, (stackGlyphs, out) => {
    out.writeStringField(1, name);
    out.writeStringField(2, start + '-' + (start + 255));
    for (const glyph of stackGlyphs) {
      out.writeMessage(3, (g, o) => {
        o.writeVarintField(1, g.id);
        if (g.bitmap) o.writeBytesField(2, g.bitmap);
        o.writeVarintField(3, g.width);
        o.writeVarintField(4, g.height);
        o.writeSVarintField(5, g.left);
        o.writeSVarintField(6, g.top);
        o.writeVarintField(7, g.advance);
      }, glyph);
    }
  }, glyphs);
  return Buffer.from(pbf.finish());
}

// Map of range start → protocol buffer bytes, for every range that has glyphs.
async function buildGlyphRanges() {
  const opentype = require(path.join(nodeModules, 'opentype.js'));
  const { default: Pbf } = await import(path.join(nodeModules, 'pbf/index.js'));
  const byCodePoint = collectGlyphs(opentype, fontFiles());
  const ranges = new Map();
  for (const codePoint of [...byCodePoint.keys()].sort((a, b) => a - b)) {
    const start = codePoint - (codePoint % 256);
    if (!ranges.has(start)) ranges.set(start, []);
    ranges.get(start).push(byCodePoint.get(codePoint));
  }
  const encoded = new Map();
  for (const [start, glyphs] of ranges) encoded.set(start, encodeRange(Pbf, STACK_NAME, start, glyphs));
  return encoded;
}

async function writeGlyphRanges(outDir) {
  const ranges = await buildGlyphRanges();
  fs.mkdirSync(outDir, { recursive: true });
  fs.rmSync(path.join(outDir, '.stamp'), { force: true });
  for (const [start, bytes] of ranges) fs.writeFileSync(path.join(outDir, start + '-' + (start + 255) + '.pbf'), bytes);
  // Last, so that an interrupted run leaves no stamp and set-up makes the ranges again.
  fs.writeFileSync(path.join(outDir, '.stamp'), String(ranges.size) + '\n');
  return ranges.size;
}

module.exports = { buildGlyphRanges, writeGlyphRanges, STACK_NAME };

if (require.main === module) {
  const at = process.argv.indexOf('--out');
  if (at < 0 || !process.argv[at + 1]) {
    console.error('usage: demo_glyphs.js --out DIR');
    process.exit(2);
  }
  writeGlyphRanges(path.resolve(process.argv[at + 1])).then(
    (count) => console.log('demo glyphs: ' + count + ' ranges'),
    (error) => {
      console.error('demo glyphs: ' + (error && error.stack ? error.stack : error));
      process.exit(1);
    },
  );
}
