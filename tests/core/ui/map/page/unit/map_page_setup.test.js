'use strict';
// Document start-up, base map and page functions of the map page, against the fake library.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, loadStyle, readyPage, buildPage, pageParts, DEFAULT_PROXY } = require('../support/page_harness.js');

const OVERLAY_LAYERS = [
  'annotation-layer-bottom', 'annotation-layer-top', 'annotation-layer-label',
  'route-layer-hit', 'route-layer-outline', 'route-layer-core', 'route-layer-label',
  'route-builder-layer', 'breadcrumb-layer-bg', 'breadcrumb-layer-fg',
  'course-layer-outline', 'course-layer-core', 'navigation-layer-outline', 'navigation-layer-core',
  'ais-layer',
];

test('style set-up builds the base layers in order and running it again adds nothing', () => {
  const page = loadPage();
  loadStyle(page);
  const expectedLayers = ['land-bg', 'bathymetry-layer', 'isobaths', 'country-boundaries', 'eez-layer', 'eez_label', 'road',
    ...OVERLAY_LAYERS];
  assert.deepEqual(page.map.layerIds, expectedLayers);
  const sources = page.map.sourceIds.slice().sort();
  page.map.fire('style.load');
  page.map.fire('load');
  assert.deepEqual(page.map.layerIds, expectedLayers);
  assert.deepEqual(page.map.sourceIds.slice().sort(), sources);
  assert.deepEqual(page.warnings, []);
  assert.deepEqual(sources, ['ais-source', 'annotation-source', 'bathymetry-source', 'breadcrumb-source', 'composite',
    'course-source', 'depth-contour-source', 'dem-source', 'eez-source', 'navigation-source', 'route-builder-source',
    'route-source'].sort());
  assert.equal(page.map.images.size, 2);

  const background = page.map.getLayer('land-bg');
  assert.equal(background.paint['background-color'], '#00021D');
  assert.equal(background.paint['background-opacity'], 1);
  assert.deepEqual(page.map.terrain, { source: 'dem-source', exaggeration: 1.6 });
  assert.equal(page.map.projection, 'globe');
  assert.deepEqual(page.map.fog.range, [-1.2, 8]);
  assert.deepEqual(page.map.fog['star-intensity'], ['interpolate', ['exponential', 1.2], ['zoom'], 5.5, 0.28, 6, 0]);
  assert.deepEqual(page.map.fog.color, ['interpolate', ['exponential', 1.2], ['zoom'], 5.5, 'hsla(205, 45%, 78%, 0.65)', 6, 'hsla(57, 40%, 96%, 0.5)']);
});

test('the map is created once with the boot values and the two controls', () => {
  const page = loadPage();
  assert.equal(page.library.maps.length, 1);
  assert.deepEqual(page.map.options, {
    container: 'map', accessToken: 'pk.test', style: 'mapbox://styles/test/style', center: [-90, 39.5], zoom: 0,
    minZoom: 1, maxZoom: 13.9, attributionControl: false, projection: 'globe', fadeDuration: 0,
  });
  assert.equal(page.library.accessToken, 'pk.test');
  assert.equal(page.window.map, page.map);
  const [scale, navigation] = page.map.controls;
  assert.deepEqual([scale.position, scale.control.options], ['bottom-right', { maxWidth: 120, unit: 'nautical' }]);
  assert.deepEqual([navigation.position, navigation.control.options], ['top-right', { showZoom: false, showCompass: true, visualizePitch: false }]);
});

test('on load the page posts the camera, then styleLoaded with its proxy', () => {
  const page = loadPage();
  loadStyle(page);
  assert.deepEqual(page.posted.map((m) => m.type), ['camera', 'styleLoaded']);
  assert.deepEqual(page.posted[1], { type: 'styleLoaded', proxy: DEFAULT_PROXY });
});

test('the style set-up alone posts nothing: styleLoaded waits for the load event', () => {
  const page = loadPage();
  page.map.fire('style.load');
  assert.ok(page.map.getLayer('bathymetry-layer'));
  assert.deepEqual(page.posted.map((m) => m.type), []);
  page.map.fire('load');
  assert.deepEqual(page.posted.map((m) => m.type), ['camera', 'styleLoaded']);
});

