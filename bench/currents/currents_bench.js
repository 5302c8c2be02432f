'use strict';
// Runs the page's currents animation code (the same files the page embeds) in headless
// Chromium on a real 2D canvas, with a still camera at zoom 7 over open ocean and velocity
// tiles from a loopback server, and times each frame's step + draw and one tile decode.
const fs = require('node:fs');
const path = require('node:path');
const http = require('node:http');

const root = path.resolve(__dirname, '../..');
const pageDir = path.join(root, 'core/ui/map/page');
const support = path.join(root, 'tests/core/ui/map/page/support');
const { launchBrowser } = require(path.join(support, 'browser_fixture.js'));
const { velocityTile } = require(path.join(support, 'png.js'));

const FRAMES = 600;
const DECODES = 200;
const GOAL_MS = 2;

// A slowly turning current, so that trails curve and speeds vary.
const TILE = velocityTile((x, y) => [Math.cos((x + y) / 60) * 0.9, Math.sin((x - y) / 80) * 0.6]);

const DRIVER = `
async function runBench(frames, decodes) {
  const settings = { particleCount: 1200, speedFactor: 60000.0, referenceZoom: 6.0, minAge: 50, maxAge: 150, tailLength: 8,
    tailStride: 6, globeFadeInStart: 4.5, globeFadeInEnd: 6.0, fadeOutStart: 9.0, fadeOutEnd: 11.5, numAlphaBuckets: 12 };
  const canvas = document.getElementById('particles');
  // A still camera at zoom 7 over the equator, 1280 × 800 CSS pixels.
  const halfLng = 640 / (512 * 128 / 360);
  const halfLat = 400 / (512 * 128 / 360);
  const map = {
    getZoom: () => 7, getBearing: () => 0, getCenter: () => ({ lng: -30, lat: 0 }),
    getBounds: () => ({ getWest: () => -30 - halfLng, getEast: () => -30 + halfLng, getSouth: () => -halfLat, getNorth: () => halfLat }),
  };
  const codec = createCurrentsCodec();
  const animation = createCurrentsAnimation({
    map, canvas, settings, proxy: location.origin + '/tiles', codec,
    fetch: (url) => fetch(url), requestFrame: (fn) => requestAnimationFrame(fn), cancelFrame: (id) => cancelAnimationFrame(id),
    now: () => performance.now(), random: Math.random, pixelRatio: () => 1,
  });
  animation.setTemplate('http://currents.invalid/{z}/{x}/{y}.png');
  await animation.loadTiles();
  if (!animation.loaded) throw new Error('velocity tiles did not load');
  animation.setTemplate(null);  // stop its own frame loop; frames are driven here
  const times = [];
  const stepTimes = [];
  const drawTimes = [];
  await new Promise((resolve) => {
    function frame() {
      const t0 = performance.now();
      animation.stepParticles(1 / 60);
      const t1 = performance.now();
      animation.draw();
      const t2 = performance.now();
      times.push(t2 - t0);
      stepTimes.push(t1 - t0);
      drawTimes.push(t2 - t1);
      if (times.length < frames) requestAnimationFrame(frame); else resolve();
    }
    requestAnimationFrame(frame);
  });
  const tile = new Uint8Array(await (await fetch('/tiles/7/0/0.png?url=x')).arrayBuffer());
  const decodeTimes = [];
  for (let i = 0; i < decodes; i++) {
    const t0 = performance.now();
    const image = await codec.decodePng(tile);
    codec.tileLooksLikeVelocity(image.data);
    decodeTimes.push(performance.now() - t0);
  }
  return { times, stepTimes, drawTimes, decodeTimes, particles: animation.particles.length };
}`;

function percentile(values, p) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function main() {
  const page = `<!DOCTYPE html><html><head><meta charset="UTF-8"><style>html,body{margin:0;width:100%;height:100%;background:#00021D}
#particles{position:absolute;top:0;left:0;width:100%;height:100%}</style></head><body><canvas id="particles"></canvas><script>
${fs.readFileSync(path.join(pageDir, 'currents_codec.js'), 'utf8')}
${fs.readFileSync(path.join(pageDir, 'currents_animation.js'), 'utf8')}
${DRIVER}
</script></body></html>`;
  const server = http.createServer((req, res) => {
    if (req.url === '/') {
      res.writeHead(200, { 'content-type': 'text/html' });
      return res.end(page);
    }
    if (req.url.startsWith('/tiles/')) {
      res.writeHead(200, { 'content-type': 'image/png' });
      return res.end(TILE);
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const browser = await launchBrowser();
  try {
    const tab = await browser.context.newPage();
    await tab.setViewportSize({ width: 1280, height: 800 });
    await tab.goto('http://127.0.0.1:' + server.address().port + '/');
    const result = await tab.evaluate(([frames, decodes]) => runBench(frames, decodes), [FRAMES, DECODES]);
    const median = percentile(result.times, 50);
    const p95 = percentile(result.times, 95);
    const decode = percentile(result.decodeTimes, 50);
    const step = percentile(result.stepTimes, 50);
    const draw = percentile(result.drawTimes, 50);
    const verdict = median < GOAL_MS ? 'meets' : 'misses';
    console.log(`currents: step+draw per frame median ${median.toFixed(3)} ms, p95 ${p95.toFixed(3)} ms ` +
      `(step ${step.toFixed(3)} + draw ${draw.toFixed(3)} ms; ${result.particles} particles, ${result.times.length} frames; goal median < ${GOAL_MS} ms: ${verdict}); ` +
      `256x256 velocity tile decode + check median ${decode.toFixed(3)} ms (${DECODES} runs)`);
  } finally {
    await browser.close();
    await new Promise((resolve) => server.close(resolve));
  }
}

main().catch((error) => {
  console.error('currents bench failed:', error);
  process.exit(1);
});
