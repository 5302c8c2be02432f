'use strict';
// Data raster hold-and-swap, contours, contour overlays, GeoJSON data and route queries.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, loadStyle, readyPage } = require('../support/page_harness.js');

function dataLayers(page) {
  return page.map.layerIds.filter((id) => id.startsWith('data-layer-') || id === 'data-raster');
}

function dataSources(page) {
  return page.map.sourceIds.filter((id) => id.startsWith('data-source-') || id === 'data-raster');
}

function markLoaded(page, sourceId) {
  page.map.loadedSources.add(sourceId);
  page.map.fire('sourcedata', { sourceId });
}

test('two rasters 100 ms apart: each hold removes only its own old raster, the newest stays', () => {
  const page = readyPage();
  const sourcedataListeners = page.map.listenerCount('sourcedata');
  page.window.setDataRaster('http://t/a/{z}/{x}/{y}.png', null, false, false, false);
  page.env.advance(100);
  page.window.setDataRaster('http://t/b/{z}/{x}/{y}.png', null, false, false, false);
  page.env.advance(100);
  page.window.setDataRaster('http://t/c/{z}/{x}/{y}.png', null, false, false, false);
  assert.deepEqual(dataLayers(page), ['data-layer-1', 'data-layer-2', 'data-layer-3']);

  // The second raster loads: after 250 ms of being loaded, the first goes.
  markLoaded(page, 'data-source-2');
  page.env.advance(249);
  assert.deepEqual(dataLayers(page), ['data-layer-1', 'data-layer-2', 'data-layer-3']);
  page.env.advance(1);
  assert.deepEqual(dataLayers(page), ['data-layer-2', 'data-layer-3']);
  assert.deepEqual(dataSources(page), ['data-source-2', 'data-source-3']);

  markLoaded(page, 'data-source-3');
  page.env.advance(250);
  assert.deepEqual(dataLayers(page), ['data-layer-3']);
  assert.deepEqual(dataSources(page), ['data-source-3']);
  assert.equal(page.map.listenerCount('sourcedata'), sourcedataListeners);
  assert.equal(page.env.pendingTimers, 0);
  assert.deepEqual(page.warnings, []);
});

test('a hold restarts when the new source stops being loaded, and ends by its safety timer', () => {
  const page = readyPage();
  page.window.setDataRaster('http://t/a.png', 6, false, false, false);
  page.window.setDataRaster('http://t/b.png', 6, false, false, false);
  markLoaded(page, 'data-source-2');
  page.env.advance(200);
  page.map.loadedSources.delete('data-source-2');
  page.map.fire('sourcedata', { sourceId: 'data-source-2' });
  page.env.advance(100);
  markLoaded(page, 'data-source-2');
  page.env.advance(200);
  assert.deepEqual(dataLayers(page), ['data-layer-1', 'data-layer-2'], 'held again from the new load');
  page.env.advance(50);
  assert.deepEqual(dataLayers(page), ['data-layer-2']);

  // Never loaded (tiles failing): the old raster goes at 1500 ms.
  page.window.setDataRaster('http://t/c.png', 6, false, false, false);
  page.env.advance(1499);
  assert.deepEqual(dataLayers(page), ['data-layer-2', 'data-layer-3']);
  page.env.advance(1);
  assert.deepEqual(dataLayers(page), ['data-layer-3']);
  assert.equal(page.env.pendingTimers, 0);
});

test('replace-immediately removes every other data raster at once, also ones still on hold', () => {
  const style = {
    sources: { composite: { type: 'vector', url: 'x' }, 'data-raster': { type: 'raster', tiles: ['http://old'] } },
    layers: [
      { id: 'data-raster', type: 'raster', source: 'data-raster' },
      { id: 'country-boundaries', type: 'fill', source: 'composite' },
    ],
  };
  const page = readyPage({ style });
  page.window.setDataRaster('http://t/a.png', null, false, false, false);
  page.window.setDataRaster('http://t/b.png', null, false, false, false);
  page.window.setDataRaster('http://t/c.png', null, true, false, false);
  assert.deepEqual(dataLayers(page), ['data-layer-3']);
  assert.deepEqual(dataSources(page), ['data-source-3']);
  // The holds still running find nothing to remove later.
  page.env.advance(2000);
  assert.deepEqual(dataLayers(page), ['data-layer-3']);
  assert.deepEqual(page.warnings, []);
});

