'use strict';
// The demo's tile renderer threads: a burst of tiles is computed side by side and answered with
// the same bytes the renderer gives on the server's own thread; a path without a tile answers
// nothing; the demo server answers tiles through them and logs when each answer was written.
const test = require('node:test');
const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const repoRoot = path.resolve(__dirname, '../../..');
const { createTilePool } = require(path.join(repoRoot, 'tools/demo/demo_tile_pool.js'));
const { createTileRenderer } = require(path.join(repoRoot, 'tools/demo/demo_tiles.js'));

const render = createTileRenderer(repoRoot);
const TILES = [
  ['/chl/20250101/data/2/0/1.png', ''],
  ['/sst/20250101/data/3/2/3.png', ''],
  ['/bathymetry/2/1/1', ''],
  ['/currents/20250101/1/0/0.png', ''],
  ['/imagery/prod/tiles/2/1/1', encodeURIComponent('layer=MODIS_Chlorophyll_A')],
];

test('a burst of tiles from the threads has the bytes of the renderer, a path without a tile none', async () => {
  const pool = createTilePool(repoRoot, 3);
  try {
    const answers = await Promise.all(TILES.map(([tilePath, query]) => pool.render(tilePath, query)));
    for (let i = 0; i < TILES.length; i++) {
      const expected = render(TILES[i][0], TILES[i][1]);
      assert.equal(answers[i].type, expected.type, TILES[i][0]);
      assert.ok(Buffer.isBuffer(answers[i].body), TILES[i][0]);
      assert.ok(answers[i].body.equals(expected.body), TILES[i][0]);
    }
    assert.equal(await pool.render('/nosuch/1/2/3.png', ''), null);
  } finally {
    pool.close();
  }
  await assert.rejects(pool.render(TILES[0][0], ''), /closed/);
});

function get(url) {
  return new Promise((resolve, reject) => {
    http
      .get(url, (answer) => {
        const chunks = [];
        answer.on('data', (chunk) => chunks.push(chunk));
        answer.on('end', () => resolve({ status: answer.statusCode, body: Buffer.concat(chunks) }));
      })
      .on('error', reject);
  });
}

test('the demo server answers a burst of tiles through the threads and logs each answer time', async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-demo-pool-'));
  const config = path.join(work, 'deployment.ini');
  const server = childProcess.spawn(process.execPath,
    [path.join(repoRoot, 'tools/demo/demo_server.js'), '--write-config', config, '--no-fleet', '--no-team'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => {
    server.kill('SIGTERM');
    fs.rmSync(work, { recursive: true, force: true });
  });
  const origin = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('the demo server did not start')), 30000);
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /demo server listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(text);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
  });
  const asked = TILES.map(([tilePath, query]) => tilePath + (query ? '?' + query : ''));
  const answers = await Promise.all(asked.map((p) => get(origin + p)));
  for (let i = 0; i < TILES.length; i++) {
    assert.equal(answers[i].status, 200, asked[i]);
    assert.ok(answers[i].body.equals(render(TILES[i][0], TILES[i][1]).body), asked[i]);
  }
  assert.equal((await get(origin + '/nosuch/1/2/3.png')).status, 404);
  const served = JSON.parse((await get(origin + '/_demo/requests')).body);
  for (const p of asked.concat(['/nosuch/1/2/3.png'])) {
    const entry = served.find((e) => e.path === p);
    assert.ok(entry, p);
    assert.ok(Number.isFinite(entry.done) && entry.done >= entry.at, p);
  }
});
