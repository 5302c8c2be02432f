// The map page: reads the boot object, creates the map with its controls and base layers,
// draws the data raster, contours and overlay layers, posts map events to the application
// and runs the currents animation. The page builder wraps this file (with the currents
// helpers before it) in one function that runs at once, so its names stay private to the
// page apart from what it puts on the window object.

const boot = window.__KELVARA_BOOT__ || {};

function bootValue(key, fallback) {
  const value = boot[key];
  return value === undefined || value === null ? fallback : value;
}

const token = bootValue('token', '');
const proxy = bootValue('proxy', '');
const styleUri = bootValue('styleUri', '');
const bathymetryBackend = bootValue('bathymetryBackend', '');
const depthContourBackend = bootValue('depthContourBackend', '');
const demBackend = bootValue('demBackend', '');
const eezBackend = bootValue('eezBackend', '');
const dataLayerCrossfadeMs = bootValue('dataLayerCrossfadeMs', 0);
const terrainExaggeration = bootValue('terrainExaggeration', 0);
const mapMinZoom = bootValue('mapMinZoom', 1);
const mapMaxZoom = bootValue('mapMaxZoom', 13.9);
const fitBoundsMaxZoom = bootValue('fitBoundsMaxZoom', 13.9);
const fitBoundsPadding = bootValue('fitBoundsPadding', undefined);
const rasterOpacityExpression = bootValue('rasterOpacityExpression', undefined);
const trueColorRasterOpacityExpression = bootValue('trueColorRasterOpacityExpression', undefined);
const clarityRasterOpacityExpression = bootValue('clarityRasterOpacityExpression', undefined);
const contourLineOpacityExpression = bootValue('contourLineOpacityExpression', undefined);
const isobathLineOpacityExpression = bootValue('isobathLineOpacityExpression', undefined);
const trueColorRasterMaxZoom = bootValue('trueColorRasterMaxZoom', 9);
const ids = bootValue('layerIds', {});
const expressions = bootValue('overlayExpressions', {});
const particleSettings = bootValue('particles', {});

const BACKGROUND_COLOR = '#00021D';

// ---------------------------------------------------------------------------------------
// Tile URLs: backend templates wrapped into local tile proxy URLs. The backend URL goes in
// unencoded; the map library fills {z}/{x}/{y} wherever they occur, inside it too.

const proxyBase = String(proxy).replace(/\/+$/, '');

function proxied(extension, backend) {
  return proxyBase ? proxyBase + '/{z}/{x}/{y}.' + extension + '?url=' + backend : backend;
}

const bathymetryTiles = proxied('png', bathymetryBackend);
const depthContourTiles = proxied('pbf', depthContourBackend);
const demTiles = proxyBase
  ? proxyBase.replace('/tiles', '/terrain-dem') + '/{z}/{x}/{y}.png?url=' + demBackend
  : demBackend;
const eezTiles = eezBackend ? proxied('pbf', eezBackend) : '';

// Drops the keys whose value is undefined (a missing boot expression), so the library
// keeps its default instead of rejecting the layer.
function defined(object) {
  const out = {};
  for (const key of Object.keys(object)) if (object[key] !== undefined) out[key] = object[key];
  return out;
}

function logError(where, error) {
  try {
    console.warn('Map page: ' + where + ': ' + (error && error.message ? error.message : error));
  } catch (e) {
    // Nothing to report to.
  }
}

// ---------------------------------------------------------------------------------------
// Posting to the application over the script channel "kelvara".

function post(message) {
  try {
    const channel = window.kelvara;
    if (!channel || typeof channel.postMessage !== 'function') return;
    channel.postMessage(JSON.stringify(message));
  } catch (e) {
    logError('post', e);
  }
}

// ---------------------------------------------------------------------------------------
// Software OpenGL (Mesa's llvmpipe and its kin, as in virtual machines, remote sessions and
// virtual displays) rasterises the globe's draws so slowly that a single frame of a flight off the
// world view can keep the GL busy for many seconds, and with it every window of the program. There
// the map is flat and has no atmosphere or stars; everything else is drawn as usual.

const SOFTWARE_RENDERER = /llvmpipe|softpipe|swiftshader|swrast|software rasterizer/i;

// The WebGL renderer's name, from a small context of its own that is let go at once.
function webGlRendererName() {
  try {
    const canvas = document.createElement('canvas');
    const gl = canvas.getContext('webgl2') || canvas.getContext('webgl');
    if (!gl) return '';
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) || '');
    const lose = gl.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
    return name;
  } catch (e) {
    return '';
  }
}

const rendererName = webGlRendererName();
const softwareGl = SOFTWARE_RENDERER.test(rendererName);
const projectionName = softwareGl ? 'mercator' : 'globe';
if (softwareGl) console.info('Map page: software GL (' + rendererName + '): flat map without atmosphere');

// ---------------------------------------------------------------------------------------
// The map.

let map = null;
let scaleControl = null;
try {
  mapboxgl.accessToken = token;
  map = new mapboxgl.Map({
    container: 'map',
    accessToken: token,
    style: styleUri,
    center: [-90, 39.5],
    zoom: 0,
    minZoom: mapMinZoom,
    maxZoom: mapMaxZoom,
    attributionControl: false,
    projection: projectionName,
    // Symbols (vessels, labels) show at once instead of fading in over 300 ms: at rest they look
    // the same, and each GeoJSON update (the fleet's once a second) then costs one frame instead
    // of a fade's worth of them.
    fadeDuration: 0,
  });
  window.map = map;
  scaleControl = new mapboxgl.ScaleControl({ maxWidth: 120, unit: 'nautical' });
  map.addControl(scaleControl, 'bottom-right');
  map.addControl(new mapboxgl.NavigationControl({ showZoom: false, showCompass: true, visualizePitch: false }), 'top-right');
} catch (e) {
  logError('map', e);
  map = null;
  window.map = null;
  // The map cannot start: the application says why over the dark page and loads it again.
  // Without the library script (its host unreachable) `mapboxgl` was never defined; without a
  // WebGL context the library refuses to make the map.
  if (typeof mapboxgl === 'undefined') postMapFailed('library', e);
  else if (!rendererName || /webgl/i.test(String(e && e.message))) postMapFailed('webgl', e);
  else postMapFailed('map', e);
}