test('the first data are said drawn once the raster has all its tiles and they have faded in', () => {
  const drawn = (page) => page.infos.filter((line) => line === 'Map page: data drawn').length;
  const cases = [
    {
      name: 'at the map rest with every tile of the raster',
      run: (page) => {
        page.map.fire('idle'); // tiles still loading
        assert.equal(drawn(page), 0);
        page.map.loadedSources.add('data-source-1');
        page.map.fire('idle');
      },
    },
    {
      name: 'by the fade time after the frame that first has every tile, before the rest',
      run: (page) => {
        page.map.fire('render');
        page.env.advance(400);
        page.map.fire('render'); // still loading
        page.map.loadedSources.add('data-source-1');
        page.map.fire('render');
        page.env.advance(299);
        page.map.fire('render');
        assert.equal(drawn(page), 0);
        page.env.advance(1);
        page.map.fire('render');
      },
    },
    {
      name: 'the fade restarts when a tile goes missing again',
      run: (page) => {
        page.map.loadedSources.add('data-source-1');
        page.map.fire('render');
        page.env.advance(200);
        page.map.loadedSources.delete('data-source-1');
        page.map.fire('render');
        page.map.loadedSources.add('data-source-1');
        page.map.fire('render');
        page.env.advance(299);
        page.map.fire('render');
        assert.equal(drawn(page), 0);
        page.env.advance(1);
        page.map.fire('render');
      },
    },
    {
      name: 'a replaced first raster: the newer one is waited for',
      run: (page) => {
        page.window.setDataRaster('http://t/b/{z}/{x}/{y}.png', null, true, false, false);
        page.map.loadedSources.add('data-source-1');
        page.map.fire('idle');
        assert.equal(drawn(page), 0);
        page.map.loadedSources.add('data-source-2');
        page.map.fire('idle');
      },
    },
  ];
  for (const c of cases) {
    const page = readyPage();
    const listeners = [page.map.listenerCount('render'), page.map.listenerCount('idle')];
    page.window.setDataRaster('http://t/a/{z}/{x}/{y}.png', null, false, false, false);
    c.run(page);
    assert.equal(drawn(page), 1, c.name);
    // Said once: the listeners are gone and a later raster says nothing.
    assert.deepEqual([page.map.listenerCount('render'), page.map.listenerCount('idle')], listeners, c.name);
    page.window.setDataRaster('http://t/c/{z}/{x}/{y}.png', null, true, false, false);
    for (const id of page.map.sourceIds) if (id.startsWith('data-source-')) page.map.loadedSources.add(id);
    page.map.fire('idle');
    assert.equal(drawn(page), 1, c.name + ': once');
    assert.deepEqual(page.warnings, [], c.name);
  }
});

test('each data raster says on the console when it has all its tiles of the view and when they have faded in', () => {
  const page = readyPage();
  const marks = () => page.infos.filter((line) => line.startsWith('Map page: data raster ') || line === 'Map page: data drawn');
  const listeners = () => ['render', 'idle'].map((type) => page.map.listenerCount(type));
  const before = listeners();

  page.window.setDataRaster('http://t/a/{z}/{x}/{y}.png', null, true, false, false);
  page.map.loadedSources.add('bathymetry-source'); // another source
  page.map.fire('render');
  page.map.fire('idle');
  assert.deepEqual(marks(), []);
  page.map.loadedSources.add('data-source-1');
  page.map.fire('render');
  page.env.advance(299);
  page.map.fire('render');
  assert.deepEqual(marks(), ['Map page: data raster 1 loaded']);
  page.env.advance(1);
  page.map.fire('render');
  assert.deepEqual(marks().slice(1), ['Map page: data raster 1 drawn', 'Map page: data drawn']);
  assert.deepEqual(listeners(), before);

  // A later raster says its own marks; the first data are said drawn only once. Met at rest, it
  // is said loaded and drawn together.
  page.window.setDataRaster('http://t/b/{z}/{x}/{y}.png', null, true, false, false);
  page.map.loadedSources.add('data-source-2');
  page.map.fire('idle');
  assert.deepEqual(marks().slice(3), ['Map page: data raster 2 loaded', 'Map page: data raster 2 drawn']);
  assert.deepEqual(listeners(), before);

  // A raster replaced before its tiles came says nothing more and stops listening.
  page.window.setDataRaster('http://t/c/{z}/{x}/{y}.png', null, true, false, false);
  page.window.setDataRaster('http://t/d/{z}/{x}/{y}.png', null, true, false, false);
  page.map.fire('render');
  page.map.loadedSources.add('data-source-4');
  page.map.fire('idle');
  assert.deepEqual(marks().slice(5), ['Map page: data raster 4 loaded', 'Map page: data raster 4 drawn']);
  assert.deepEqual(listeners(), before);
  assert.deepEqual(page.warnings, []);
});

