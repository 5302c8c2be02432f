'use strict';
// End-to-end fixture: a loopback server with the map library from node_modules, a small
// style, a fake tile proxy and the page text the application builds; headless Chromium
// through playwright-core with a fresh user-data folder. Every request leaving loopback is
// aborted.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const { buildPage, repoRoot } = require('./page_harness.js');
const { solidPng, velocityTile, encodePng } = require('./png.js');
const { createCurrentsCodec } = require('../../../../../../core/ui/map/page/currents_codec.js');

const nodeModules = process.env.KELVARA_NODE_MODULES || path.join(repoRoot, 'tools/node/node_modules');
const chromiumPath = process.env.KELVARA_CHROMIUM || '/usr/bin/chromium';
// Flags of the decided set-up; WebGL runs through SwiftShader.
const CHROMIUM_FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const BATHYMETRY_RGB = [0, 0, 160];
const LAND_RGB = [0, 200, 0];
// Land in the test style: a box from 10° to 20° east and 5° south to 5° north.
const LAND_BOX = { west: 10, south: -5, east: 20, north: 5 };

// Elevation 0 in the terrain-RGB encoding (−10000 + (R × 65536 + G × 256 + B) × 0.1).
const FLAT_DEM = solidPng(256, 256, [1, 134, 160, 255]);
const TRANSPARENT = solidPng(256, 256, [0, 0, 0, 0]);

function testStyle(origin) {
  return {
    version: 8,
    glyphs: origin + '/fonts/{fontstack}/{range}.pbf',
    sources: {
      land: {
        type: 'geojson',
        data: {
          type: 'Feature',
          properties: {},
          geometry: {
            type: 'Polygon',
            coordinates: [[[LAND_BOX.west, LAND_BOX.south], [LAND_BOX.east, LAND_BOX.south], [LAND_BOX.east, LAND_BOX.north],
              [LAND_BOX.west, LAND_BOX.north], [LAND_BOX.west, LAND_BOX.south]]],
          },
        },
      },
    },
    layers: [
      { id: 'land-background', type: 'background', paint: { 'background-color': '#ffffff' } },
      { id: 'country-boundaries', type: 'fill', source: 'land', paint: { 'fill-color': 'rgb(' + LAND_RGB.join(',') + ')' } },
    ],
  };
}

// Tiles of the fake proxy by upstream URL: "http://data.invalid/<rrggbb>/..." a solid colour,
// "http://data.invalid/none/..." a transparent tile, "http://bathy.invalid/..." the bathymetry
// colour, "http://currents.invalid/..." a velocity tile of 1 m/s east and 0.3 m/s north.
function tileFor(upstream) {
  let match;
  if (upstream.startsWith('http://bathy.invalid/')) return solidPng(256, 256, [...BATHYMETRY_RGB, 255]);
  if (upstream.startsWith('http://currents.invalid/')) return velocityTile(() => [1, 0.3]);
  if ((match = /^http:\/\/data\.invalid\/([0-9a-f]{6})\//.exec(upstream))) {
    const hex = match[1];
    return solidPng(256, 256, [parseInt(hex.slice(0, 2), 16), parseInt(hex.slice(2, 4), 16), parseInt(hex.slice(4, 6), 16), 255]);
  }
  if (upstream.startsWith('http://data.invalid/none/')) return TRANSPARENT;
  return null;
}

async function startServer() {
  const requests = [];
  const files = {
    '/lib/mapbox-gl-js/v3.26.0/mapbox-gl.js': [path.join(nodeModules, 'mapbox-gl/dist/mapbox-gl.js'), 'text/javascript'],
    '/lib/mapbox-gl-js/v3.26.0/mapbox-gl.css': [path.join(nodeModules, 'mapbox-gl/dist/mapbox-gl.css'), 'text/css'],
  };
  for (const [, [file]] of Object.entries(files)) {
    if (!fs.existsSync(file)) throw new Error('missing ' + file + ': run scripts/setup (npm ci in tools/node)');
  }
  let pageHtml = '';
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    requests.push(url.pathname + url.search);
    const send = (status, type, body) => {
      res.writeHead(status, { 'content-type': type, 'access-control-allow-origin': '*', 'cache-control': 'no-store' });
      res.end(body);
    };
    if (files[url.pathname]) {
      const [file, type] = files[url.pathname];
      return send(200, type, fs.readFileSync(file));
    }
    if (url.pathname === '/page.html') return send(200, 'text/html; charset=utf-8', pageHtml);
    if (url.pathname === '/style.json') return send(200, 'application/json', JSON.stringify(testStyle(origin)));
    if (url.pathname.startsWith('/terrain-dem/')) return send(200, 'image/png', FLAT_DEM);
    if (url.pathname.startsWith('/tiles/')) {
      if (url.pathname.endsWith('.pbf')) return send(204, 'application/x-protobuf', '');
      const tile = tileFor(url.searchParams.get('url') || '');
      return tile ? send(200, 'image/png', tile) : send(404, 'text/plain', 'no tile');
    }
    return send(404, 'text/plain', 'not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = 'http://127.0.0.1:' + server.address().port;
  pageHtml = buildPage(origin + '/tiles', {
    'map/libraryBaseUrl': origin + '/lib',
    'map/styleUrl': origin + '/style.json',
    'map/accessToken': 'pk.test-dummy-token',
    'tiles/bathymetryTileBaseUrl': 'http://bathy.invalid',
    'tiles/depthContourTileBaseUrl': 'http://depth.invalid',
    'tiles/terrainDemBaseUrl': 'http://dem.invalid',
  });
  return { server, origin, requests, close: () => new Promise((resolve) => server.close(resolve)) };
}

async function launchBrowser() {
  const { chromium } = require(path.join(nodeModules, 'playwright-core'));
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 800, height: 600 },
    deviceScaleFactor: 1,
    timeout: 30000,
  });
  await context.route('**/*', (route) => {
    const host = new URL(route.request().url()).hostname;
    return host === '127.0.0.1' ? route.continue() : route.abort();
  });
  return {
    context,
    async close() {
      await context.close().catch(() => {});
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// Records what the page posts, in place of the application's channel object.
const RECORD_POSTS = () => {
  window.__posted = [];
  window.kelvara = { postMessage: (text) => window.__posted.push(JSON.parse(text)) };
};

async function openMapPage(browser, origin, { initScript = RECORD_POSTS } = {}) {
  const page = await browser.context.newPage();
  page.setDefaultTimeout(20000);
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  if (initScript) await page.addInitScript(initScript);
  await page.goto(origin + '/page.html');
  return { page, errors };
}

async function posted(page) {
  return page.evaluate(() => window.__posted.slice());
}

async function waitForPost(page, predicateSource, arg) {
  await page.waitForFunction(
    ([source, a]) => window.__posted.some((m) => new Function('m', 'a', 'return ' + source)(m, a)),
    [predicateSource, arg]
  );
}

// Waits for the map library's "idle": camera still, every tile loaded, no fade running.
async function waitForMapIdle(page, timeoutMs = 15000) {
  const settled = await page.evaluate((limit) => new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), limit);
    window.map.once('idle', () => {
      clearTimeout(timer);
      resolve(true);
    });
    window.map.triggerRepaint();
  }), timeoutMs);
  if (!settled) throw new Error('the map did not become idle within ' + timeoutMs + ' ms');
}