function postMapFailed(reason, error) {
  post({ type: 'mapFailed', proxy, reason, detail: String(error && error.message ? error.message : error || '') });
}

function styleLayers() {
  const style = map.getStyle();
  return (style && style.layers) || [];
}

function styleSourceIds() {
  const style = map.getStyle();
  return Object.keys((style && style.sources) || {});
}

// The id of the layer that follows `id` in the style, or undefined when it is the last or absent.
function layerAbove(id) {
  const layers = styleLayers();
  const index = layers.findIndex((layer) => layer.id === id);
  return index >= 0 && index + 1 < layers.length ? layers[index + 1].id : undefined;
}

// Contours and lines go under the vendor style's land layer when it has one, else on top.
function beforeContourLayer() {
  return map.getLayer(ids.countryBoundaries) ? ids.countryBoundaries : undefined;
}

function setDefaultCursor() {
  try {
    const elements = [document.documentElement, document.body];
    if (map) elements.push(map.getCanvas(), map.getCanvasContainer());
    for (const element of elements) if (element && element.style) element.style.cursor = 'default';
  } catch (e) {
    // Cosmetic only.
  }
}

function updateCompassFade() {
  try {
    const bearing = ((map.getBearing() % 360) + 360) % 360;
    const button = document.querySelector('.mapboxgl-ctrl-compass');
    if (!button) return;
    if (bearing < 1 || bearing > 359) button.classList.add('compass-faded');
    else button.classList.remove('compass-faded');
  } catch (e) {
    // Cosmetic only.
  }
}

function fogStops(atLow, atHigh) {
  return ['interpolate', ['exponential', 1.2], ['zoom'], 5.5, atLow, 6, atHigh];
}

function applyGlobeAtmosphere() {
  map.setProjection(projectionName);
  if (softwareGl) return;
  map.setFog({
    range: [-1.2, 8],
    color: fogStops('hsla(205, 45%, 78%, 0.65)', 'hsla(57, 40%, 96%, 0.5)'),
    'high-color': fogStops('hsl(205, 50%, 14%)', 'hsl(205, 45%, 58%)'),
    'space-color': fogStops('hsl(220, 75%, 5%)', 'hsl(205, 40%, 72%)'),
    'horizon-blend': fogStops(0.05, 0.12),
    'star-intensity': fogStops(0.28, 0),
  });
}

function ensureBackground() {
  const backgrounds = styleLayers().filter((layer) => layer.type === 'background');
  for (const layer of backgrounds) {
    map.setPaintProperty(layer.id, 'background-color', BACKGROUND_COLOR);
    map.setPaintProperty(layer.id, 'background-opacity', 1);
  }
  if (backgrounds.length === 0) {
    const first = styleLayers()[0];
    map.addLayer(
      { id: 'background', type: 'background', paint: { 'background-color': BACKGROUND_COLOR, 'background-opacity': 1 } },
      first ? first.id : undefined
    );
  }
  const layers = styleLayers();
  const firstBackground = layers.find((layer) => layer.type === 'background');
  if (firstBackground && layers[0].id !== firstBackground.id) map.moveLayer(firstBackground.id, layers[0].id);
}

function ensureBathymetry() {
  if (!map.getSource(ids.bathymetrySource)) {
    map.addSource(ids.bathymetrySource, { type: 'raster', tiles: [bathymetryTiles], maxzoom: 14 });
  }
  if (!map.getLayer(ids.bathymetryLayer)) {
    map.addLayer({ id: ids.bathymetryLayer, type: 'raster', source: ids.bathymetrySource }, beforeContourLayer());
  }
  if (!map.getSource(ids.depthContourSource)) {
    map.addSource(ids.depthContourSource, { type: 'vector', tiles: [depthContourTiles], minzoom: 8, maxzoom: 12 });
  }
  const isobathPaint = defined({ 'line-width': 0.75, 'line-color': '#000000', 'line-opacity': isobathLineOpacityExpression });
  if (map.getLayer(ids.isobaths)) {
    for (const key of Object.keys(isobathPaint)) map.setPaintProperty(ids.isobaths, key, isobathPaint[key]);
  } else {
    map.addLayer(
      {
        id: ids.isobaths,
        type: 'line',
        source: ids.depthContourSource,
        'source-layer': 'contours',
        minzoom: 8,
        maxzoom: 14.1,
        paint: isobathPaint,
      },
      beforeContourLayer()
    );
  }
}

function linearZoom(z0, v0, z1, v1) {
  return ['interpolate', ['linear'], ['zoom'], z0, v0, z1, v1];
}