test('backend tile URLs are wrapped into proxy URLs, unencoded', () => {
  const expected = {
    'bathymetry-source': [DEFAULT_PROXY + '/{z}/{x}/{y}.png?url=https://bathy.example.invalid/{z}/{x}/{y}', { maxzoom: 14 }],
    'depth-contour-source': [DEFAULT_PROXY + '/{z}/{x}/{y}.pbf?url=https://depth.example.invalid/tiles/{z}/{x}/{y}.mvt', { minzoom: 8, maxzoom: 12 }],
    'dem-source': ['http://127.0.0.1:4567/terrain-dem/{z}/{x}/{y}.png?url=https://dem.example.invalid/tiles/{z}/{x}/{y}', { maxzoom: 9 }],
    'eez-source': [DEFAULT_PROXY + '/{z}/{x}/{y}.pbf?url=https://vendor.example.invalid/v4/test.eez/{z}/{x}/{y}.mvt?access_token=pk.test', { minzoom: 5, maxzoom: 9 }],
  };
  for (const proxy of [DEFAULT_PROXY, DEFAULT_PROXY + '/']) {
    const page = loadPage({ bootPatch: { proxy } });
    loadStyle(page);
    for (const [id, [url, zooms]] of Object.entries(expected)) {
      const spec = page.map.getSource(id).spec;
      assert.deepEqual(spec.tiles, [url], id);
      for (const [k, v] of Object.entries(zooms)) assert.equal(spec[k], v, id + ' ' + k);
    }
    assert.equal(page.map.getSource('dem-source').spec.type, 'raster-dem');
    assert.equal(page.posted.at(-1).proxy, proxy);
  }
  // Without a proxy the backend URLs are used as they are.
  const direct = loadPage({ bootPatch: { proxy: '' } });
  loadStyle(direct);
  assert.deepEqual(direct.map.getSource('bathymetry-source').spec.tiles, ['https://bathy.example.invalid/{z}/{x}/{y}']);
  assert.deepEqual(direct.map.getSource('dem-source').spec.tiles, ['https://dem.example.invalid/tiles/{z}/{x}/{y}']);
});

test('missing boot keys take their defaults', () => {
  const built = pageParts(buildPage(DEFAULT_PROXY, {})).boot;
  const page = loadPage({ boot: { layerIds: built.layerIds, overlayExpressions: built.overlayExpressions }, style: { layers: [], sources: {} } });
  assert.deepEqual(
    [page.map.options.style, page.map.options.accessToken, page.map.options.minZoom, page.map.options.maxZoom],
    ['', '', 1, 13.9]
  );
  loadStyle(page);
  // No background in the style: one is added at the bottom; no zone layers without a backend.
  assert.equal(page.map.layerIds[0], 'background');
  assert.equal(page.map.getLayer('background').paint['background-color'], '#00021D');
  assert.equal(page.map.getSource('eez-source'), undefined);
  assert.equal(page.map.getLayer('isobaths').paint['line-opacity'], undefined);
  assert.deepEqual(page.map.terrain, { source: 'dem-source', exaggeration: 0 });
  page.window.fitBounds(1, 2, 3, 4, null);
  assert.deepEqual(page.map.callsNamed('fitBounds')[0][2], { duration: 800, maxZoom: 13.9, essential: true, retainPadding: false });
  page.window.setDataRaster('http://t/{z}/{x}/{y}.png', null, false, false, false);
  assert.equal(page.map.getSource('data-source-1').spec.maxzoom, 7);
  assert.deepEqual(page.map.getLayer('data-layer-1').paint, {});
  assert.deepEqual(page.posted.at(-1), { type: 'styleLoaded', proxy: '' });
  assert.deepEqual(page.warnings, []);
});

