#!/usr/bin/env node
'use strict';
// The local demo environment: one loopback HTTP server that stands in for everything outside
// the machine that the chart needs. It serves the map library from the project's npm packages,
// a base-map style with Natural Earth land over the sea and the glyph ranges of its labels (made
// at set-up by demo_glyphs.js; --glyphs DIR names another folder), synthetic ocean-data tiles in each
// upstream's format (see demo_tiles.js), synthetic marine forecasts for any point (see
// demo_weather.js), and writes a deployment file that points Kelvara at itself.
//
//   node tools/demo/demo_server.js --write-config build/demo/deployment.ini [--port 0]
//
// It listens on 127.0.0.1 only, prints "demo server listening on <origin>" once the
// deployment file is written, and runs until it gets SIGTERM or SIGINT. Beside it, on a loopback
// TCP port of its own (--fleet-port, default any), runs the NMEA 0183 / AIS feed of the demo boat
// and fleet (demo_fleet.js), which the deployment file names as an instrument source; --no-fleet
// leaves the boat and fleet out (tests of other features that want the first view undisturbed).
// It also serves the sign-in and the team backend with its event channel (demo_team.js), which
// the deployment file names: the sign-in code that would be e-mailed is printed to its log
// instead. --no-team leaves them out of the deployment file, so the application touches no
// credential store (tests of other features on machines whose keyring would ask for a password).
// GET /_demo/requests answers what it has served so far (the newest 10000 requests, each as
// {"path", "agent", "at", "done"}), for tests: the agent tells the tile proxy's requests from the
// browser's; "at" is the time of arrival and "done" the time the answer was written, in
// milliseconds since 1970. Tiles are computed on a few worker threads (demo_tile_pool.js), so a
// burst of tile requests is answered together, as a tile server answers one. GET
// /_demo/fleet?hold=1 stills the boat and fleet (their lines keep coming, nothing moves) and
// ?hold=0 lets them move on, for the benchmark of the chart at rest.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { createTilePool } = require('./demo_tile_pool.js');
const { createTeamServices, teamDeploymentLines } = require('./demo_team.js');
const { weatherAnswer, weatherIni } = require('./demo_weather.js');
const { startFleetFeed, demoInstrumentSource } = require('./demo_fleet.js');

const repoRoot = path.resolve(__dirname, '../..');
const nodeModules = process.env.KELVARA_NODE_MODULES || path.join(repoRoot, 'tools/node/node_modules');
const LIBRARY_PATH = '/lib/mapbox-gl-js/v3.26.0/';
const MAX_LOGGED = 10000;
const MAX_CACHED_TILES = 4096;
// Where scripts/setup writes the glyph ranges (demo_glyphs.js); --glyphs DIR names another.
const DEFAULT_GLYPH_DIR = path.join(__dirname, 'glyphs');

function parseArgs(argv) {
  const options = { port: 0, fleetPort: 0, fleet: true, team: true, writeConfig: null, glyphDir: DEFAULT_GLYPH_DIR };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--port' && i + 1 < argv.length) options.port = Number(argv[++i]);
    else if (arg === '--fleet-port' && i + 1 < argv.length) options.fleetPort = Number(argv[++i]);
    else if (arg === '--no-fleet') options.fleet = false;
    else if (arg === '--no-team') options.team = false;
    else if (arg === '--write-config' && i + 1 < argv.length) options.writeConfig = argv[++i];
    else if (arg === '--glyphs' && i + 1 < argv.length) options.glyphDir = path.resolve(argv[++i]);
    else throw new Error('unknown argument: ' + arg);
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) throw new Error('bad --port');
  if (!Number.isInteger(options.fleetPort) || options.fleetPort < 0 || options.fleetPort > 65535) throw new Error('bad --fleet-port');
  return options;
}

function requireFile(file) {
  if (!fs.existsSync(file)) throw new Error('missing ' + file + ': run scripts/setup (npm packages in tools/node)');
  return file;
}

// Natural Earth land (1:50m) as GeoJSON for a flat renderer. Its rings are spherical: a ring
// that crosses the antimeridian jumps from +180 to -180, and Antarctica's ring runs around the
// South Pole. Crossing rings get continuous longitudes (beyond ±180, which the map library
// wraps), and a ring around a pole is closed over that pole, so the land is filled and not the
// sea beside it.
function loadLand() {
  const topojson = require(path.join(nodeModules, 'topojson-client'));
  const topology = JSON.parse(fs.readFileSync(requireFile(path.join(nodeModules, 'world-atlas/land-50m.json')), 'utf8'));
  const land = topojson.feature(topology, topology.objects.land);
  const features = land.type === 'FeatureCollection' ? land.features : [land];
  for (const feature of features) {
    const geometry = feature.geometry;
    const polygons = geometry.type === 'Polygon' ? [geometry.coordinates] : geometry.coordinates;
    for (const polygon of polygons) {
      for (let i = 0; i < polygon.length; i++) polygon[i] = flattenRing(polygon[i]).map(roundPoint);
    }
  }
  return { type: 'FeatureCollection', features };
}