function ensureEez() {
  if (!eezTiles) return;
  if (!map.getSource(ids.eezSource)) {
    map.addSource(ids.eezSource, { type: 'vector', tiles: [eezTiles], minzoom: 5, maxzoom: 9 });
  }
  if (!map.getLayer(ids.eezLayer)) {
    map.addLayer(
      {
        id: ids.eezLayer,
        type: 'line',
        source: ids.eezSource,
        'source-layer': 'eez',
        minzoom: 5,
        maxzoom: 14.1,
        paint: {
          'line-width': linearZoom(1, 0.0, 10, 1.0),
          'line-color': '#000000',
          'line-opacity': linearZoom(5, 0.0, 10, 1.0),
        },
      },
      layerAbove(ids.countryBoundaries)
    );
  }
  const labelLayout = {
    'symbol-placement': 'line',
    'symbol-spacing': 400,
    'text-field': ['get', 'LINE_NAME'],
    'text-size': linearZoom(9, 8, 13, 14),
  };
  const labelPaint = {
    'text-color': '#ffffff',
    'text-halo-color': 'rgba(0, 0, 0, 0.75)',
    'text-halo-width': linearZoom(9, 0.0, 14, 1.0),
    'text-halo-blur': 0.25,
    'text-opacity': linearZoom(9.5, 0.0, 10, 0.8),
  };
  if (map.getLayer(ids.eezLabel)) {
    for (const key of Object.keys(labelLayout)) map.setLayoutProperty(ids.eezLabel, key, labelLayout[key]);
    for (const key of Object.keys(labelPaint)) map.setPaintProperty(ids.eezLabel, key, labelPaint[key]);
  } else {
    const before = map.getLayer(ids.eezLayer) ? layerAbove(ids.eezLayer) : layerAbove(ids.countryBoundaries);
    map.addLayer(
      {
        id: ids.eezLabel,
        type: 'symbol',
        source: ids.eezSource,
        'source-layer': 'eez',
        minzoom: 5,
        maxzoom: 12,
        layout: labelLayout,
        paint: labelPaint,
      },
      before
    );
  }
}

function ensureDemSource() {
  if (!map.getSource(ids.demSource)) {
    map.addSource(ids.demSource, { type: 'raster-dem', tiles: [demTiles], maxzoom: 9 });
  }
}

// ---------------------------------------------------------------------------------------
// Overlay layers: marked points, routes, the route being built, breadcrumbs, course and
// navigation lines, AIS vessels. Created once per style; their data comes through setSourceData.

const EMPTY_COLLECTION = { type: 'FeatureCollection', features: [] };
const ROUND_LINE = { 'line-cap': 'round', 'line-join': 'round' };

// Drawn on a canvas kept in main memory: a GPU canvas would start the GPU raster context just
// to read these pixels back, which costs more than half a second on a software GL.
function makeVesselIcon(selected) {
  const size = 60;
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.translate(size / 2, size / 2);
  ctx.beginPath();
  ctx.moveTo(0, -22);
  ctx.lineTo(16, 20);
  ctx.lineTo(0, 12);
  ctx.lineTo(-16, 20);
  ctx.closePath();
  ctx.lineWidth = 3;
  ctx.lineJoin = 'round';
  ctx.strokeStyle = selected ? '#fff' : 'rgba(0,0,0,0.35)';
  ctx.stroke();
  ctx.fillStyle = selected ? '#000' : '#dedede';
  ctx.fill();
  return ctx.getImageData(0, 0, size, size);
}

function addGeoJsonSource(id, extra) {
  map.addSource(id, Object.assign({ type: 'geojson', data: EMPTY_COLLECTION }, extra || {}));
}

function addLayerOnTop(layer) {
  map.addLayer(layer);
}

// A line layer with round caps and joins, on top.
function addRoundLine(id, source, paint, extra) {
  addLayerOnTop(Object.assign({ id, type: 'line', source, layout: ROUND_LINE, paint }, extra || {}));
}