test('an isobaths or zone label layer brought by the style is restyled, not added again', () => {
  const style = {
    sources: { composite: { type: 'vector', url: 'mapbox://test' } },
    layers: [
      { id: 'country-boundaries', type: 'fill', source: 'composite', 'source-layer': 'admin' },
      { id: 'isobaths', type: 'line', source: 'composite', 'source-layer': 'contours', paint: { 'line-color': '#ff0000', 'line-width': 4 } },
      { id: 'eez_label', type: 'symbol', source: 'composite', 'source-layer': 'eez', layout: { 'symbol-spacing': 50 }, paint: { 'text-color': '#123456' } },
    ],
  };
  const page = loadPage({ style });
  loadStyle(page);
  assert.equal(page.map.layerIds.filter((id) => id === 'isobaths').length, 1);
  assert.equal(page.map.layerIds.filter((id) => id === 'eez_label').length, 1);
  const isobaths = page.map.getLayer('isobaths');
  assert.equal(isobaths.paint['line-color'], '#000000');
  assert.equal(isobaths.paint['line-width'], 0.75);
  assert.deepEqual(isobaths.paint['line-opacity'], page.boot.isobathLineOpacityExpression);
  const label = page.map.getLayer('eez_label');
  assert.equal(label.layout['symbol-spacing'], 400);
  assert.equal(label.layout['symbol-placement'], 'line');
  assert.deepEqual(label.layout['text-field'], ['get', 'LINE_NAME']);
  assert.deepEqual(label.layout['text-size'], ['interpolate', ['linear'], ['zoom'], 9, 8, 13, 14]);
  assert.equal(label.paint['text-color'], '#ffffff');
  assert.equal(label.paint['text-halo-color'], 'rgba(0, 0, 0, 0.75)');
  assert.equal(label.paint['text-halo-blur'], 0.25);
  assert.deepEqual(label.paint['text-opacity'], ['interpolate', ['linear'], ['zoom'], 9.5, 0.0, 10, 0.8]);
  assert.deepEqual(page.warnings, []);
});

test('an empty zone backend leaves out the zone layers', () => {
  const page = loadPage({ bootPatch: { eezBackend: '' } });
  loadStyle(page);
  assert.equal(page.map.getSource('eez-source'), undefined);
  assert.equal(page.map.getLayer('eez-layer'), undefined);
  assert.equal(page.map.getLayer('eez_label'), undefined);
  assert.deepEqual(page.warnings, []);
});

test('without country boundaries the base layers go on top', () => {
  const page = loadPage({ style: { layers: [{ id: 'bg', type: 'background' }], sources: {} } });
  loadStyle(page);
  assert.deepEqual(page.map.layerIds.slice(0, 5), ['bg', 'bathymetry-layer', 'isobaths', 'eez-layer', 'eez_label']);
});

test('overlay layers take their looks from the boot expressions', () => {
  const page = loadPage();
  loadStyle(page);
  const e = page.boot.overlayExpressions;
  const bottom = page.map.getLayer('annotation-layer-bottom');
  assert.deepEqual(bottom.paint, { 'circle-radius': e.annotationBottomRadius, 'circle-color': e.annotationSelectedColor });
  const label = page.map.getLayer('annotation-layer-label');
  assert.deepEqual(label.layout['text-offset'], [0, 1.4]);
  assert.equal(label.layout['text-allow-overlap'], false);
  assert.deepEqual(label.paint['text-opacity'], e.annotationLabelOpacity);
  const routeLabel = page.map.getLayer('route-layer-label');
  assert.equal(routeLabel.minzoom, 6);
  assert.equal(routeLabel.layout['symbol-placement'], 'line-center');
  assert.deepEqual(routeLabel.layout['text-field'], e.routeLabelField);
  assert.deepEqual(page.map.getLayer('route-layer-hit').paint, { 'line-color': '#000', 'line-opacity': 0.01, 'line-width': e.routeHitWidth });
  assert.deepEqual(page.map.getLayer('route-builder-layer').paint['line-dasharray'], [2, 3]);
  assert.equal(page.map.getSource('breadcrumb-source').spec.lineMetrics, true);
  assert.equal(page.map.getSource('course-source').spec.lineMetrics, true);
  assert.equal(page.map.getLayer('breadcrumb-layer-fg').maxzoom, 14);
  for (const id of ['route-layer-outline', 'route-layer-core', 'route-builder-layer', 'breadcrumb-layer-bg', 'breadcrumb-layer-fg',
    'course-layer-outline', 'course-layer-core', 'navigation-layer-outline', 'navigation-layer-core']) {
    assert.deepEqual(page.map.getLayer(id).layout, { 'line-cap': 'round', 'line-join': 'round' }, id);
  }
  assert.deepEqual(page.map.getLayer('route-layer-hit').layout, {});
  assert.deepEqual(page.map.getLayer('navigation-layer-outline').paint['line-width'], ['interpolate', ['linear'], ['zoom'], 5, 2, 11, 6]);
  const ais = page.map.getLayer('ais-layer');
  assert.deepEqual(ais.layout['icon-image'], ['case', ['==', ['get', 'selected'], true], 'ais-vessel-icon-selected', 'ais-vessel-icon-default']);
  assert.deepEqual(ais.layout['icon-rotate'], ['get', 'heading']);
  assert.equal(ais.layout['icon-allow-overlap'], true);
  assert.deepEqual(page.map.getSource('ais-source').data, { type: 'FeatureCollection', features: [] });
});