// The topology's points lie on a grid of about 0.004 degrees: four decimals keep every one of them
// apart and make the file a third of the size, quicker for the map library to read.
function roundPoint(point) {
  return [Math.round(point[0] * 1e4) / 1e4, Math.round(point[1] * 1e4) / 1e4];
}

function lngStep(from, to) {
  let d = to[0] - from[0];
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}

function flattenRing(ring) {
  let turn = 0;
  const jumps = [];
  for (let i = 1; i < ring.length; i++) {
    turn += lngStep(ring[i - 1], ring[i]);
    if (Math.abs(ring[i][0] - ring[i - 1][0]) > 180) jumps.push(i);
  }
  if (jumps.length === 0) return ring;
  if (Math.abs(turn) > 180 && jumps.length === 1) {
    // Around a pole: leave at the antimeridian, follow it to the pole and back.
    const j = jumps[0];
    const a = ring[j - 1];
    const b = ring[j];
    const pole = ring.reduce((sum, p) => sum + p[1], 0) < 0 ? -90 : 90;
    const edgeA = a[0] < 0 ? -180 : 180;
    const edgeB = b[0] < 0 ? -180 : 180;
    return ring.slice(0, j).concat([[edgeA, a[1]], [edgeA, pole], [edgeB, pole], [edgeB, b[1]]], ring.slice(j));
  }
  // Across the antimeridian: continuous longitudes.
  const out = [ring[0].slice()];
  for (let i = 1; i < ring.length; i++) out.push([out[i - 1][0] + lngStep(ring[i - 1], ring[i]), ring[i][1]]);
  return out;
}

function baseMapStyle(origin) {
  return {
    version: 8,
    name: 'Kelvara demo',
    glyphs: origin + '/fonts/{fontstack}/{range}.pbf',
    sources: { land: { type: 'geojson', data: origin + '/land.geojson', tolerance: 0.45 } },
    layers: [
      { id: 'background', type: 'background', paint: { 'background-color': '#0b2a4a' } },
      // The land layer carries the id the map page looks for to tell land from sea.
      { id: 'country-boundaries', type: 'fill', source: 'land', paint: { 'fill-color': '#d9d2bc', 'fill-antialias': true } },
      { id: 'coastline', type: 'line', source: 'land', paint: { 'line-color': '#7d7663', 'line-width': 0.7 } },
    ],
  };
}