test('raster maximum zoom and opacity by kind', () => {
  const page = readyPage();
  const b = page.boot;
  const cases = [
    [[null, false, false], 7, b.rasterOpacityExpression],
    [[5, false, false], 5, b.rasterOpacityExpression],
    [[5, true, false], 9, b.trueColorRasterOpacityExpression],
    [[null, true, false], 9, b.trueColorRasterOpacityExpression],
    [[5, false, true], 5, b.clarityRasterOpacityExpression],
    [[5, true, true], 9, b.trueColorRasterOpacityExpression],
  ];
  cases.forEach(([[maxZoom, trueColor, clarity], zoom, opacity], i) => {
    page.window.setDataRaster('http://t/' + i + '.png', maxZoom, true, trueColor, clarity);
    const n = i + 1;
    assert.deepEqual(page.map.getSource('data-source-' + n).spec, { type: 'raster', tiles: ['http://t/' + i + '.png'], maxzoom: zoom }, 'case ' + i);
    assert.deepEqual(page.map.getLayer('data-layer-' + n).paint['raster-opacity'], opacity, 'case ' + i);
  });
});

test('a data raster goes under contours, else under the isobaths', () => {
  const page = readyPage();
  page.window.setDataRaster('http://t/a.png', null, true, false, false);
  const ids = page.map.layerIds;
  assert.equal(ids.indexOf('data-layer-1') + 1, ids.indexOf('isobaths'));
  page.window.setDataContours('http://c/{z}/{x}/{y}.pbf', null);
  page.window.setOverlayContours([{ id: 'chl', url: 'http://o/{z}/{x}/{y}.pbf' }]);
  page.window.setDataRaster('http://t/b.png', null, true, false, false);
  const after = page.map.layerIds;
  const firstContour = Math.min(after.indexOf('data-contour-layer'), after.indexOf('overlay-chl-layer'));
  assert.equal(after.indexOf('data-layer-2') + 1, firstContour);
});

test('clearDataRaster removes every data raster and forgets the previous ids; contours stay', () => {
  const page = readyPage();
  page.window.setDataContours('http://c/{z}/{x}/{y}.pbf', null);
  page.window.setDataRaster('http://t/a.png', null, false, false, false);
  page.window.setDataRaster('http://t/b.png', null, false, false, false);
  page.window.clearDataRaster();
  assert.deepEqual(dataLayers(page), []);
  assert.deepEqual(dataSources(page), []);
  assert.ok(page.map.getLayer('data-contour-layer'));
  page.window.setDataRaster('http://t/c.png', null, false, false, false);
  page.env.advance(3000);
  assert.deepEqual(dataLayers(page), ['data-layer-3']);
  assert.deepEqual(page.warnings, []);
});

test('data contours: added once, then only their filter or tiles change; an empty URL removes them', () => {
  const page = readyPage();
  const f1 = ['all', ['>=', ['get', 'value'], 10], ['<=', ['get', 'value'], 20]];
  const f2 = ['all', ['>=', ['get', 'value'], 12], ['<=', ['get', 'value'], 18]];
  page.window.setDataContours('http://c/1/{z}/{x}/{y}.pbf', f1);
  const source = page.map.getSource('data-contour-source');
  assert.deepEqual(source.spec, { type: 'vector', tiles: ['http://c/1/{z}/{x}/{y}.pbf'], minzoom: 3, maxzoom: 7 });
  const layer = page.map.getLayer('data-contour-layer');
  assert.deepEqual(
    { type: layer.type, sourceLayer: layer['source-layer'], minzoom: layer.minzoom, maxzoom: layer.maxzoom, filter: layer.filter },
    { type: 'line', sourceLayer: 'contours', minzoom: 3, maxzoom: 13, filter: f1 }
  );
  assert.deepEqual(layer.layout, { 'line-cap': 'round', 'line-join': 'round' });
  assert.deepEqual(layer.paint, { 'line-color': '#ffffff', 'line-opacity': page.boot.contourLineOpacityExpression });
  assert.equal(page.map.layerIds[page.map.layerIds.indexOf('data-contour-layer') + 1], 'country-boundaries');

  page.window.setDataContours('http://c/1/{z}/{x}/{y}.pbf', f2);
  assert.equal(page.map.getSource('data-contour-source'), source, 'same source');
  assert.equal(source.setTilesCalls, 0);
  assert.deepEqual(page.map.getLayer('data-contour-layer').filter, f2);

  page.window.setDataContours('http://c/2/{z}/{x}/{y}.pbf', null);
  assert.deepEqual(source.tiles, ['http://c/2/{z}/{x}/{y}.pbf']);
  assert.equal(page.map.getLayer('data-contour-layer').filter, undefined);

  page.window.setDataContours(null, null);
  assert.equal(page.map.getLayer('data-contour-layer'), undefined);
  assert.equal(page.map.getSource('data-contour-source'), undefined);
  page.window.setDataContours('', null);
});