test('compass fades within 1 degree of north', () => {
  const page = loadPage();
  const cases = [[0, true], [0.5, true], [359.5, true], [-0.5, true], [1.5, false], [180, false], [358.5, false], [720.2, true]];
  for (const [bearing, faded] of cases) {
    page.map.camera.bearing = bearing;
    page.map.fire('rotate');
    assert.equal(page.document.compass.classList.contains('compass-faded'), faded, 'bearing ' + bearing);
  }
});

test('camera page functions', () => {
  const page = loadPage();
  loadStyle(page);
  page.map.calls.length = 0;
  page.window.flyToLngLat(10, 20, null, null);
  page.window.flyToLngLat(11, 21, 8, 500);
  page.window.flyToLngLat(12, 22, 9, 0);
  page.window.flyToLngLat(13, 23, null, 0);
  page.window.fitBounds(-10, -5, 10, 5, null);
  page.window.setMapPitch(30, null);
  page.window.panByKeyboard(100, 0);
  const flights = page.map.callsNamed('flyTo').map((c) => c[1]);
  assert.deepEqual(flights[0], { center: [10, 20], duration: 1000, essential: true, offset: [0, 0], retainPadding: false });
  assert.deepEqual(flights[1], { center: [11, 21], duration: 500, essential: true, offset: [0, 0], retainPadding: false, zoom: 8 });
  assert.equal(flights.length, 2, 'a duration of 0 jumps instead of flying');
  const jumps = page.map.callsNamed('jumpTo').map((c) => c[1]);
  assert.deepEqual(jumps, [{ center: [12, 22], retainPadding: false, zoom: 9 }, { center: [13, 23], retainPadding: false }]);
  assert.deepEqual(page.map.calls.slice(0, 3).map((c) => c[0]), ['stop', 'setPadding', 'flyTo']);
  assert.deepEqual(page.map.calls.slice(6, 9).map((c) => c[0]), ['stop', 'setPadding', 'jumpTo']);
  assert.deepEqual(page.map.padding, { top: 0, bottom: 0, left: 0, right: 0 });
  const [, box, options] = page.map.callsNamed('fitBounds')[0];
  assert.deepEqual(box, [[-10, -5], [10, 5]]);
  assert.deepEqual(options, { padding: { top: 80, bottom: 120, left: 158, right: 90 }, duration: 800, maxZoom: 13.9, essential: true, retainPadding: false });
  const eases = page.map.callsNamed('easeTo').map((c) => c[1]);
  assert.deepEqual(eases[0], { pitch: 30, duration: 400 });
  assert.deepEqual(eases[1], { center: { lng: -90, lat: 39.5 }, offset: [100, 0], duration: 300, easeId: 'keyboardHandler', retainPadding: false });
});