function ensureOverlayLayers() {
  if (!map.getSource(ids.annotationSource)) {
    addGeoJsonSource(ids.annotationSource);
    addLayerOnTop({
      id: ids.annotationLayerBottom,
      type: 'circle',
      source: ids.annotationSource,
      paint: defined({ 'circle-radius': expressions.annotationBottomRadius, 'circle-color': expressions.annotationSelectedColor }),
    });
    addLayerOnTop({
      id: ids.annotationLayerTop,
      type: 'circle',
      source: ids.annotationSource,
      paint: defined({ 'circle-radius': expressions.annotationTopRadius, 'circle-color': expressions.annotationUnselectedColor }),
    });
    addLayerOnTop({
      id: ids.annotationLayerLabel,
      type: 'symbol',
      source: ids.annotationSource,
      layout: defined({
        'text-field': ['get', 'title'],
        'text-offset': [0, 1.4],
        'text-size': expressions.annotationLabelSize,
        'text-allow-overlap': false,
      }),
      paint: defined({
        'text-color': '#000',
        'text-halo-color': '#fff',
        'text-halo-width': 2,
        'text-opacity': expressions.annotationLabelOpacity,
      }),
    });
  }
  if (!map.getSource(ids.routeSource)) {
    addGeoJsonSource(ids.routeSource);
    addLayerOnTop({
      id: ids.routeLayerHit,
      type: 'line',
      source: ids.routeSource,
      paint: defined({ 'line-color': '#000', 'line-opacity': 0.01, 'line-width': expressions.routeHitWidth }),
    });
    addLayerOnTop({
      id: ids.routeLayerOutline,
      type: 'line',
      source: ids.routeSource,
      layout: ROUND_LINE,
      paint: defined({ 'line-color': expressions.routeOutlineColor, 'line-opacity': 0.8, 'line-width': expressions.routeOutlineWidth }),
    });
    addLayerOnTop({
      id: ids.routeLayerCore,
      type: 'line',
      source: ids.routeSource,
      layout: ROUND_LINE,
      paint: defined({ 'line-color': expressions.routeCoreColor, 'line-width': expressions.routeCoreWidth }),
    });
    addLayerOnTop({
      id: ids.routeLayerLabel,
      type: 'symbol',
      source: ids.routeSource,
      minzoom: 6,
      layout: defined({
        'symbol-placement': 'line-center',
        'text-field': expressions.routeLabelField,
        'text-size': expressions.routeLabelSize,
      }),
      paint: { 'text-color': '#fff', 'text-halo-color': '#000', 'text-halo-width': 1.5 },
    });
  }
  if (!map.getSource(ids.routeBuilderSource)) {
    addGeoJsonSource(ids.routeBuilderSource);
    addRoundLine(ids.routeBuilderLayer, ids.routeBuilderSource, { 'line-color': '#fff', 'line-width': 2, 'line-opacity': 0.9, 'line-dasharray': [2, 3] });
  }
  if (!map.getSource(ids.breadcrumbSource)) {
    addGeoJsonSource(ids.breadcrumbSource, { lineMetrics: true });
    addRoundLine(ids.breadcrumbLayerBg, ids.breadcrumbSource, { 'line-color': '#fff', 'line-width': linearZoom(4, 0.5, 11, 1.1) }, { maxzoom: 14 });
    addRoundLine(ids.breadcrumbLayerFg, ids.breadcrumbSource, { 'line-color': '#000', 'line-dasharray': [4, 6], 'line-width': linearZoom(4, 0.01, 11, 1.1) }, { maxzoom: 14 });
  }
  if (!map.getSource(ids.courseSource)) {
    addGeoJsonSource(ids.courseSource, { lineMetrics: true });
    addRoundLine(ids.courseLayerOutline, ids.courseSource, { 'line-color': '#fff', 'line-width': linearZoom(5, 0.5, 11, 4) });
    addRoundLine(ids.courseLayerCore, ids.courseSource, { 'line-color': '#000', 'line-width': linearZoom(5, 0.5, 11, 2.5) });
  }
  if (!map.getSource(ids.navigationSource)) {
    addGeoJsonSource(ids.navigationSource);
    addRoundLine(ids.navigationLayerOutline, ids.navigationSource, { 'line-color': '#9e9e9e', 'line-opacity': 0.8, 'line-width': linearZoom(5, 2, 11, 6) });
    addRoundLine(ids.navigationLayerCore, ids.navigationSource, { 'line-color': '#fff', 'line-width': linearZoom(5, 1, 11, 3.5) });
  }
  if (!map.getSource(ids.aisSource)) {
    if (!map.hasImage(ids.aisIconSelected)) map.addImage(ids.aisIconSelected, makeVesselIcon(true));
    if (!map.hasImage(ids.aisIconDefault)) map.addImage(ids.aisIconDefault, makeVesselIcon(false));
    addGeoJsonSource(ids.aisSource);
    addLayerOnTop({
      id: ids.aisLayer,
      type: 'symbol',
      source: ids.aisSource,
      layout: {
        'icon-image': ['case', ['==', ['get', 'selected'], true], ids.aisIconSelected, ids.aisIconDefault],
        'icon-rotate': ['get', 'heading'],
        'icon-rotation-alignment': 'map',
        'icon-allow-overlap': true,
        'icon-size': linearZoom(3, 0.15, 17, 0.6),
      },
    });
  }
}

// ---------------------------------------------------------------------------------------
// Page functions: scale unit, terrain, camera, own-position marker.

window.setScaleUnit = function (unit) {
  try {
    if (!unit) return;
    scaleControl.setUnit(unit);
  } catch (e) {
    logError('setScaleUnit', e);
  }
};

// What the application asked for, and what the map was last given (undefined: to be given).
let terrainSpec = null;
let terrainShown;

// On software GL the elevation is draped only while the map is tilted or tilting: seen from
// straight above it changes next to nothing, yet it has every frame draw the layers into the
// terrain's textures first, which makes each frame of a flight about three times as long.
function showTerrain(tilting) {
  try {
    if (!terrainSpec) return;
    const shown = softwareGl && !tilting && map.getPitch() < 0.1 ? null : terrainSpec;
    if (shown === terrainShown) return;
    map.setTerrain(shown);
    terrainShown = shown;
  } catch (e) {
    logError('terrain', e);
  }
}

function setTerrainEnabled(enabled) {
  try {
    ensureDemSource();
    terrainSpec = { source: ids.demSource, exaggeration: enabled ? terrainExaggeration : 0 };
    terrainShown = undefined;
    showTerrain(false);
  } catch (e) {
    logError('setTerrainEnabled', e);
  }
}
window.setTerrainEnabled = setTerrainEnabled;

window.setMapPitch = function (pitch, durationMs) {
  try {
    map.easeTo({ pitch, duration: durationMs === undefined || durationMs === null ? 400 : durationMs });
  } catch (e) {
    logError('setMapPitch', e);
  }
};

window.setPitchEnabled = function (enabled) {
  try {
    map.dragRotate.enable();
    if (enabled) {
      map.setMaxPitch(85);
      map.touchPitch.enable();
    } else {
      map.setPitch(0);
      map.setMaxPitch(0);
      map.touchPitch.disable();
    }
  } catch (e) {
    logError('setPitchEnabled', e);
  }
};

window.panByKeyboard = function (dx, dy) {
  try {
    map.easeTo({ center: map.getCenter(), offset: [dx, dy], duration: 300, easeId: 'keyboardHandler', retainPadding: false });
  } catch (e) {
    logError('panByKeyboard', e);
  }
};

// A duration of exactly 0 jumps (the species transition asks for a jump); a missing one flies
// in 1000 ms.
window.flyToLngLat = function (lng, lat, zoom, durationMs) {
  try {
    map.stop();
    map.setPadding({ top: 0, bottom: 0, left: 0, right: 0 });
    const hasZoom = zoom !== undefined && zoom !== null;
    if (durationMs === 0) {
      const jump = { center: [lng, lat], retainPadding: false };
      if (hasZoom) jump.zoom = zoom;
      map.jumpTo(jump);
      return;
    }
    const options = {
      center: [lng, lat],
      duration: durationMs === undefined || durationMs === null ? 1000 : durationMs,
      essential: true,
      offset: [0, 0],
      retainPadding: false,
    };
    if (hasZoom) options.zoom = zoom;
    map.flyTo(options);
  } catch (e) {
    logError('flyToLngLat', e);
  }
};