test('contour overlays become exactly the listed ones', () => {
  const page = readyPage();
  page.window.setDataContours('http://c/{z}/{x}/{y}.pbf', null);
  page.window.setOverlayContours([
    { id: 'sst', url: 'http://o/sst/{z}/{x}/{y}.pbf' },
    { id: 'chl', url: 'http://o/chl/{z}/{x}/{y}.pbf' },
    { url: 'http://o/no-id.pbf' },
    { id: 'no-url' },
    null,
  ]);
  const overlays = () => page.map.sourceIds.filter((id) => id.startsWith('overlay-')).sort();
  assert.deepEqual(overlays(), ['overlay-chl-source', 'overlay-sst-source']);
  assert.equal(page.map.getLayer('overlay-sst-layer').filter, undefined);
  page.window.setOverlayContours([{ id: 'chl', url: 'http://o/chl2/{z}/{x}/{y}.pbf' }]);
  assert.deepEqual(overlays(), ['overlay-chl-source']);
  assert.equal(page.map.getLayer('overlay-sst-layer'), undefined);
  assert.deepEqual(page.map.getSource('overlay-chl-source').tiles, ['http://o/chl2/{z}/{x}/{y}.pbf']);
  page.window.setOverlayContours([]);
  assert.deepEqual(overlays(), []);
  assert.deepEqual(page.map.layerIds.filter((id) => id.startsWith('overlay-')), []);
  assert.ok(page.map.getLayer('data-contour-layer'));
});

test('setSourceData gives a source the same data only once, and again to a new source of that id', () => {
  const page = readyPage();
  const given = [];
  const watch = (source) => {
    const setData = source.setData;
    source.setData = (data) => {
      given.push(data.features.length);
      setData(data);
    };
  };
  watch(page.map.getSource('ais-source'));
  const one = { type: 'FeatureCollection', features: [{ type: 'Feature', geometry: { type: 'Point', coordinates: [1, 2] }, properties: { mmsi: 1 } }] };
  const two = { type: 'FeatureCollection', features: [one.features[0], { type: 'Feature', geometry: { type: 'Point', coordinates: [3, 4] }, properties: { mmsi: 2 } }] };
  page.window.setSourceData('ais-source', one);
  page.window.setSourceData('ais-source', JSON.stringify(one));
  page.window.setSourceData('ais-source', JSON.parse(JSON.stringify(one)));
  assert.deepEqual(given, [1], 'the same data, as an object, as text and as a copy');
  page.window.setSourceData('ais-source', two);
  page.window.setSourceData('ais-source', one);
  assert.deepEqual(given, [1, 2, 1]);
  // A new style brings a new source: it gets the data though the old one had it.
  page.map.removeLayer('ais-layer');
  page.map.removeSource('ais-source');
  page.map.addSource('ais-source', { type: 'geojson', data: { type: 'FeatureCollection', features: [] } });
  watch(page.map.getSource('ais-source'));
  page.window.setSourceData('ais-source', one);
  assert.deepEqual(given, [1, 2, 1, 1]);
  assert.deepEqual(page.map.getSource('ais-source').data, one);

  // A track that grew by the position it already ended at draws the same; a new position is given.
  const track = (points) => ({ type: 'FeatureCollection', features: [{ type: 'Feature', geometry: { type: 'MultiLineString', coordinates: [points] }, properties: {} }] });
  const lengths = [];
  const setTrack = page.map.getSource('breadcrumb-source').setData;
  page.map.getSource('breadcrumb-source').setData = (data) => {
    lengths.push(data.features[0].geometry.coordinates[0].length);
    setTrack(data);
  };
  page.window.setSourceData('breadcrumb-source', track([[1, 2], [3, 4]]));
  page.window.setSourceData('breadcrumb-source', track([[1, 2], [3, 4], [3, 4]]));
  page.window.setSourceData('breadcrumb-source', track([[1, 2], [3, 4], [3, 4], [3, 5]]));
  assert.deepEqual(lengths, [2, 4]);
});

// The library's frames after new GeoJSON data: one at once, then one per tile that comes back.
function tileBack(page, sourceId, last) {
  if (last) page.map.loadedSources.add(sourceId);
  page.map.triggerRepaint();
  page.map.fire('data', { dataType: 'source', sourceId, tile: {} });
}

