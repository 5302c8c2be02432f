'use strict';
// Runs the page script exactly as the application builds it (the page text comes from the
// map_page_dump program) against the fake map library, fake time and a fake document.
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { FakeEnv } = require('./fake_env.js');
const { createFakeMapLibrary, createFakeDocument } = require('./fake_map_library.js');

const repoRoot = path.resolve(__dirname, '../../../../../..');

function dumpProgram() {
  const fromEnv = process.env.KELVARA_MAP_PAGE_DUMP;
  if (fromEnv) return fromEnv;
  const fallback = path.join(repoRoot, 'build/debug/tests/map_page_dump');
  if (fs.existsSync(fallback)) return fallback;
  throw new Error('map_page_dump not found: build it or set KELVARA_MAP_PAGE_DUMP');
}

// The page text for a proxy base and deployment settings ({ 'map/accessToken': ... }).
function buildPage(proxy, settings = {}) {
  const args = ['--proxy', proxy];
  for (const [key, value] of Object.entries(settings)) args.push('--set', key + '=' + value);
  return execFileSync(dumpProgram(), args, { encoding: 'utf8', env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
}

// Splits the page's one body script into the boot object and the page function text.
function pageParts(html) {
  const scripts = Array.from(html.matchAll(/<script>\n?([\s\S]*?)<\/script>/g)).map((m) => m[1]);
  const body = scripts[scripts.length - 1];
  const prefix = 'window.__KELVARA_BOOT__ = ';
  if (!body.startsWith(prefix)) throw new Error('page script does not start with the boot object');
  const end = body.indexOf(';\n(function () {');
  return {
    boot: JSON.parse(body.slice(prefix.length, end)),
    pageFunction: body.slice(end + 2),
    channelScript: scripts[0],
  };
}

const DEFAULT_PROXY = 'http://127.0.0.1:4567/tiles';
const DEFAULT_SETTINGS = {
  'map/accessToken': 'pk.test',
  'map/styleUrl': 'mapbox://styles/test/style',
  'map/libraryBaseUrl': 'http://127.0.0.1:9/lib',
  'tiles/bathymetryTileBaseUrl': 'https://bathy.example.invalid',
  'tiles/depthContourTileBaseUrl': 'https://depth.example.invalid',
  'tiles/terrainDemBaseUrl': 'https://dem.example.invalid',
  'tiles/mapVendorTileBaseUrl': 'https://vendor.example.invalid',
  'map/eezTilesetId': 'test.eez',
};

let cachedParts = null;
function defaultParts() {
  if (!cachedParts) cachedParts = pageParts(buildPage(DEFAULT_PROXY, DEFAULT_SETTINGS));
  return cachedParts;
}

// A base style like the vendor's: a background, land ("country-boundaries") and a road layer above it.
function vendorStyle() {
  return {
    sources: { composite: { type: 'vector', url: 'mapbox://test' } },
    layers: [
      { id: 'land-bg', type: 'background', paint: { 'background-color': '#ffffff' } },
      { id: 'country-boundaries', type: 'fill', source: 'composite', 'source-layer': 'admin' },
      { id: 'road', type: 'line', source: 'composite', 'source-layer': 'road' },
    ],
  };
}

// Loads the page. options: boot (replaces the built boot object), bootPatch (merged into it),
// style (the map's starting style), channel (false: no window.kelvara), fetch, webGlRenderer (the
// renderer WebGL names; none: no WebGL), library (false: the library script never loaded),
// mapError (the library's map constructor throws an error with this text).
function loadPage(options = {}) {
  const parts = options.parts || defaultParts();
  let boot = options.boot !== undefined ? options.boot : JSON.parse(JSON.stringify(parts.boot));
  if (options.bootPatch) boot = { ...boot, ...options.bootPatch };
  const env = new FakeEnv();
  const library = createFakeMapLibrary(options.style === undefined ? vendorStyle() : options.style);
  if (options.mapError) {
    library.Map = function () {
      throw new Error(options.mapError);
    };
  }
  const document = createFakeDocument({ webGlRenderer: options.webGlRenderer });
  const posted = [];
  const windowListeners = {};
  const window = {
    __KELVARA_BOOT__: boot,
    devicePixelRatio: 1,
    addEventListener(type, fn) {
      (windowListeners[type] = windowListeners[type] || []).push(fn);
    },
    dispatch(type, event) {
      for (const fn of windowListeners[type] || []) fn(event);
    },
  };
  if (options.channel !== false) window.kelvara = { postMessage: (text) => posted.push(JSON.parse(text)) };
  const g = env.globals();
  const fetches = [];
  const fetch = options.fetch || ((url) => {
    fetches.push(url);
    return Promise.resolve({ ok: false, status: 404, arrayBuffer: async () => new ArrayBuffer(0) });
  });
  const warnings = [];
  const infos = [];
  const consoleFake = {
    warn: (text) => warnings.push(String(text)),
    log: () => {},
    info: (text) => infos.push(String(text)),
    error: (text) => warnings.push(String(text)),
  };
  const names = ['window', 'document', 'mapboxgl', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval',
    'requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'fetch', 'console'];
  const values = [window, document, options.library === false ? undefined : library, g.setTimeout, g.clearTimeout, g.setInterval, g.clearInterval,
    g.requestAnimationFrame, g.cancelAnimationFrame, g.performance, fetch, consoleFake];
  // The page function is "(function () {...})();" — run it with the fakes in scope.
  new Function(...names, parts.pageFunction)(...values);
  const map = library.maps[0];
  return { window, document, library, map, env, posted, fetches, warnings, infos, boot };
}

// Fires the map's style.load and load events, as the library does when the style is ready.
function loadStyle(page) {
  page.map.fire('style.load');
  page.map.fire('load');
}

// A page whose style has loaded, with the start-up messages cleared.
function readyPage(options) {
  const page = loadPage(options);
  loadStyle(page);
  page.posted.length = 0;
  return page;
}

module.exports = { loadPage, loadStyle, readyPage, buildPage, pageParts, vendorStyle, DEFAULT_PROXY, DEFAULT_SETTINGS, repoRoot };