// An INI value that QSettings reads back as the same text: quoted, with \\ and " escaped.
function iniQuoted(text) {
  return '"' + text.replace(/\\/g, '\\\\').replace(/"/g, '\\"') + '"';
}

// The deployment file: every upstream of the tile pipeline and the map page on this server, and
// the demo boat's feed on `fleetPort` (when given) as an instrument source.
function deploymentIni(origin, fleetPort, team = true) {
  const tiles = {
    sstTileBaseUrl: '/sst',
    chlTileBaseUrl: '/chl',
    aggregationTileBaseUrl: '/agg',
    terrainDemBaseUrl: '/dem',
    goesEastSstBaseUrl: '/goes-east',
    goesWestSstBaseUrl: '/goes-west',
    imageryTileBaseUrl: '/imagery',
    contourApiBaseUrl: '/contours',
    currentsTileBaseUrl: '/currents',
    diveVisibilityTileBaseUrl: '/visibility',
    seaSurfaceHeightTileBaseUrl: '/ssh',
    mixedLayerDepthTileBaseUrl: '/mld',
    salinityTileBaseUrl: '/sss',
    salinityRtofsTileBaseUrl: '/sss-rtofs',
    dissolvedOxygenTileBaseUrl: '/oxygen',
    bathymetryTileBaseUrl: '/bathymetry',
    depthContourTileBaseUrl: '/depth-contours',
    mapVendorTileBaseUrl: '/vendor',
  };
  const lines = [
    '; Written by tools/demo/demo_server.js: the local demo environment on ' + origin + '.',
    '; Synthetic data only. A deployment file of your own (--config or KELVARA_CONFIG) wins.',
    '',
    '[tiles]',
  ];
  for (const [key, suffix] of Object.entries(tiles)) lines.push(key + '=' + origin + suffix);
  lines.push(
    '',
    '[map]',
    'libraryBaseUrl=' + origin + '/lib',
    'styleUrl=' + origin + '/style.json',
    'accessToken=pk.demo',
    'eezTilesetId=demo.eez',
    '',
    '[update]',
    'feedUrl=',
    '',
    '[support]',
    '; The information tab\'s support address and legal pages (plain pages of this server).',
    'email=support@kelvara.invalid',
    'privacyPolicyUrl=' + origin + '/privacy-policy',
    'termsOfUseUrl=' + origin + '/terms-of-use',
    '',
    ...weatherIni(origin),
    '',
    ...(team ? teamDeploymentLines(origin) : [])
  );
  if (fleetPort) {
    lines.push(
      '[instruments]',
      '; The demo boat and fleet: NMEA 0183 and AIS over TCP on this machine.',
      'sources=' + iniQuoted(JSON.stringify([demoInstrumentSource(fleetPort)])),
      ''
    );
  }
  return lines.join('\n');
}

// Glyph ranges for every font stack the map asks for: the ranges set-up made from the project's
// Roboto Mono (demo_glyphs.js); a range the font has no glyphs in is a valid empty set. Without
// the made ranges (set-up not run) every range is empty and the map shows no Latin labels.
const GLYPH_RANGE = /^\/fonts\/[^/]+\/(\d{1,5})-(\d{1,5})\.pbf$/;

function createGlyphRanges(dir) {
  const made = fs.existsSync(path.join(dir, '.stamp'));
  if (!made) console.error('demo server: no glyph ranges in ' + dir + ' (scripts/setup makes them); labels will not show');
  const cache = new Map();
  return function glyphRange(pathname) {
    const match = GLYPH_RANGE.exec(pathname);
    if (!match) return null;
    const start = Number(match[1]);
    const end = Number(match[2]);
    if (start % 256 !== 0 || end !== start + 255 || end > 65535) return null;
    if (!cache.has(start)) {
      const file = path.join(dir, start + '-' + end + '.pbf');
      cache.set(start, made && fs.existsSync(file) ? fs.readFileSync(file) : Buffer.alloc(0));
    }
    return cache.get(start);
  };
}

function writeFileAtomically(file, text) {
  fs.mkdirSync(path.dirname(path.resolve(file)), { recursive: true });
  const temp = file + '.tmp-' + process.pid;
  fs.writeFileSync(temp, text);
  fs.renameSync(temp, file);
}

function startServer(options) {
  const libraryFiles = {
    'mapbox-gl.js': [requireFile(path.join(nodeModules, 'mapbox-gl/dist/mapbox-gl.js')), 'text/javascript'],
    'mapbox-gl.css': [requireFile(path.join(nodeModules, 'mapbox-gl/dist/mapbox-gl.css')), 'text/css'],
  };
  const land = Buffer.from(JSON.stringify(loadLand()));
  const tilePool = createTilePool(repoRoot);
  // Answers (or their promises) by path and query, the oldest dropped first.
  const tileCache = new Map();
  const served = [];
  const teamServices = createTeamServices();
  const glyphs = createGlyphRanges(options.glyphDir || DEFAULT_GLYPH_DIR);
  let origin = '';

  function send(res, status, type, body, cacheable, entry) {
    if (entry) entry.done = Date.now();
    res.writeHead(status, {
      'content-type': type,
      'content-length': body.length,
      'access-control-allow-origin': '*',
      'cache-control': cacheable ? 'max-age=3600' : 'no-store',
    });
    res.end(body);
  }

  function tile(pathname, query) {
    const key = pathname + '?' + query;
    let answer = tileCache.get(key);
    if (answer === undefined) {
      answer = tilePool.render(pathname, query);
      // A failed tile is computed again when asked again.
      answer.catch(() => tileCache.delete(key));
      if (tileCache.size >= MAX_CACHED_TILES) tileCache.delete(tileCache.keys().next().value);
      tileCache.set(key, answer);
    }
    return answer;
  }

  const server = http.createServer((req, res) => {
    let url;
    try {
      url = new URL(req.url, origin);
    } catch (e) {
      return send(res, 400, 'text/plain', Buffer.from('bad request'), false);
    }
    const pathname = url.pathname;
    if (pathname === '/idp/' || pathname.startsWith('/team/')) {
      served.push({ path: pathname, agent: req.headers['user-agent'] || '', at: Date.now() });
      if (served.length > MAX_LOGGED) served.shift();
      teamServices.handle(req, res, pathname);
      return;
    }
    if (req.method !== 'GET' && req.method !== 'HEAD') return send(res, 405, 'text/plain', Buffer.from('method not allowed'), false);
    if (pathname === '/_demo/requests') return send(res, 200, 'application/json', Buffer.from(JSON.stringify(served)), false);
    if (pathname === '/_demo/fleet') return holdFleet(res, url.searchParams.get('hold'));
    const entry = { path: pathname + url.search, agent: req.headers['user-agent'] || '', at: Date.now() };
    served.push(entry);
    if (served.length > MAX_LOGGED) served.shift();

    if (pathname === '/health') return send(res, 200, 'text/plain', Buffer.from('ok'), false, entry);
    if (pathname === '/privacy-policy' || pathname === '/terms-of-use') {
      const title = pathname === '/privacy-policy' ? 'Privacy Policy' : 'Terms of Use';
      const page = '<!DOCTYPE html><meta charset="utf-8"><title>' + title + '</title><h1>' + title +
        '</h1><p>The demo environment\'s stand-in page. A deployment names its own.</p>';
      return send(res, 200, 'text/html; charset=utf-8', Buffer.from(page), false, entry);
    }
    if (pathname.startsWith(LIBRARY_PATH)) {
      const file = libraryFiles[pathname.slice(LIBRARY_PATH.length)];
      if (!file) return send(res, 404, 'text/plain', Buffer.from('not found'), false, entry);
      return send(res, 200, file[1], fs.readFileSync(file[0]), true, entry);
    }
    if (pathname === '/style.json') return send(res, 200, 'application/json', Buffer.from(JSON.stringify(baseMapStyle(origin))), false, entry);
    if (pathname === '/land.geojson') return send(res, 200, 'application/geo+json', land, true, entry);
    if (pathname.startsWith('/fonts/')) {
      const range = glyphs(pathname);
      if (!range) return send(res, 404, 'text/plain', Buffer.from('no such glyph range'), false, entry);
      return send(res, 200, 'application/x-protobuf', range, true, entry);
    }
    const forecast = weatherAnswer(pathname, url.searchParams);
    if (forecast) return send(res, forecast.status, forecast.type, forecast.body, false, entry);

    tile(pathname, url.search.slice(1)).then(
      (answer) => {
        if (!answer) return send(res, 404, 'text/plain', Buffer.from('no such tile'), false, entry);
        return send(res, 200, answer.type, answer.body, true, entry);
      },
      (e) => {
        console.error('demo server: ' + pathname + ': ' + (e && e.message ? e.message : e));
        send(res, 500, 'text/plain', Buffer.from('tile failed'), false, entry);
      }
    );
  });

  // GET /_demo/fleet?hold=1 stills the boat and fleet (their lines keep coming each second),
  // ?hold=0 lets them move on; answers whether they are held.
  function holdFleet(res, hold) {
    if (!fleet) return send(res, 404, 'text/plain', Buffer.from('no fleet'), false);
    if (hold === '1' || hold === '0') fleet.hold(hold === '1');
    return send(res, 200, 'application/json', Buffer.from(JSON.stringify({ held: fleet.held() })), false);
  }

  teamServices.attachRealtime(server, nodeModules);
  let fleetPort = 0;
  const announce = () => {
    if (!origin || (options.fleet && !fleetPort)) return;
    if (options.writeConfig) writeFileAtomically(options.writeConfig, deploymentIni(origin, fleetPort, options.team));
    if (fleetPort) console.log('demo fleet feed on tcp://127.0.0.1:' + fleetPort);
    console.log('demo server listening on ' + origin);
  };
  const fleet = options.fleet
    ? startFleetFeed({ port: options.fleetPort }, (port) => {
        fleetPort = port;
        announce();
      })
    : null;
  server.listen(options.port, '127.0.0.1', () => {
    origin = 'http://127.0.0.1:' + server.address().port;
    announce();
  });
  const stop = () => {
    if (fleet) fleet.close();
    tilePool.close();
    server.close(() => process.exit(0));
    server.closeAllConnections();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  return server;
}

if (require.main === module) {
  try {
    startServer(parseArgs(process.argv.slice(2)));
  } catch (e) {
    console.error('demo server: ' + (e && e.message ? e.message : e));
    process.exit(1);
  }
}

module.exports = { startServer, deploymentIni, baseMapStyle, flattenRing, createGlyphRanges };