async function jumpTo(page, lng, lat, zoom) {
  await page.evaluate(([a, b, z]) => window.map.jumpTo({ center: [a, b], zoom: z }), [lng, lat, zoom]);
  await waitForMapIdle(page);
}

const codec = createCurrentsCodec();

async function screenshotPixels(page) {
  const png = await page.screenshot({ type: 'png' });
  const image = await codec.decodePng(new Uint8Array(png));
  if (!image) throw new Error('screenshot could not be decoded');
  return {
    ...image,
    at(x, y) {
      const i = (y * image.width + x) * 4;
      return [image.data[i], image.data[i + 1], image.data[i + 2]];
    },
    // Pixels of a box for which test(r, g, b) holds.
    count(box, test) {
      let n = 0;
      for (let y = box.top; y < box.bottom; y++) {
        for (let x = box.left; x < box.right; x++) {
          const i = (y * image.width + x) * 4;
          if (test(image.data[i], image.data[i + 1], image.data[i + 2])) n += 1;
        }
      }
      return n;
    },
  };
}

// Takes screenshots until `predicate(shot)` holds or `timeoutMs` passes; answers the last
// shot either way, for the caller's assertions to judge. Under software rendering the map
// library now and then leaves a newly added raster part-way through its fade-in until the
// camera next changes; `nudge` moves the camera by one pixel and back between shots.
async function waitForPixels(page, predicate, timeoutMs = 15000, { nudge = false } = {}) {
  const end = Date.now() + timeoutMs;
  let shot = await screenshotPixels(page);
  for (let round = 1; !predicate(shot) && Date.now() < end; round++) {
    if (nudge && round % 5 === 0) {
      await page.evaluate(() => {
        window.map.panBy([1, 0], { duration: 0 });
        window.map.panBy([-1, 0], { duration: 0 });
      });
    }
    await page.waitForTimeout(100);
    shot = await screenshotPixels(page);
  }
  return shot;
}

function near(rgb, expected, tolerance = 12) {
  return rgb.every((v, i) => Math.abs(v - expected[i]) <= tolerance);
}

module.exports = {
  startServer, launchBrowser, openMapPage, posted, waitForPost, waitForMapIdle, jumpTo, screenshotPixels, waitForPixels, near,
  BATHYMETRY_RGB, LAND_RGB, LAND_BOX, RECORD_POSTS, encodePng,
};
