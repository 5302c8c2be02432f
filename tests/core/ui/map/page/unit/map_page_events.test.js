'use strict';
// Messages the map page posts to the application.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, loadStyle, readyPage } = require('../support/page_harness.js');

function types(page) {
  return page.posted.map((m) => m.type);
}

function mouse(button, lng, lat, x = 400, y = 300) {
  return { originalEvent: { button }, lngLat: { lng, lat }, point: { x, y } };
}

test('camera posts: one per animation frame while moving, then one more and idle on moveend', () => {
  const page = readyPage();
  for (let i = 0; i < 5; i++) page.map.fire('move');
  assert.deepEqual(types(page), []);
  page.env.frame();
  assert.deepEqual(types(page), ['camera']);
  page.map.camera = { lng: 10, lat: 20, zoom: 5.5, bearing: 12, pitch: 30 };
  page.map.bounds = { west: 5, south: 15, east: 15, north: 25 };
  page.map.fire('move');
  page.map.fire('move');
  page.env.frame();
  page.env.frame();
  assert.deepEqual(types(page), ['camera', 'camera']);
  page.map.fire('moveend');
  assert.deepEqual(types(page), ['camera', 'camera', 'camera', 'idle']);
  assert.deepEqual(page.posted[2], {
    type: 'camera', lng: 10, lat: 20, zoom: 5.5, bearing: 12, pitch: 30,
    swLng: 5, swLat: 15, neLng: 15, neLat: 25, overLand: false,
  });
  assert.deepEqual(Object.keys(page.posted[2]), ['type', 'lng', 'lat', 'zoom', 'bearing', 'pitch', 'swLng', 'swLat', 'neLng', 'neLat', 'overLand']);
});

test('over land: a rendered country-boundaries feature at the centre; false when the query fails', () => {
  const page = readyPage();
  page.map.renderedFeatures = (point, options) => (options.layers[0] === 'country-boundaries' && point[0] === 400 && point[1] === 300 ? [{}] : []);
  page.map.fire('moveend');
  assert.equal(page.posted[0].overLand, true);
  page.map.renderedFeatures = () => { throw new Error('style not loaded'); };
  page.map.fire('moveend');
  assert.equal(page.posted[2].overLand, false);

  const noLand = readyPage({ style: { layers: [], sources: {} } });
  noLand.map.fire('moveend');
  assert.deepEqual(noLand.posted.map((m) => [m.type, m.overLand]), [['camera', false], ['idle', undefined]]);
});

test('a click is posted 300 ms later; a second click within 300 ms replaces it', () => {
  const page = readyPage();
  page.map.fire('click', mouse(0, 1, 2));
  page.env.advance(299);
  assert.deepEqual(types(page), []);
  page.env.advance(1);
  assert.deepEqual(page.posted, [{ type: 'click', lng: 1, lat: 2 }]);

  page.posted.length = 0;
  page.map.fire('click', mouse(0, 3, 4));
  page.env.advance(200);
  page.map.fire('click', mouse(0, 5, 6));
  page.env.advance(299);
  assert.deepEqual(types(page), []);
  page.env.advance(1);
  assert.deepEqual(page.posted, [{ type: 'click', lng: 5, lat: 6 }]);
  page.env.advance(1000);
  assert.equal(page.posted.length, 1);
});

test('a double click posts one long press at once and no click', () => {
  const page = readyPage();
  page.map.fire('click', mouse(0, 7, 8));
  page.env.advance(80);
  page.map.fire('click', mouse(0, 7, 8));
  const dbl = page.map.fire('dblclick', mouse(0, 7.5, 8.5));
  assert.equal(dbl.defaultPrevented, true, 'the library does not zoom');
  assert.deepEqual(page.posted, [{ type: 'longPress', lng: 7.5, lat: 8.5 }]);
  page.env.advance(1000);
  assert.deepEqual(types(page), ['longPress']);
});