test('pitch enabling, terrain and scale unit', () => {
  const page = loadPage();
  loadStyle(page);
  page.map.camera.pitch = 40;
  page.window.setPitchEnabled(false);
  assert.equal(page.map.camera.pitch, 0);
  assert.equal(page.map.maxPitch, 0);
  assert.equal(page.map.touchPitch.isEnabled(), false);
  assert.equal(page.map.dragRotate.isEnabled(), true);
  page.window.setPitchEnabled(true);
  assert.equal(page.map.maxPitch, 85);
  assert.equal(page.map.touchPitch.isEnabled(), true);

  page.window.setTerrainEnabled(false);
  assert.deepEqual(page.map.terrain, { source: 'dem-source', exaggeration: 0 });
  page.window.setTerrainEnabled(true);
  assert.deepEqual(page.map.terrain, { source: 'dem-source', exaggeration: 1.6 });

  const scale = page.map.controls[0].control;
  page.window.setScaleUnit('metric');
  assert.equal(scale.unit, 'metric');
  page.window.setScaleUnit('');
  assert.equal(scale.unit, 'metric');
});

test('own-position marker: placed, moved, turned only by a usable heading', () => {
  const page = loadPage();
  loadStyle(page);
  page.window.setUserLocation(1, 2, -1);
  const marker = page.window.__userLocationMarker;
  assert.ok(marker);
  assert.equal(marker.getElement().className, 'user-location-puck-v3');
  assert.match(marker.getElement().innerHTML, /<path d="M10 1 L17.5 26 L10 19.5 L2.5 26 Z" fill="#000" stroke="#fff" stroke-width="2"/);
  assert.deepEqual(
    { anchor: marker.options.anchor, pitchAlignment: marker.options.pitchAlignment, rotationAlignment: marker.options.rotationAlignment, occludedOpacity: marker.options.occludedOpacity },
    { anchor: 'center', pitchAlignment: 'viewport', rotationAlignment: 'map', occludedOpacity: 1 }
  );
  assert.deepEqual([marker.lngLat, marker.rotation], [[1, 2], 0]);
  page.window.setUserLocation(3, 4, 90);
  assert.deepEqual([marker.lngLat, marker.rotation], [[3, 4], 90]);
  for (const heading of [null, -1, NaN, undefined, '45']) {
    page.window.setUserLocation(5, 6, heading);
    assert.equal(marker.rotation, 90, String(heading));
  }
  page.window.setUserLocation(5, 6, 0);
  assert.equal(marker.rotation, 0);
  assert.equal(page.map.markers.length, 1);
  // A marker of an older kind is replaced.
  marker.getElement().className = 'something-else';
  page.window.setUserLocation(7, 8, null);
  assert.equal(marker.removed, true);
  assert.notEqual(page.window.__userLocationMarker, marker);
  assert.equal(page.map.markers.length, 2);
});

test('own-position marker: the same position and heading again are not given to it', () => {
  const page = loadPage();
  loadStyle(page);
  page.window.setUserLocation(1, 2, 30);
  const marker = page.window.__userLocationMarker;
  const given = [];
  const setLngLat = marker.setLngLat.bind(marker);
  const setRotation = marker.setRotation.bind(marker);
  marker.setLngLat = (lngLat) => {
    given.push('at ' + lngLat.join(' '));
    return setLngLat(lngLat);
  };
  marker.setRotation = (degrees) => {
    given.push('turn ' + degrees);
    return setRotation(degrees);
  };
  page.window.setUserLocation(1, 2, 30);
  page.window.setUserLocation(1, 2, null);
  assert.deepEqual(given, []);
  page.window.setUserLocation(1, 2.5, 30);
  page.window.setUserLocation(1, 2.5, 45);
  page.window.setUserLocation(1, 2.5, 45);
  assert.deepEqual(given, ['at 1 2.5', 'turn 45']);
  assert.deepEqual([marker.lngLat, marker.rotation], [[1, 2.5], 45]);
});

test('page functions of the base map swallow errors before the style exists', () => {
  const page = loadPage();
  page.map.setTerrain = () => { throw new Error('style is not done loading'); };
  page.map.flyTo = () => { throw new Error('boom'); };
  assert.doesNotThrow(() => page.window.setTerrainEnabled(true));
  assert.doesNotThrow(() => page.window.flyToLngLat(1, 2, 3, 4));
  assert.doesNotThrow(() => page.window.setSourceData('annotation-source', '{"type":'));
});
