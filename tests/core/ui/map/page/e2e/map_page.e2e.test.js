'use strict';
// The page text built by the application, in headless Chromium with the real map library,
// a loopback style and a fake tile proxy; judged by the pixels it draws and the messages it posts.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const f = require('../support/browser_fixture.js');

const TEST_TIMEOUT = 60000;
let server;
let browser;

before(async () => {
  server = await f.startServer();
  browser = await f.launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

async function readyPage() {
  const opened = await f.openMapPage(browser, server.origin);
  await f.waitForPost(opened.page, "m.type === 'styleLoaded'");
  return opened;
}

// A data raster URL as the application sends it: the upstream template wrapped by the proxy.
function dataRaster(name) {
  return server.origin + '/tiles/{z}/{x}/{y}.png?url=http://data.invalid/' + name + '/{z}/{x}/{y}.png';
}

// The middle of the 800 × 600 view, clear of the controls in the corners.
const CENTRE = { left: 300, top: 200, right: 500, bottom: 400 };

test('base map and data rasters draw; a swap leaves only the newest', { timeout: TEST_TIMEOUT }, async () => {
  const { page, errors } = await readyPage();
  try {
    const first = await f.posted(page);
    assert.deepEqual(first.map((m) => m.type).slice(0, 2), ['camera', 'styleLoaded']);
    assert.equal(first[1].proxy, server.origin + '/tiles');

    // Open ocean at zoom 5: the bathymetry raster covers the view.
    await f.jumpTo(page, -30, 0, 5);
    const centreIs = (rgb) => (shot) => f.near(shot.at(400, 300), rgb);
    let shot = await f.waitForPixels(page, centreIs(f.BATHYMETRY_RGB));
    assert.ok(f.near(shot.at(400, 300), f.BATHYMETRY_RGB), 'bathymetry at the centre: ' + shot.at(400, 300));
    assert.ok(server.requests.some((r) => r.startsWith('/tiles/5/') && r.includes('.png?url=http://bathy.invalid/5/')));

    // A red data raster draws over it.
    await page.evaluate((url) => window.setDataRaster(url, 7, false, false, false), dataRaster('ff0000'));
    const allRed = (s) => s.count(CENTRE, (r, g, b) => r > 230 && g < 25 && b < 25) === 200 * 200;
    shot = await f.waitForPixels(page, allRed, 15000, { nudge: true });
    assert.ok(allRed(shot), 'red everywhere in the middle: ' + shot.at(400, 300));

    // A transparent raster replaces it: once its hold ends the red one is gone, so the
    // bathymetry shows through.
    await page.evaluate((url) => window.setDataRaster(url, 7, false, false, false), dataRaster('none'));
    const noRed = (s) => s.count(CENTRE, (r) => r > 100) === 0;
    shot = await f.waitForPixels(page, noRed, 15000, { nudge: true });
    assert.ok(noRed(shot), 'old raster gone: ' + shot.at(400, 300));
    assert.ok(f.near(shot.at(400, 300), f.BATHYMETRY_RGB), 'bathymetry again: ' + shot.at(400, 300));
    assert.equal(await page.evaluate(() => Boolean(window.map.getLayer('data-layer-1'))), false);

    // A green one over that, then with replace-immediately a blue one.
    await page.evaluate((url) => window.setDataRaster(url, 7, false, false, false), dataRaster('00ff00'));
    shot = await f.waitForPixels(page, centreIs([0, 255, 0]), 15000, { nudge: true });
    assert.ok(f.near(shot.at(400, 300), [0, 255, 0]), 'green: ' + shot.at(400, 300));
    await page.waitForFunction(() => !window.map.getLayer('data-layer-2'));
    const dataLayers = () => page.evaluate(() => window.map.getStyle().layers.map((l) => l.id).filter((id) => id.startsWith('data-')));
    assert.deepEqual(await dataLayers(), ['data-layer-3']);

    await page.evaluate((url) => window.setDataRaster(url, 7, true, false, false), dataRaster('0000ff'));
    assert.deepEqual(await dataLayers(), ['data-layer-4'], 'replaced at once');
    shot = await f.waitForPixels(page, centreIs([0, 0, 255]), 15000, { nudge: true });
    assert.ok(f.near(shot.at(400, 300), [0, 0, 255]), 'blue: ' + shot.at(400, 300));
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test('clicks, double clicks, right clicks and hovers post their messages', { timeout: TEST_TIMEOUT }, async () => {
  const { page, errors } = await readyPage();
  try {
    await f.jumpTo(page, -30, 0, 5);
    await page.evaluate(() => { window.__posted.length = 0; });
    const unproject = (x, y) => page.evaluate(([px, py]) => window.map.unproject([px, py]), [x, y]);
    const close = (m, p) => Math.abs(m.lng - p.lng) < 1e-6 && Math.abs(m.lat - p.lat) < 1e-6;

    await page.mouse.move(200, 150);
    await f.waitForPost(page, "m.type === 'hover' && m.x === 200 && m.y === 150");
    const hover = (await f.posted(page)).find((m) => m.type === 'hover');
    assert.ok(close(hover, await unproject(200, 150)));
    assert.equal(hover.overLand, false);

    // A double click: one long press at its point and no click; then a single click,
    // which arrives on its own after its delay.
    await page.mouse.dblclick(250, 250);
    await f.waitForPost(page, "m.type === 'longPress'");
    await page.mouse.click(420, 330);
    await f.waitForPost(page, "m.type === 'click'");
    let messages = (await f.posted(page)).filter((m) => m.type !== 'hover' && m.type !== 'camera' && m.type !== 'idle');
    assert.deepEqual(messages.map((m) => m.type), ['pointerDown', 'pointerDown', 'longPress', 'pointerDown', 'click']);
    assert.ok(close(messages[2], await unproject(250, 250)), 'long press at the double click');
    assert.ok(close(messages[4], await unproject(420, 330)), 'click at its point');

    // A right click: pointerDown, then on release a long press at the press point.
    await page.evaluate(() => { window.__posted.length = 0; });
    await page.mouse.move(600, 200);
    await page.mouse.down({ button: 'right' });
    await page.mouse.move(610, 210);
    await page.mouse.up({ button: 'right' });
    await f.waitForPost(page, "m.type === 'longPress'");
    messages = (await f.posted(page)).filter((m) => m.type === 'pointerDown' || m.type === 'longPress' || m.type === 'click');
    assert.deepEqual(messages.map((m) => m.type), ['pointerDown', 'longPress']);
    assert.ok(close(messages[1], await unproject(600, 200)), 'at the press point');

    // Hover over the land box of the style: over land.
    await f.jumpTo(page, 15, 0, 5);
    await page.evaluate(() => window.hoverAtScreen(400, 300));
    await f.waitForPost(page, "m.type === 'hover' && m.x === 400 && m.overLand === true");
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test('the currents animation draws particles from velocity tiles and stops cleanly', { timeout: TEST_TIMEOUT }, async () => {
  const { page, errors } = await readyPage();
  try {
    await f.jumpTo(page, -30, 0, 7);
    const bright = (r, g) => r > 120 && g > 120;
    const area = { left: 50, top: 50, right: 750, bottom: 550 };
    let shot = await f.waitForPixels(page, (s) => f.near(s.at(400, 300), f.BATHYMETRY_RGB));
    assert.equal(shot.count(area, bright), 0, 'no bright pixels before');

    await page.evaluate(() => window.setCurrents('http://currents.invalid/{z}/{x}/{y}.png'));
    // Trails need a few dozen frames to grow.
    await page.waitForFunction(() => {
      const canvas = document.getElementById('particles');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let drawn = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i] > 0) drawn += 1;
      return drawn > 2000;
    }, null, { timeout: 20000, polling: 200 });
    shot = await f.waitForPixels(page, (s) => s.count(area, bright) > 500);
    const trails = shot.count(area, bright);
    assert.ok(trails > 500, 'bright trail pixels on the map: ' + trails);
    assert.ok(server.requests.some((r) => r.startsWith('/tiles/7/') && r.includes('url=' + encodeURIComponent('http://currents.invalid/7/'))));

    await page.evaluate(() => window.setCurrents(null));
    shot = await f.waitForPixels(page, (s) => s.count(area, bright) === 0);
    assert.equal(shot.count(area, bright), 0, 'cleared when stopped');
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test('routes drawn from setSourceData are found 20 pixels off their line', { timeout: TEST_TIMEOUT }, async () => {
  const { page, errors } = await readyPage();
  try {
    await f.jumpTo(page, -30, 0, 5);
    const routes = {
      type: 'FeatureCollection',
      features: [{ type: 'Feature', properties: { routeId: 'r-7', selected: false, distance: '12 nm' },
        geometry: { type: 'LineString', coordinates: [[-36, 0], [-24, 0]] } }],
    };
    // As JSON text, the form the application sends.
    await page.evaluate((text) => window.setSourceData('route-source', text), JSON.stringify(routes));
    // The route core is drawn in grey (#aaa) across the middle of the view.
    const shot = await f.waitForPixels(page, (s) => s.count({ left: 390, top: 290, right: 410, bottom: 310 }, (r, g) => r > 60 && g > 60) > 0);
    assert.ok(shot.count({ left: 390, top: 290, right: 410, bottom: 310 }, (r, g) => r > 60 && g > 60) > 0, 'route drawn');
    assert.equal(shot.count({ left: 390, top: 200, right: 410, bottom: 250 }, (r, g) => r > 60 && g > 60), 0, 'nothing far off it');
    const query = (dy) => page.evaluate((offset) => {
      const at = window.map.unproject([400, 300 - offset]);
      return window.queryRouteAtLngLat(at.lng, at.lat);
    }, dy);
    assert.equal(await query(0), 'r-7');
    assert.equal(await query(20), 'r-7');
    assert.equal(await query(60), '');
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

// Stands in for the application's side of Qt WebChannel: answers the client library's
// handshake only when the test says so, and records every postMessage call.
const FAKE_QT_TRANSPORT = () => {
  window.__channelReceived = [];
  let answerInit = null;
  const transport = {
    onmessage: null,
    send(text) {
      const message = JSON.parse(text);
      const reply = (data) => transport.onmessage({ data: JSON.stringify({ type: 10, id: message.id, data }) });
      if (message.type === 3) {
        answerInit = () => reply({ kelvara: { methods: [['postMessage', 5]], properties: [], signals: [], enums: {} } });
      } else if (message.type === 6 && message.object === 'kelvara' && message.method === 'postMessage') {
        window.__channelReceived.push(JSON.parse(message.args[0]));
        setTimeout(() => reply(null), 0);
      }
    },
  };
  window.qt = { webChannelTransport: transport };
  window.__connectChannel = () => answerInit && answerInit();
};

test('over Qt WebChannel, messages posted before the channel is up arrive first and in order', { timeout: TEST_TIMEOUT }, async () => {
  const { page, errors } = await f.openMapPage(browser, server.origin, { initScript: FAKE_QT_TRANSPORT });
  try {
    await page.waitForFunction(() => window.map && window.map.loaded());
    await f.jumpTo(page, -30, 0, 4);
    assert.deepEqual(await page.evaluate(() => window.__channelReceived.length), 0, 'nothing delivered before the handshake');
    await page.evaluate(() => window.__connectChannel());
    await page.waitForFunction(() => window.__channelReceived.some((m) => m.type === 'idle'));
    await page.mouse.click(400, 300);
    await page.waitForFunction(() => window.__channelReceived.some((m) => m.type === 'click'));
    const types = await page.evaluate(() => window.__channelReceived.map((m) => m.type));
    assert.deepEqual(types.slice(0, 2), ['camera', 'styleLoaded']);
    const idle = types.indexOf('idle');
    assert.equal(types[idle - 1], 'camera', 'moveend posts the camera, then idle');
    assert.ok(types.indexOf('pointerDown') > idle);
    assert.equal(types.at(-1), 'click');
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test('the scale bar keeps its text above its bottom border in a CJK face', { timeout: TEST_TIMEOUT }, async () => {
  const { page, errors } = await readyPage();
  try {
    // A Japanese system's default face, whose descent is deeper than the Latin faces'.
    const measured = await page.evaluate(() => {
      const scale = document.querySelector('.mapboxgl-ctrl-scale');
      scale.style.fontFamily = "'Noto Sans CJK JP'";
      scale.textContent = '50 nm 海里';
      const range = document.createRange();
      range.selectNodeContents(scale);
      const text = range.getBoundingClientRect();
      const box = scale.getBoundingClientRect();
      const border = parseFloat(getComputedStyle(scale).borderBottomWidth);
      // The range spans the face's whole descent; the ink ends where the glyphs' own descent ends.
      const context = document.createElement('canvas').getContext('2d');
      context.font = getComputedStyle(scale).fontSize + " 'Noto Sans CJK JP'";
      const metrics = context.measureText(scale.textContent);
      const inkBottom = text.bottom - (metrics.fontBoundingBoxDescent - metrics.actualBoundingBoxDescent);
      return { textBottom: inkBottom, borderTop: box.bottom - border, height: box.height, border };
    });
    assert.ok(measured.border > 0, 'the scale bar has a bottom border');
    assert.ok(measured.textBottom <= measured.borderTop + 0.5,
      'the ink ends at ' + measured.textBottom + ', the border starts at ' + measured.borderTop);
    assert.equal(measured.height, 14 + measured.border, 'a 14 px line over its border');
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