test('a right press posts pointerDown, and on release a long press at the press point', () => {
  const page = readyPage();
  const down = page.map.fire('mousedown', mouse(2, 11, 12));
  assert.equal(down.defaultPrevented, true);
  assert.deepEqual(page.posted, [{ type: 'pointerDown' }]);
  page.map.fire('mouseup', mouse(2, 50, 60));
  assert.deepEqual(page.posted, [{ type: 'pointerDown' }, { type: 'longPress', lng: 11, lat: 12 }]);
  page.map.fire('mouseup', mouse(2, 50, 60));
  assert.equal(page.posted.length, 2, 'one long press per right press');
  const menu = { defaultPrevented: false, preventDefault() { this.defaultPrevented = true; } };
  page.map.getCanvas().dispatch('contextmenu', menu);
  assert.equal(menu.defaultPrevented, true, 'no context menu on the map');
});

test('hover posts are coalesced per frame; leaving the map posts hoverEnd', () => {
  const page = readyPage();
  page.map.fire('mousemove', { point: { x: 100, y: 50 } });
  page.map.fire('mousemove', { point: { x: 110, y: 60 } });
  page.map.fire('mousemove', { point: { x: 120, y: 70 } });
  assert.deepEqual(types(page), []);
  page.env.frame();
  // The fake projects 10 px per degree around (-90, 39.5) at (400, 300).
  assert.deepEqual(page.posted, [{ type: 'hover', x: 120, y: 70, lng: -118, lat: 62.5, overLand: false }]);
  page.map.fire('mouseout');
  page.env.frame();
  assert.deepEqual(types(page), ['hover', 'hoverEnd']);
  page.env.frame();
  assert.equal(page.posted.length, 2, 'nothing more without a change');
});

test('while the left button is held, hover follows the pointer outside the map and no hoverEnd comes', () => {
  const page = readyPage();
  page.map.fire('mousedown', mouse(0, -90, 39.5, 200, 100));
  assert.deepEqual(types(page), ['pointerDown']);
  page.env.frame();
  assert.deepEqual(page.posted[1], { type: 'hover', x: 200, y: 100, lng: -110, lat: 59.5, overLand: false });
  page.map.fire('mouseout');
  // The map element's top-left corner is at (10, 20) in the window.
  page.window.dispatch('mousemove', { clientX: 5, clientY: 700 });
  page.env.frame();
  assert.deepEqual(page.posted[2], { type: 'hover', x: -5, y: 680, lng: -130.5, lat: 1.5, overLand: false });
  page.window.dispatch('mouseup', {});
  page.window.dispatch('mousemove', { clientX: 50, clientY: 50 });
  page.env.frame();
  assert.equal(page.posted.length, 3, 'after the release window moves are not followed');
  page.map.fire('mouseout');
  page.env.frame();
  assert.deepEqual(types(page).at(-1), 'hoverEnd');
});

test('hoverAtScreen posts a hover, and a map move re-posts it for the resting pointer', () => {
  const page = readyPage();
  page.map.renderedFeatures = (point, options) => (options.layers[0] === 'country-boundaries' && point[0] === 30 ? [{}] : []);
  page.window.hoverAtScreen(30, 40);
  page.env.frame();
  assert.deepEqual(page.posted, [{ type: 'hover', x: 30, y: 40, lng: -127, lat: 65.5, overLand: true }]);
  page.map.camera.lng = -80;
  page.map.fire('move');
  page.env.frame();
  assert.deepEqual(types(page), ['hover', 'camera', 'hover']);
  assert.equal(page.posted[2].lng, -117);
});

test('a page without the channel posts nothing and still works', () => {
  const page = loadPage({ channel: false });
  loadStyle(page);
  page.map.fire('moveend');
  page.map.fire('click', mouse(0, 1, 2));
  page.env.advance(400);
  assert.deepEqual(page.posted, []);
  assert.deepEqual(page.warnings, []);
  assert.ok(page.map.getLayer('ais-layer'));
});