window.fitBounds = function (west, south, east, north, durationMs) {
  try {
    map.stop();
    map.fitBounds(
      [[west, south], [east, north]],
      defined({
        padding: fitBoundsPadding,
        duration: durationMs === undefined || durationMs === null ? 800 : durationMs,
        maxZoom: fitBoundsMaxZoom,
        essential: true,
        retainPadding: false,
      })
    );
  } catch (e) {
    logError('fitBounds', e);
  }
};

const PUCK_CLASS = 'user-location-puck-v3';
const PUCK_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="28" viewBox="0 0 20 28">' +
  '<path d="M10 1 L17.5 26 L10 19.5 L2.5 26 Z" fill="#000" stroke="#fff" stroke-width="2"' +
  ' stroke-linejoin="miter" stroke-miterlimit="8" paint-order="stroke"/></svg>';

// Where the own-position marker stands and how it is turned, by marker: the same position and
// heading again (a boat at anchor reports every second) change nothing on screen and are not
// given to the marker.
const shownLocations = new WeakMap();

function moveMarker(marker, lng, lat, heading) {
  try {
    let shown = shownLocations.get(marker);
    if (!shown) {
      shown = {};
      shownLocations.set(marker, shown);
    }
    if (shown.lng !== lng || shown.lat !== lat) {
      marker.setLngLat([lng, lat]);
      shown.lng = lng;
      shown.lat = lat;
    }
    if (typeof heading === 'number' && heading >= 0 && heading !== shown.heading) {
      marker.setRotation(heading);
      shown.heading = heading;
    }
  } catch (e) {
    logError('setUserLocation', e);
  }
}

window.setUserLocation = function (lng, lat, heading) {
  try {
    let marker = window.__userLocationMarker || null;
    if (marker && !marker.getElement().classList.contains(PUCK_CLASS)) {
      marker.remove();
      marker = null;
    }
    if (!marker) {
      const element = document.createElement('div');
      element.className = PUCK_CLASS;
      element.innerHTML = PUCK_SVG;
      marker = new mapboxgl.Marker({
        element,
        anchor: 'center',
        pitchAlignment: 'viewport',
        rotationAlignment: 'map',
        occludedOpacity: 1,
      })
        .setLngLat([lng, lat])
        .addTo(map);
      shownLocations.set(marker, { lng, lat, heading: 0 });
    }
    window.__userLocationMarker = marker;
    const move = moveMarker.bind(null, marker, lng, lat, heading);
    // With the map's next frame held for new data, the marker moves in that frame.
    if (holdingFrames()) heldMarkerMove = move;
    else move();
  } catch (e) {
    logError('setUserLocation', e);
  }
};

// ---------------------------------------------------------------------------------------
// Data raster with hold-and-swap, data contours, contour overlays.

let dataLayerGen = 0;
let prevDataLayerId = null;
let prevDataSourceId = null;

function isDataLayerId(id) {
  return id === 'data-raster' || id.startsWith('data-layer-');
}

function isDataSourceId(id) {
  return id === 'data-raster' || id.startsWith('data-source-');
}

function isContourLayerId(id) {
  return id === ids.dataContourLayer || (id.startsWith('overlay-') && id.endsWith('-layer'));
}

// Under every contour line; else under the isobaths; else under the land; else on top.
function beforeDataLayer() {
  const contour = styleLayers().find((layer) => isContourLayerId(layer.id));
  if (contour) return contour.id;
  if (map.getLayer(ids.isobaths)) return ids.isobaths;
  if (map.getLayer(ids.countryBoundaries)) return ids.countryBoundaries;
  return undefined;
}

function removeDataRasters(keepLayerId, keepSourceId) {
  for (const layer of styleLayers()) {
    if (isDataLayerId(layer.id) && layer.id !== keepLayerId) map.removeLayer(layer.id);
  }
  for (const sourceId of styleSourceIds()) {
    if (isDataSourceId(sourceId) && sourceId !== keepSourceId) map.removeSource(sourceId);
  }
}

function now() {
  return performance.now();
}

// Keeps the old raster until the new source has stayed fully loaded for the cross-fade
// time (or 1500 ms have passed), then removes the old raster. Each hold removes only its own.
function removeOldDataWhenReady(newSourceId, oldLayerId, oldSourceId) {
  let holdStart = null;
  let finished = false;
  let interval = null;
  let safety = null;
  function finish() {
    if (finished) return;
    finished = true;
    map.off('sourcedata', onSourceData);
    clearInterval(interval);
    clearTimeout(safety);
    try {
      if (oldLayerId && map.getLayer(oldLayerId)) map.removeLayer(oldLayerId);
      if (oldSourceId && map.getSource(oldSourceId)) map.removeSource(oldSourceId);
    } catch (e) {
      logError('data raster swap', e);
    }
  }
  function check() {
    if (finished) return;
    try {
      if (!map.getSource(newSourceId) || !map.isSourceLoaded(newSourceId)) {
        holdStart = null;
        return;
      }
    } catch (e) {
      holdStart = null;
      return;
    }
    const t = now();
    if (holdStart === null) holdStart = t;
    if (t - holdStart >= dataLayerCrossfadeMs) finish();
  }
  function onSourceData(event) {
    if (event && event.sourceId === newSourceId) check();
  }
  map.on('sourcedata', onSourceData);
  interval = setInterval(check, 50);
  safety = setTimeout(finish, 1500);
  check();
}

