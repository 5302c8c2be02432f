'use strict';
// The demo's label glyphs: made from the npm tree's Roboto Mono as signed-distance-field glyph
// ranges the map library reads, and served by the demo server for any font stack.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const repoRoot = path.resolve(__dirname, '../../..');
const nodeModules = process.env.KELVARA_NODE_MODULES || path.join(repoRoot, 'tools/node/node_modules');
const { writeGlyphRanges, STACK_NAME } = require(path.join(repoRoot, 'tools/demo/demo_glyphs.js'));
const { createGlyphRanges } = require(path.join(repoRoot, 'tools/demo/demo_server.js'));

// The glyphs of one range as the map library reads them (glyphs → fontstack → glyph).
async function readRange(bytes) {
  const { default: Pbf } = await import(path.join(nodeModules, 'pbf/index.js'));
  const stacks = [];
  new Pbf(bytes).readFields((tag, _, pbf) => {
    if (tag !== 1) return;
    const stack = pbf.readMessage((t, s, p) => {
      if (t === 1) s.name = p.readString();
      else if (t === 2) s.range = p.readString();
      else if (t === 3) {
        s.glyphs.push(p.readMessage((f, g, q) => {
          if (f === 1) g.id = q.readVarint();
          else if (f === 2) g.bitmap = q.readBytes();
          else if (f === 3) g.width = q.readVarint();
          else if (f === 4) g.height = q.readVarint();
          else if (f === 5) g.left = q.readSVarint();
          else if (f === 6) g.top = q.readSVarint();
          else if (f === 7) g.advance = q.readVarint();
        }, {}));
      }
    }, { glyphs: [] });
    stacks.push(stack);
  });
  return stacks;
}

const made = (async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-glyphs-'));
  await writeGlyphRanges(dir);
  return dir;
})();

test('the Latin range holds every printable ASCII glyph as a distance field at 24 px', async () => {
  const dir = await made;
  const [stack, ...more] = await readRange(fs.readFileSync(path.join(dir, '0-255.pbf')));
  assert.equal(more.length, 0);
  assert.deepEqual([stack.name, stack.range], [STACK_NAME, '0-255']);
  const byId = new Map(stack.glyphs.map((g) => [g.id, g]));
  for (let c = 0x21; c < 0x7f; c++) {
    const g = byId.get(c);
    assert.ok(g && g.bitmap, String.fromCharCode(c) + ' is missing');
    assert.equal(g.bitmap.length, (g.width + 6) * (g.height + 6), String.fromCharCode(c));
  }
  const space = byId.get(0x20);
  assert.equal(space.bitmap, undefined);
  assert.ok(space.advance > 0);

  // "l" of a monospaced face: a vertical stem, inside (above the edge value 191) at its middle,
  // outside (below it) at the border.
  const l = byId.get('l'.charCodeAt(0));
  const columns = l.width + 6;
  const middleRow = 3 + Math.floor(l.height / 2);
  const values = Array.from(l.bitmap.subarray(middleRow * columns, (middleRow + 1) * columns));
  assert.ok(Math.max(...values) > 191, values.join(','));
  assert.ok(values[0] < 191 && values[columns - 1] < 191, values.join(','));
  assert.equal(l.advance, byId.get('W'.charCodeAt(0)).advance, 'one advance for all (monospaced)');
});

test('the demo server answers every font stack with the made ranges, and empty ranges elsewhere', async () => {
  const dir = await made;
  const glyphs = createGlyphRanges(dir);
  const latin = glyphs('/fonts/Open%20Sans%20Regular,Arial%20Unicode%20MS%20Regular/0-255.pbf');
  assert.deepEqual(latin, fs.readFileSync(path.join(dir, '0-255.pbf')));
  assert.ok(glyphs('/fonts/Roboto%20Mono%20Regular/1024-1279.pbf').length > 0, 'Cyrillic');
  assert.equal(glyphs('/fonts/Open%20Sans%20Regular/19968-20223.pbf').length, 0, 'no CJK glyphs: drawn locally');
  for (const bad of ['/fonts/x/0-254.pbf', '/fonts/x/1-256.pbf', '/fonts/x/65536-65791.pbf', '/fonts/x/../0-255.pbf', '/fonts/0-255.pbf']) {
    assert.equal(glyphs(bad), null, bad);
  }
});