test('frames wait while new data reaches its tiles, and the own-position marker moves with them', () => {
  const page = readyPage();
  const vessels = (n) => ({ type: 'FeatureCollection', features: Array.from({ length: n }, (_, i) => ({ type: 'Feature', properties: { i } })) });
  page.window.setUserLocation(1, 2, 0);
  const marker = page.window.__userLocationMarker;
  const frames = () => page.map.repaints || 0;

  // Vessels and track in one script, the marker after them.
  page.map.loadedSources.delete('ais-source');
  page.map.loadedSources.delete('breadcrumb-source');
  page.window.setSourceData('ais-source', vessels(1));
  page.window.setSourceData('breadcrumb-source', vessels(2));
  page.window.setUserLocation(3, 4, 90);
  page.map.triggerRepaint();
  assert.equal(frames(), 0, 'the old tiles are not drawn again');
  assert.deepEqual([marker.lngLat, marker.rotation], [[1, 2], 0], 'the marker waits for the frame');
  page.map.fire('data', { dataType: 'source', sourceId: 'ais-source', sourceDataType: 'content' });
  page.map.fire('data', { dataType: 'source', sourceId: 'breadcrumb-source', sourceDataType: 'content' });
  tileBack(page, 'ais-source', false);
  tileBack(page, 'ais-source', true);
  tileBack(page, 'breadcrumb-source', false);
  assert.equal(frames(), 0);
  tileBack(page, 'breadcrumb-source', true);
  assert.equal(frames(), 1, 'one frame once every updated source has its tiles');
  assert.deepEqual([marker.lngLat, marker.rotation], [[3, 4], 90]);
  page.map.triggerRepaint();
  assert.equal(frames(), 2, 'later frames go at once');

  // Tiles that never come: the frame goes after 250 ms.
  page.map.loadedSources.delete('ais-source');
  page.window.setSourceData('ais-source', vessels(3));
  page.map.triggerRepaint();
  page.env.advance(249);
  assert.equal(frames(), 2);
  page.env.advance(1);
  assert.equal(frames(), 3);

  // A camera move is never held.
  page.window.setSourceData('ais-source', vessels(4));
  page.map.moving = true;
  page.map.triggerRepaint();
  assert.equal(frames(), 4);
  page.map.moving = false;
  page.map.fire('movestart');
  page.map.triggerRepaint();
  assert.equal(frames(), 5, 'a move ends the hold');
  page.window.setUserLocation(5, 6, 90);
  assert.deepEqual(marker.lngLat, [5, 6], 'nothing held: the marker moves at once');
  assert.equal(page.env.pendingTimers, 0);
});

test('setSourceData takes an object or its JSON text and ignores what cannot take data', () => {
  const page = readyPage();
  const data = { type: 'FeatureCollection', features: [{ type: 'Feature', geometry: { type: 'Point', coordinates: [1, 2] }, properties: { title: 'A' } }] };
  page.window.setSourceData('annotation-source', data);
  const fromObject = page.map.getSource('annotation-source').data;
  page.window.setSourceData('route-source', JSON.stringify(data));
  assert.deepEqual(page.map.getSource('route-source').data, fromObject);
  assert.deepEqual(fromObject, data);
  assert.doesNotThrow(() => page.window.setSourceData('no-such-source', data));
  assert.doesNotThrow(() => page.window.setSourceData('bathymetry-source', data));
  assert.doesNotThrow(() => page.window.setSourceData('annotation-source', '{not json'));
  assert.deepEqual(page.map.getSource('annotation-source').data, data);
});

test('queryRouteAtLngLat looks in a 36-pixel square on the route layers', () => {
  const page = readyPage();
  let answer = [];
  page.map.renderedFeatures = () => answer;
  assert.equal(page.window.queryRouteAtLngLat(-89, 39.5), '');
  const { geometry, options } = page.map.queries.at(-1);
  // (-89, 39.5) is 10 px right of the centre (400, 300) in the fake's projection.
  assert.deepEqual(geometry, [[392, 282], [428, 318]]);
  assert.deepEqual(options, { layers: ['route-layer-hit', 'route-layer-outline', 'route-layer-core'] });
  answer = [{ properties: { routeId: 42 } }, { properties: { routeId: 'other' } }];
  assert.equal(page.window.queryRouteAtLngLat(-89, 39.5), '42');
  answer = [{ properties: {} }];
  assert.equal(page.window.queryRouteAtLngLat(-89, 39.5), '');
  page.map.renderedFeatures = () => { throw new Error('not ready'); };
  assert.equal(page.window.queryRouteAtLngLat(-89, 39.5), '');
});