// Says on the console when a data raster has every tile of the view and when those have faded in
// ("data raster <n> loaded", "data raster <n> drawn"); the first raster of the page is also said
// as "data drawn", whatever other sources still load. The start-up and picker benchmarks time the program and a plain browser showing this page by
// these lines. A raster's tiles fade in over the library's default RASTER_FADE_MS from the frame
// that first has them all; the map's rest comes after the fade in any case.
//
// On software GL the data rasters do not fade in: every frame of a fade is a full frame there
// (about a tenth of a second on a busy machine), so a fade held a new layer's colours back by
// about a third of a second and kept the page's only thread from the tiles still coming. The
// tiles then show as they come, each at once as it would be after its fade.
const RASTER_FADE_MS = softwareGl ? 0 : 300;
let dataDrawnLogged = false;

function watchDataRaster(sourceId, generation) {
  const name = 'Map page: data raster ' + generation + ' ';
  let loadedAt = null;
  let loadedLogged = false;
  function stop() {
    map.off('render', onRender);
    map.off('idle', onIdle);
  }
  // Whether the source's tiles of the view are all there: null when the source is gone.
  function loaded() {
    try {
      if (!map.getSource(sourceId)) return null;
      return map.isSourceLoaded(sourceId);
    } catch (e) {
      return false;
    }
  }
  function sayLoaded() {
    if (loadedLogged) return;
    loadedLogged = true;
    console.info(name + 'loaded');
  }
  function drawn() {
    stop();
    sayLoaded();
    console.info(name + 'drawn');
    if (dataDrawnLogged) return;
    dataDrawnLogged = true;
    console.info('Map page: data drawn');
  }
  function onRender() {
    const state = loaded();
    if (state === null) stop();
    else if (!state) loadedAt = null;
    else {
      if (loadedAt === null) loadedAt = now();
      sayLoaded();
      if (now() - loadedAt >= RASTER_FADE_MS) drawn();
    }
  }
  function onIdle() {
    const state = loaded();
    if (state === null) stop();
    else if (state) drawn();
  }
  map.on('render', onRender);
  map.on('idle', onIdle);
}

window.setDataRaster = function (url, maxZoom, replaceImmediately, isTrueColor, isClarity) {
  dataLayerGen += 1;
  const sourceId = 'data-source-' + dataLayerGen;
  const layerId = 'data-layer-' + dataLayerGen;
  const oldLayerId = prevDataLayerId;
  const oldSourceId = prevDataSourceId;
  prevDataLayerId = layerId;
  prevDataSourceId = sourceId;

  let opacity = rasterOpacityExpression;
  let maxzoom = maxZoom === undefined || maxZoom === null ? 7 : maxZoom;
  if (isTrueColor) {
    opacity = trueColorRasterOpacityExpression;
    maxzoom = trueColorRasterMaxZoom;
  } else if (isClarity) {
    opacity = clarityRasterOpacityExpression;
  }
  map.addSource(sourceId, { type: 'raster', tiles: [url], maxzoom });
  const paint = defined({ 'raster-opacity': opacity });
  if (softwareGl) paint['raster-fade-duration'] = 0;
  map.addLayer({ id: layerId, type: 'raster', source: sourceId, paint }, beforeDataLayer());
  watchDataRaster(sourceId, dataLayerGen);

  if (replaceImmediately) removeDataRasters(layerId, sourceId);
  else if (oldLayerId || oldSourceId) removeOldDataWhenReady(sourceId, oldLayerId, oldSourceId);
};

window.clearDataRaster = function () {
  removeDataRasters(null, null);
  prevDataLayerId = null;
  prevDataSourceId = null;
};

function upsertContourLayer(sourceId, layerId, url, filter) {
  const source = map.getSource(sourceId);
  if (source) {
    const tiles = source.tiles || (source._options && source._options.tiles);
    if (!(Array.isArray(tiles) && tiles.length === 1 && tiles[0] === url)) source.setTiles([url]);
    if (map.getLayer(layerId)) {
      map.setFilter(layerId, filter === undefined || filter === null ? null : filter);
      try {
        map.moveLayer(layerId, beforeContourLayer());
      } catch (e) {
        // Staying where it is is fine.
      }
    }
    return;
  }
  map.addSource(sourceId, { type: 'vector', tiles: [url], minzoom: 3, maxzoom: 7 });
  const layer = {
    id: layerId,
    type: 'line',
    source: sourceId,
    'source-layer': 'contours',
    minzoom: 3,
    maxzoom: 13,
    layout: ROUND_LINE,
    paint: defined({ 'line-color': '#ffffff', 'line-opacity': contourLineOpacityExpression }),
  };
  if (filter !== undefined && filter !== null) layer.filter = filter;
  map.addLayer(layer, beforeContourLayer());
}

window.setDataContours = function (url, filter) {
  if (!url) {
    if (map.getLayer(ids.dataContourLayer)) map.removeLayer(ids.dataContourLayer);
    if (map.getSource(ids.dataContourSource)) map.removeSource(ids.dataContourSource);
    return;
  }
  upsertContourLayer(ids.dataContourSource, ids.dataContourLayer, url, filter);
};

window.setOverlayContours = function (overlays) {
  const kept = new Set();
  for (const item of Array.isArray(overlays) ? overlays : []) {
    if (!item || !item.id || !item.url) continue;
    const sourceId = 'overlay-' + item.id + '-source';
    upsertContourLayer(sourceId, 'overlay-' + item.id + '-layer', item.url, null);
    kept.add(sourceId);
  }
  for (const sourceId of styleSourceIds()) {
    if (!sourceId.startsWith('overlay-') || !sourceId.includes('-source') || kept.has(sourceId)) continue;
    const at = sourceId.lastIndexOf('-source');
    const layerId = sourceId.slice(0, at) + '-layer' + sourceId.slice(at + '-source'.length);
    if (map.getLayer(layerId)) map.removeLayer(layerId);
    map.removeSource(sourceId);
  }
};

