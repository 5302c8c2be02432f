'use strict';
// A fake of the map library for the page scripts: records sources, layers and their order,
// paint, layout and filter values, images, camera calls, markers and controls, and lets
// tests fire map events. Like the real library it refuses a duplicate source or layer, a
// layer placed before one that does not exist and a source removed while a layer uses it,
// so that page code that would trip the library fails here too.

function copy(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

class FakeClassList {
  constructor(element) {
    this.element = element;
  }
  get items() {
    return String(this.element.className || '').split(/\s+/).filter(Boolean);
  }
  contains(name) {
    return this.items.includes(name);
  }
  add(name) {
    if (!this.contains(name)) this.element.className = this.items.concat([name]).join(' ');
  }
  remove(name) {
    this.element.className = this.items.filter((item) => item !== name).join(' ');
  }
}

class FakeContext2d {
  constructor(canvas) {
    this.canvas = canvas;
    this.calls = [];
    this.strokes = [];
    this.path = [];
    this.lineWidth = 1;
    this.lineCap = 'butt';
    this.lineJoin = 'miter';
    this.strokeStyle = '#000';
    this.fillStyle = '#000';
  }
  record(name, args) {
    this.calls.push([name, ...args]);
  }
  setTransform(...args) { this.record('setTransform', args); }
  translate(...args) { this.record('translate', args); }
  clearRect(...args) { this.record('clearRect', args); }
  beginPath() { this.path = []; this.record('beginPath', []); }
  closePath() { this.record('closePath', []); }
  moveTo(x, y) { this.path.push(['M', x, y]); }
  lineTo(x, y) { this.path.push(['L', x, y]); }
  stroke() {
    this.strokes.push({ style: this.strokeStyle, width: this.lineWidth, cap: this.lineCap, path: this.path.slice() });
    this.record('stroke', []);
  }
  fill() { this.record('fill', []); }
  getImageData(x, y, w, h) {
    return { width: w, height: h, data: new Uint8ClampedArray(w * h * 4) };
  }
}

class FakeElement {
  constructor(tagName, options = {}) {
    this.tagName = tagName.toUpperCase();
    this.className = '';
    this.classList = new FakeClassList(this);
    this.style = {};
    this.innerHTML = '';
    this.listeners = {};
    this.width = options.width || 0;
    this.height = options.height || 0;
    this.clientWidth = options.clientWidth || 0;
    this.clientHeight = options.clientHeight || 0;
    this.rect = options.rect || { left: 0, top: 0 };
    this.context = null;
  }
  addEventListener(type, fn) {
    (this.listeners[type] = this.listeners[type] || []).push(fn);
  }
  dispatch(type, event) {
    for (const fn of this.listeners[type] || []) fn(event);
  }
  getContext() {
    if (!this.context) this.context = new FakeContext2d(this);
    return this.context;
  }
  getBoundingClientRect() {
    return { left: this.rect.left, top: this.rect.top, width: this.clientWidth, height: this.clientHeight };
  }
}

// A WebGL context that names its renderer (as WEBGL_debug_renderer_info unmasks it).
function fakeWebGl(renderer) {
  const UNMASKED_RENDERER_WEBGL = 0x9246;
  return {
    RENDERER: 0x1f01,
    getExtension: (name) => (name === 'WEBGL_debug_renderer_info' ? { UNMASKED_RENDERER_WEBGL } : null),
    getParameter: (id) => (id === UNMASKED_RENDERER_WEBGL ? renderer : 'WebKit WebGL'),
  };
}

// webGlRenderer: the renderer a canvas's WebGL context names (none: canvases have no WebGL).
function createFakeDocument({ webGlRenderer } = {}) {
  const particles = new FakeElement('canvas', { clientWidth: 800, clientHeight: 600 });
  const compass = new FakeElement('button');
  compass.className = 'mapboxgl-ctrl-compass';
  const document = {
    documentElement: new FakeElement('html'),
    body: new FakeElement('body'),
    particles,
    compass,
    created: [],
    getElementById(id) {
      return id === 'particles' ? particles : null;
    },
    querySelector(selector) {
      return selector === '.mapboxgl-ctrl-compass' ? compass : null;
    },
    createElement(tag) {
      const element = new FakeElement(tag);
      if (webGlRenderer !== undefined && element.tagName === 'CANVAS') {
        const context2d = element.getContext.bind(element);
        element.getContext = (kind) => (String(kind).startsWith('webgl') ? fakeWebGl(webGlRenderer) : context2d(kind));
      }
      this.created.push(element);
      return element;
    },
  };
  return document;
}

class FakeSource {
  constructor(id, spec) {
    this.id = id;
    this.spec = copy(spec);
    this.type = spec.type;
    this.tiles = copy(spec.tiles);
    this.setTilesCalls = 0;
    if (spec.type === 'geojson') {
      this.data = copy(spec.data);
      this.setData = (data) => {
        this.data = copy(data);
      };
    }
  }
  setTiles(tiles) {
    this.tiles = copy(tiles);
    this.setTilesCalls += 1;
  }
}

class FakeMap {
  constructor(options, library) {
    this.library = library;
    this.options = copy({ ...options, container: options.container });
    const style = library.initialStyle || { layers: [], sources: {} };
    this.layers = copy(style.layers || []);
    this.sources = new Map();
    for (const [id, spec] of Object.entries(style.sources || {})) this.sources.set(id, new FakeSource(id, spec));
    this.handlers = {};
    this.calls = [];
    this.images = new Map();
    this.markers = [];
    this.controls = [];
    this.loadedSources = new Set();
    this.terrain = null;
    this.fog = null;
    this.projection = null;
    this.padding = null;
    this.maxPitch = 85;
    this.camera = { lng: -90, lat: 39.5, zoom: 0, bearing: 0, pitch: 0 };
    this.bounds = { west: -100, south: 30, east: -80, north: 45 };
    this.canvas = new FakeElement('canvas');
    this.canvasContainer = new FakeElement('div');
    this.container = new FakeElement('div', { clientWidth: 800, clientHeight: 600, rect: { left: 10, top: 20 } });
    // (geometry, options) → rendered features; tests replace it.
    this.renderedFeatures = () => [];
    this.queries = [];
    this.dragRotate = this.handler('dragRotate');
    this.touchPitch = this.handler('touchPitch');
  }

  handler(name) {
    const state = { enabled: true };
    return {
      enable: () => { state.enabled = true; this.calls.push([name + '.enable']); },
      disable: () => { state.enabled = false; this.calls.push([name + '.disable']); },
      isEnabled: () => state.enabled,
    };
  }

  // Events.
  on(type, fn) {
    (this.handlers[type] = this.handlers[type] || []).push(fn);
    return this;
  }
  off(type, fn) {
    this.handlers[type] = (this.handlers[type] || []).filter((h) => h !== fn);
    return this;
  }
  listenerCount(type) {
    return (this.handlers[type] || []).length;
  }
  fire(type, event = {}) {
    const e = { type, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; }, ...event };
    for (const fn of (this.handlers[type] || []).slice()) fn(e);
    return e;
  }

  // Style.
  getStyle() {
    const sources = {};
    for (const [id, source] of this.sources) sources[id] = copy(source.spec);
    return { version: 8, layers: copy(this.layers), sources };
  }
  get layerIds() {
    return this.layers.map((layer) => layer.id);
  }
  get sourceIds() {
    return Array.from(this.sources.keys());
  }
  getSource(id) {
    return this.sources.get(id);
  }
  addSource(id, spec) {
    if (this.sources.has(id)) throw new Error(`Source "${id}" already exists.`);
    this.sources.set(id, new FakeSource(id, spec));
    this.calls.push(['addSource', id]);
  }
  removeSource(id) {
    if (!this.sources.has(id)) throw new Error(`There is no source with ID "${id}"`);
    const user = this.layers.find((layer) => layer.source === id);
    if (user) throw new Error(`Source "${id}" cannot be removed while layer "${user.id}" is using it.`);
    this.sources.delete(id);
    this.loadedSources.delete(id);
    this.calls.push(['removeSource', id]);
  }
  isSourceLoaded(id) {
    if (!this.sources.has(id)) throw new Error(`There is no source with ID "${id}"`);
    return this.loadedSources.has(id);
  }
  getLayer(id) {
    return this.layers.find((layer) => layer.id === id);
  }
  indexOfLayer(id) {
    return this.layers.findIndex((layer) => layer.id === id);
  }
  addLayer(layer, before) {
    if (this.getLayer(layer.id)) throw new Error(`Layer "${layer.id}" already exists.`);
    if (layer.source && typeof layer.source === 'string' && !this.sources.has(layer.source)) {
      throw new Error(`Source "${layer.source}" not found.`);
    }
    const entry = copy(layer);
    entry.paint = entry.paint || {};
    entry.layout = entry.layout || {};
    if (before === undefined || before === null) {
      this.layers.push(entry);
    } else {
      const at = this.indexOfLayer(before);
      if (at < 0) throw new Error(`Cannot add layer "${layer.id}" before non-existing layer "${before}".`);
      this.layers.splice(at, 0, entry);
    }
    this.calls.push(['addLayer', layer.id, before]);
  }
  removeLayer(id) {
    const at = this.indexOfLayer(id);
    if (at < 0) throw new Error(`Layer "${id}" does not exist.`);
    this.layers.splice(at, 1);
    this.calls.push(['removeLayer', id]);
  }
  moveLayer(id, before) {
    const at = this.indexOfLayer(id);
    if (at < 0) throw new Error(`Layer "${id}" does not exist.`);
    const [layer] = this.layers.splice(at, 1);
    if (before === undefined || before === null) {
      this.layers.push(layer);
    } else {
      const to = this.indexOfLayer(before);
      if (to < 0) {
        this.layers.splice(at, 0, layer);
        throw new Error(`Layer "${before}" does not exist.`);
      }
      this.layers.splice(to, 0, layer);
    }
    this.calls.push(['moveLayer', id, before]);
  }
  setPaintProperty(id, key, value) {
    const layer = this.getLayer(id);
    if (!layer) throw new Error(`Layer "${id}" does not exist.`);
    (layer.paint = layer.paint || {})[key] = copy(value);
  }
  setLayoutProperty(id, key, value) {
    const layer = this.getLayer(id);
    if (!layer) throw new Error(`Layer "${id}" does not exist.`);
    (layer.layout = layer.layout || {})[key] = copy(value);
  }
  setFilter(id, filter) {
    const layer = this.getLayer(id);
    if (!layer) throw new Error(`Layer "${id}" does not exist.`);
    if (filter === null || filter === undefined) delete layer.filter;
    else layer.filter = copy(filter);
    this.calls.push(['setFilter', id, copy(filter)]);
  }
  hasImage(id) {
    return this.images.has(id);
  }
  addImage(id, image) {
    if (this.images.has(id)) throw new Error(`An image named "${id}" already exists.`);
    this.images.set(id, image);
  }
  setFog(fog) {
    this.fog = copy(fog);
  }
  setProjection(projection) {
    this.projection = projection;
  }
  setTerrain(terrain) {
    if (terrain && !this.sources.has(terrain.source)) throw new Error('terrain source missing');
    this.terrain = copy(terrain);
    this.calls.push(['setTerrain', copy(terrain)]);
  }

  // Controls and canvas.
  addControl(control, position) {
    this.controls.push({ control, position });
  }
  getCanvas() {
    return this.canvas;
  }
  getCanvasContainer() {
    return this.canvasContainer;
  }
  getContainer() {
    return this.container;
  }

  // Camera: a flat projection, 10 px per degree around the centre of an 800 × 600 map.
  getCenter() {
    return { lng: this.camera.lng, lat: this.camera.lat };
  }
  getZoom() {
    return this.camera.zoom;
  }
  getBearing() {
    return this.camera.bearing;
  }
  getPitch() {
    return this.camera.pitch;
  }
  getBounds() {
    const b = this.bounds;
    return { getWest: () => b.west, getSouth: () => b.south, getEast: () => b.east, getNorth: () => b.north };
  }
  project(lngLat) {
    const [lng, lat] = Array.isArray(lngLat) ? lngLat : [lngLat.lng, lngLat.lat];
    return { x: (lng - this.camera.lng) * 10 + 400, y: (this.camera.lat - lat) * 10 + 300 };
  }
  unproject(point) {
    const [x, y] = Array.isArray(point) ? point : [point.x, point.y];
    return { lng: this.camera.lng + (x - 400) / 10, lat: this.camera.lat - (y - 300) / 10 };
  }
  queryRenderedFeatures(geometry, options) {
    this.queries.push({ geometry: copy(geometry), options: copy(options) });
    for (const layer of (options && options.layers) || []) {
      if (!this.getLayer(layer)) throw new Error(`The layer '${layer}' does not exist in the map's style.`);
    }
    return this.renderedFeatures(geometry, options);
  }
  setPadding(padding) {
    this.padding = copy(padding);
    this.calls.push(['setPadding', copy(padding)]);
  }
  // Frames: how many were asked for; `moving` stands for a camera move in progress.
  triggerRepaint() {
    this.repaints = (this.repaints || 0) + 1;
  }
  isMoving() {
    return Boolean(this.moving);
  }
  stop() {
    this.calls.push(['stop']);
  }
  easeTo(options) {
    this.calls.push(['easeTo', copy(options)]);
  }
  flyTo(options) {
    this.calls.push(['flyTo', copy(options)]);
  }
  jumpTo(options) {
    this.calls.push(['jumpTo', copy(options)]);
  }
  fitBounds(bounds, options) {
    this.calls.push(['fitBounds', copy(bounds), copy(options)]);
  }
  setPitch(pitch) {
    this.camera.pitch = pitch;
    this.calls.push(['setPitch', pitch]);
  }
  setMaxPitch(pitch) {
    this.maxPitch = pitch;
    this.calls.push(['setMaxPitch', pitch]);
  }
  callsNamed(name) {
    return this.calls.filter((call) => call[0] === name);
  }
}

class FakeMarker {
  constructor(options) {
    this.options = options;
    this.element = options.element;
    this.rotation = 0;
    this.lngLat = null;
    this.removed = false;
  }
  setLngLat(lngLat) {
    this.lngLat = copy(lngLat);
    return this;
  }
  addTo(map) {
    map.markers.push(this);
    return this;
  }
  setRotation(degrees) {
    this.rotation = degrees;
    return this;
  }
  getElement() {
    return this.element;
  }
  remove() {
    this.removed = true;
  }
}

// The library object the page sees as `mapboxgl`. `style` is the style the map starts with.
function createFakeMapLibrary(style) {
  const library = {
    initialStyle: style,
    maps: [],
    accessToken: null,
    Map: function (options) {
      const map = new FakeMap(options, library);
      library.maps.push(map);
      return map;
    },
    ScaleControl: function (options) {
      this.options = copy(options);
      this.unit = options.unit;
      this.setUnit = (unit) => {
        this.unit = unit;
      };
    },
    NavigationControl: function (options) {
      this.options = copy(options);
    },
    Marker: FakeMarker,
  };
  return library;
}

module.exports = { createFakeMapLibrary, createFakeDocument, FakeElement, copy };