// ---------------------------------------------------------------------------------------
// One frame per update. A GeoJSON source given new data asks for a frame at once (showing its
// old tiles again), and one more as each of its tiles comes back from the worker, so only the
// last of several frames shows the new data; on a software GL each frame redraws the whole
// map. While new data is on its way to its tiles and the camera stands still, the map's frames
// wait (UPDATE_HOLD_MS at most) and go as one once every updated source has its tiles; the
// own-position marker, when it moves meanwhile, moves in that frame too.

const UPDATE_HOLD_MS = 250;
// Source ids whose new data has not reached their tiles; those whose tiles are reloading for it.
const updatingSources = new Set();
const reloadingSources = new Set();
let frameHeld = false;
let updateHoldTimer = null;
let heldMarkerMove = null;
const requestFrame = map && typeof map.triggerRepaint === 'function' ? map.triggerRepaint.bind(map) : null;

function holdingFrames() {
  return updatingSources.size > 0 && !map.isMoving();
}

function releaseFrames() {
  updatingSources.clear();
  reloadingSources.clear();
  clearTimeout(updateHoldTimer);
  updateHoldTimer = null;
  const move = heldMarkerMove;
  heldMarkerMove = null;
  if (move) move();
  if (frameHeld) {
    frameHeld = false;
    requestFrame();
  }
}

function beginSourceUpdate(sourceId) {
  if (!requestFrame) return;
  updatingSources.add(sourceId);
  reloadingSources.delete(sourceId);
  if (updateHoldTimer === null) updateHoldTimer = setTimeout(releaseFrames, UPDATE_HOLD_MS);
}

// The source's new data has been split into tiles ("content") and, from then on, every tile of
// the view is loaded again: its update is through.
function onUpdateData(event) {
  const sourceId = event && event.sourceId;
  if (!sourceId || !updatingSources.has(sourceId)) return;
  if (event.sourceDataType === 'content') reloadingSources.add(sourceId);
  if (!reloadingSources.has(sourceId)) return;
  let loaded = true;
  try {
    loaded = !map.getSource(sourceId) || map.isSourceLoaded(sourceId);
  } catch (e) {
    loaded = true;
  }
  if (!loaded) return;
  updatingSources.delete(sourceId);
  if (updatingSources.size === 0) releaseFrames();
}

if (requestFrame) {
  map.triggerRepaint = function () {
    if (holdingFrames()) frameHeld = true;
    else requestFrame();
  };
  map.on('data', onUpdateData);
  // A camera move draws at once and ends the hold.
  map.on('movestart', () => {
    if (updatingSources.size > 0) releaseFrames();
  });
}

// The JSON text each GeoJSON source was last given, by source object (a new style's sources
// start with none), with repeated positions in a row written once: a track that grew by the
// position it already ended at (a boat at anchor) draws the same.
const sourceDataText = new WeakMap();

function isPositionList(value) {
  return Array.isArray(value) && value.length > 1 && Array.isArray(value[0]) && typeof value[0][0] === 'number';
}

function withoutRepeatedPositions(key, value) {
  if (!isPositionList(value)) return value;
  return value.filter((at, i) => i === 0 || at.length !== value[i - 1].length || at.some((v, k) => v !== value[i - 1][k]));
}

window.setSourceData = function (sourceId, data) {
  try {
    const source = map.getSource(sourceId);
    if (!source || typeof source.setData !== 'function') return;
    const value = typeof data === 'string' ? JSON.parse(data) : data;
    // The same data again (a fleet at anchor reports every second) would cost the source's tiles
    // and a frame or more for the same picture.
    const text = JSON.stringify(value, withoutRepeatedPositions);
    if (sourceDataText.get(source) === text) return;
    beginSourceUpdate(sourceId);
    source.setData(value);
    sourceDataText.set(source, text);
  } catch (e) {
    logError('setSourceData', e);
  }
};

window.queryRouteAtLngLat = function (lng, lat) {
  try {
    const point = map.project([lng, lat]);
    const layers = [ids.routeLayerHit, ids.routeLayerOutline, ids.routeLayerCore].filter((id) => map.getLayer(id));
    if (layers.length === 0) return '';
    const features = map.queryRenderedFeatures(
      [
        [point.x - 18, point.y - 18],
        [point.x + 18, point.y + 18],
      ],
      { layers }
    );
    if (!features || features.length === 0) return '';
    const routeId = features[0].properties ? features[0].properties.routeId : undefined;
    return routeId === undefined || routeId === null ? '' : String(routeId);
  } catch (e) {
    return '';
  }
};

// ---------------------------------------------------------------------------------------
// Events posted to the application.

let hoverPoint = null;
let pointerDown = false;
let pendingRightPress = null;
let clickTimer = null;
let clickPoint = null;

function overLandAt(point) {
  try {
    if (!map.getLayer(ids.countryBoundaries)) return false;
    const features = map.queryRenderedFeatures(point, { layers: [ids.countryBoundaries] });
    return Array.isArray(features) && features.length > 0;
  } catch (e) {
    return false;
  }
}

function postCamera() {
  try {
    const center = map.getCenter();
    const bounds = map.getBounds();
    const centerPoint = map.project(center);
    post({
      type: 'camera',
      lng: center.lng,
      lat: center.lat,
      zoom: map.getZoom(),
      bearing: map.getBearing(),
      pitch: map.getPitch(),
      swLng: bounds.getWest(),
      swLat: bounds.getSouth(),
      neLng: bounds.getEast(),
      neLat: bounds.getNorth(),
      overLand: overLandAt([centerPoint.x, centerPoint.y]),
    });
  } catch (e) {
    logError('camera', e);
  }
}

// Runs `postNow` at the next animation frame, at most once per frame however often it is asked.
function oncePerFrame(postNow) {
  let pending = false;
  return function schedule() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      postNow();
    });
  };
}

const scheduleCamera = oncePerFrame(postCamera);

function postHover() {
  if (!hoverPoint) {
    post({ type: 'hoverEnd' });
    return;
  }
  try {
    const x = hoverPoint.x;
    const y = hoverPoint.y;
    const lngLat = map.unproject([x, y]);
    post({ type: 'hover', x, y, lng: lngLat.lng, lat: lngLat.lat, overLand: overLandAt([x, y]) });
  } catch (e) {
    logError('hover', e);
  }
}

const scheduleHover = oncePerFrame(postHover);

window.hoverAtScreen = function (x, y) {
  hoverPoint = { x, y };
  scheduleHover();
};

function onMouseDown(event) {
  setDefaultCursor();
  post({ type: 'pointerDown' });
  const button = event.originalEvent ? event.originalEvent.button : 0;
  if (button === 0) {
    pointerDown = true;
    hoverPoint = { x: event.point.x, y: event.point.y };
    scheduleHover();
  } else if (button === 2) {
    event.preventDefault();
    pendingRightPress = { lng: event.lngLat.lng, lat: event.lngLat.lat };
  }
}

function onMouseUp() {
  pointerDown = false;
  if (pendingRightPress) {
    const press = pendingRightPress;
    pendingRightPress = null;
    post({ type: 'longPress', lng: press.lng, lat: press.lat });
  }
}

function onClick(event) {
  clickPoint = { lng: event.lngLat.lng, lat: event.lngLat.lat };
  if (clickTimer !== null) clearTimeout(clickTimer);
  clickTimer = setTimeout(() => {
    clickTimer = null;
    post({ type: 'click', lng: clickPoint.lng, lat: clickPoint.lat });
  }, 300);
}

function onDoubleClick(event) {
  event.preventDefault();
  if (clickTimer !== null) {
    clearTimeout(clickTimer);
    clickTimer = null;
  }
  post({ type: 'longPress', lng: event.lngLat.lng, lat: event.lngLat.lat });
}

function onWindowMouseMove(event) {
  if (!pointerDown) return;
  setDefaultCursor();
  try {
    const rect = map.getContainer().getBoundingClientRect();
    hoverPoint = { x: event.clientX - rect.left, y: event.clientY - rect.top };
    scheduleHover();
  } catch (e) {
    logError('drag hover', e);
  }
}

function setupStyle() {
  const steps = [
    ['globe atmosphere', applyGlobeAtmosphere],
    ['background', ensureBackground],
    ['bathymetry', ensureBathymetry],
    ['exclusive economic zones', ensureEez],
    ['elevation source', ensureDemSource],
    ['overlay layers', ensureOverlayLayers],
    ['terrain', () => setTerrainEnabled(true)],
  ];
  for (const [name, step] of steps) {
    try {
      step();
    } catch (e) {
      logError(name, e);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Currents animation.

const currents = createCurrentsAnimation({
  map,
  canvas: document.getElementById('particles'),
  settings: particleSettings,
  proxy,
  codec: createCurrentsCodec(),
  fetch: (url) => fetch(url),
  requestFrame: (callback) => requestAnimationFrame(callback),
  cancelFrame: (handle) => cancelAnimationFrame(handle),
  now: () => performance.now(),
  random: () => Math.random(),
  pixelRatio: () => window.devicePixelRatio || 1,
});

window.setCurrents = function (urlTemplate) {
  try {
    currents.setTemplate(urlTemplate);
  } catch (e) {
    logError('setCurrents', e);
  }
};

// ---------------------------------------------------------------------------------------
// Wiring.

if (map) {
  for (const type of ['mousedown', 'mouseup', 'dragstart', 'drag', 'dragend', 'mousemove', 'mouseenter', 'mouseover',
    'dataloading', 'sourcedataloading', 'styledataloading', 'idle']) {
    map.on(type, setDefaultCursor);
  }
  for (const type of ['rotate', 'pitch', 'move', 'load']) map.on(type, updateCompassFade);
  if (softwareGl) {
    map.on('pitchstart', () => showTerrain(true));
    map.on('pitchend', () => showTerrain(false));
  }

  map.on('style.load', setupStyle);
  map.on('load', () => {
    setupStyle();
    postCamera();
    post({ type: 'styleLoaded', proxy });
  });

  map.on('move', () => {
    scheduleCamera();
    if (hoverPoint) scheduleHover();
  });
  map.on('moveend', () => {
    postCamera();
    post({ type: 'idle' });
  });
  // Every tile of the view drawn and nothing moving: said on the console for the end-to-end tests.
  map.on('idle', () => console.info('Map page: idle at zoom ' + map.getZoom().toFixed(2)));
  map.on('mousemove', (event) => {
    hoverPoint = { x: event.point.x, y: event.point.y };
    scheduleHover();
  });
  map.on('mouseout', () => {
    if (pointerDown) return;
    hoverPoint = null;
    scheduleHover();
  });
  map.on('mousedown', onMouseDown);
  map.on('mouseup', onMouseUp);
  map.on('click', onClick);
  map.on('dblclick', onDoubleClick);
  map.on('contextmenu', (event) => event.preventDefault());
  try {
    map.getCanvas().addEventListener('contextmenu', (event) => event.preventDefault());
  } catch (e) {
    logError('context menu', e);
  }
  window.addEventListener('mousemove', onWindowMouseMove);
  window.addEventListener('mouseup', () => {
    pointerDown = false;
  });
  setDefaultCursor();
  updateCompassFade();
}
