// Currents particle animation: fetches velocity tiles through the local tile proxy, moves
// particles with the surface current at each animation frame and draws their tails on the
// page's own canvas, batched by colour and opacity step.
//
// deps: map (the map library's map), canvas, settings (boot "particles"), proxy (tile proxy
// base), codec (createCurrentsCodec()), fetch, requestFrame, cancelFrame, now (ms),
// random ([0, 1)), pixelRatio ().
function createCurrentsAnimation(deps) {
  const codec = deps.codec;
  const map = deps.map;
  const canvas = deps.canvas;
  const settings = deps.settings || {};
  const PARTICLE_COUNT = settings.particleCount;
  const SPEED_FACTOR = settings.speedFactor;
  const REFERENCE_ZOOM = settings.referenceZoom;
  const MIN_AGE = settings.minAge;
  const MAX_AGE = settings.maxAge;
  const TAIL_LENGTH = settings.tailLength;
  const TAIL_STRIDE = settings.tailStride;
  const FADE_OUT_END = settings.fadeOutEnd;
  const NUM_ALPHA_BUCKETS = settings.numAlphaBuckets;
  const TILE_SIZE = 256;
  const MAX_TILE_ZOOM = 7;
  const MAX_CACHED_TILES = 128;
  const COLORS = [[255, 255, 255], [200, 230, 255], [170, 215, 255], [230, 244, 255], [185, 220, 245]];
  const METRES_PER_DEGREE = 111320;
  const DEG = codec.DEG;
  const MAX_LATITUDE = codec.MAX_LATITUDE;
  const proxyBase = String(deps.proxy || '').replace(/\/+$/, '');
  const random = deps.random || Math.random;

  let running = false;
  let frameHandle = null;
  let lastFrameTime = null;
  let template = null;
  // Changes with every new template, so that fetches and loads of an older one are dropped.
  let generation = 0;
  // Decoded tiles by "z/x/y"; the Map's order is the order of use (oldest first).
  let tileCache = new Map();
  let fetching = new Set();
  let activeZoom = 0;
  let activeN = 1;
  let activeTiles = [null];
  let loadedArea = null;
  let loading = false;
  let loaded = false;
  const lastVelocity = { u: 0, v: 0 };
  let particles = [];
  // Trail segments of one frame, sorted into buckets by colour and opacity step (counting
  // sort over preallocated arrays, so that drawing allocates nothing per frame).
  const BUCKETS = NUM_ALPHA_BUCKETS * COLORS.length;
  const MAX_SEGMENTS = PARTICLE_COUNT * TAIL_LENGTH;
  const segmentCoords = new Float32Array(MAX_SEGMENTS * 4);
  const segmentBucket = new Uint16Array(MAX_SEGMENTS);
  const segmentOrder = new Uint32Array(MAX_SEGMENTS);
  const bucketCount = new Int32Array(BUCKETS);
  const bucketStart = new Int32Array(BUCKETS + 1);
  const bucketStyles = [];
  for (let b = 0; b < NUM_ALPHA_BUCKETS; b++) {
    for (const c of COLORS) bucketStyles.push('rgba(' + c[0] + ', ' + c[1] + ', ' + c[2] + ', ' + (b + 0.5) / NUM_ALPHA_BUCKETS + ')');
  }

  function tileUrl(z, x, y) {
    const backend = template.replace('{z}', String(z)).replace('{x}', String(x)).replace('{y}', String(y));
    if (!proxyBase) return backend;
    return proxyBase + '/' + z + '/' + x + '/' + y + '.png?url=' + encodeURIComponent(backend);
  }

  // West, south, east, north of the view; east gains 360 when the view crosses the antimeridian.
  function visibleArea() {
    const bounds = map.getBounds();
    const area = { west: bounds.getWest(), south: bounds.getSouth(), east: bounds.getEast(), north: bounds.getNorth() };
    if (area.west > area.east) area.east += 360;
    return area;
  }

  function touchTile(key, data) {
    tileCache.delete(key);
    tileCache.set(key, data);
  }

  async function loadTile(z, x, y) {
    const key = z + '/' + x + '/' + y;
    if (tileCache.has(key) || fetching.has(key)) return;
    const gen = generation;
    const marks = fetching;
    marks.add(key);
    try {
      const response = await deps.fetch(tileUrl(z, x, y));
      if (!response || !response.ok) return;
      const image = await codec.decodePng(new Uint8Array(await response.arrayBuffer()));
      if (!image || image.width !== TILE_SIZE || image.height !== TILE_SIZE) return;
      if (!codec.tileLooksLikeVelocity(image.data)) return;
      if (gen !== generation) return;
      touchTile(key, image.data);
      while (tileCache.size > MAX_CACHED_TILES) tileCache.delete(tileCache.keys().next().value);
    } catch (e) {
      // A failed tile leaves its area without particles; it is tried again at the next load.
    } finally {
      marks.delete(key);
    }
  }

  async function loadTiles() {
    if (loading || !template) return;
    const gen = generation;
    loading = true;
    try {
      const area = visibleArea();
      const z = codec.tileZoomFor(map.getZoom(), MAX_TILE_ZOOM);
      const n = 1 << z;
      const padX = (area.east - area.west) * 0.1;
      const padY = (area.north - area.south) * 0.1;
      let x0 = codec.tileColumn(area.west - padX, n);
      let x1 = codec.tileColumn(area.east + padX, n);
      if (x1 - x0 + 1 > n) {
        x0 = 0;
        x1 = n - 1;
      }
      const y0 = codec.tileRow(area.north + padY, n);
      const y1 = codec.tileRow(area.south - padY, n);
      const jobs = [];
      for (let y = Math.max(0, y0); y <= Math.min(n - 1, y1); y++) {
        for (let x = x0; x <= x1; x++) jobs.push(loadTile(z, ((x % n) + n) % n, y));
      }
      await Promise.all(jobs);
      if (gen !== generation) return;
      activeZoom = z;
      activeN = n;
      activeTiles = new Array(n * n).fill(null);
      for (const [key, data] of Array.from(tileCache)) {
        const [tz, tx, ty] = key.split('/').map(Number);
        if (tz !== z) continue;
        activeTiles[ty * n + tx] = data;
        touchTile(key, data);
      }
      loadedArea = area;
      loaded = tileCache.size > 0;
      if (loaded && particles.length === 0) initParticles();
    } finally {
      if (gen === generation) loading = false;
    }
  }

  function needsReload() {
    if (codec.tileZoomFor(map.getZoom(), MAX_TILE_ZOOM) !== activeZoom) return true;
    if (!loadedArea) return true;
    const width = loadedArea.east - loadedArea.west;
    const height = loadedArea.north - loadedArea.south;
    if (!(width > 0) || !(height > 0)) return true;
    const view = visibleArea();
    const overX = Math.max(0, loadedArea.west - view.west) + Math.max(0, view.east - loadedArea.east);
    const overY = Math.max(0, loadedArea.south - view.south) + Math.max(0, view.north - loadedArea.north);
    return overX > 0.3 * width || overY > 0.3 * height;
  }

  // Reads the velocity under a point into lastVelocity; false where there is none.
  function getVelocity(longitude, latitude) {
    if (!(Math.abs(latitude) <= MAX_LATITUDE)) return false;
    return velocityAtWorld(codec.mercatorX(longitude), codec.mercatorY(latitude));
  }

  // The same for a world position (Web Mercator, 0 … 1) within the latitude limit.
  function velocityAtWorld(worldX, worldY) {
    if (!activeTiles || activeTiles.length === 0) return false;
    const n = activeN;
    const fx = worldX * n;
    const fy = worldY * n;
    const tx = Math.floor(fx);
    const ty = Math.floor(fy);
    if (ty < 0 || ty >= n) return false;
    const tile = activeTiles[ty * n + (((tx % n) + n) % n)];
    if (!tile) return false;
    let px = Math.floor((fx - tx) * TILE_SIZE);
    let py = Math.floor((fy - ty) * TILE_SIZE);
    if (px > TILE_SIZE - 1) px = TILE_SIZE - 1;
    if (py > TILE_SIZE - 1) py = TILE_SIZE - 1;
    return codec.velocityAt(tile, (py * TILE_SIZE + px) * 4, lastVelocity);
  }

  function placeParticle(p) {
    const area = visibleArea();
    const width = area.east - area.west;
    const height = area.north - area.south;
    let longitude = 0;
    let latitude = 0;
    for (let attempt = 0; attempt < 8; attempt++) {
      longitude = area.west - 0.2 * width + random() * width * 1.4;
      longitude = ((((longitude + 180) % 360) + 360) % 360) - 180;
      latitude = codec.clamp(area.south - 0.2 * height + random() * height * 1.4, -80, 90);
      if (getVelocity(longitude, latitude)) break;
    }
    p.lon = longitude;
    p.lat = latitude;
    p.age = 0;
    p.life = MIN_AGE + Math.floor(random() * (MAX_AGE - MIN_AGE));
    p.tailCount = 0;
    p.stride = 0;
    p.color = Math.min(COLORS.length - 1, Math.floor(random() * COLORS.length));
    p.speed2 = 0;
    p.x = codec.mercatorX(longitude);
    p.y = codec.mercatorY(latitude);
    return p;
  }

  function initParticles() {
    particles = [];
    for (let i = 0; i < PARTICLE_COUNT; i++) {
      const p = placeParticle({ tail: new Float64Array(TAIL_LENGTH * 2) });
      p.age = Math.floor(random() * p.life);
      particles.push(p);
    }
  }

  function stepParticles(dt) {
    const speed = SPEED_FACTOR * Math.pow(2, REFERENCE_ZOOM - map.getZoom());
    for (const p of particles) {
      p.age += 1;
      if (p.age > p.life) {
        placeParticle(p);
        continue;
      }
      // p.x and p.y are always the world position of p.lon and p.lat.
      if (!(Math.abs(p.lat) <= MAX_LATITUDE) || !velocityAtWorld(p.x, p.y)) {
        p.age = Math.max(p.age, p.life - 60);
        continue;
      }
      const cosLat = Math.cos(p.lat * DEG);
      if (Math.abs(cosLat) < 0.01) {
        placeParticle(p);
        continue;
      }
      p.stride += 1;
      if (p.stride >= TAIL_STRIDE) {
        p.stride = 0;
        const keep = Math.min(p.tailCount, TAIL_LENGTH - 1);
        for (let i = keep; i > 0; i--) {
          p.tail[i * 2] = p.tail[(i - 1) * 2];
          p.tail[i * 2 + 1] = p.tail[(i - 1) * 2 + 1];
        }
        p.tail[0] = p.x;
        p.tail[1] = p.y;
        p.tailCount = keep + 1;
      }
      const u = lastVelocity.u;
      const v = lastVelocity.v;
      const speed2 = u * u + v * v;
      p.speed2 = Number.isFinite(speed2) ? speed2 : 0;
      p.lon += (u / METRES_PER_DEGREE / cosLat) * dt * speed;
      p.lat += (v / METRES_PER_DEGREE) * dt * speed;
      p.x = codec.mercatorX(p.lon);
      p.y = codec.mercatorY(p.lat);
    }
  }

  function draw() {
    const ratio = deps.pixelRatio ? deps.pixelRatio() || 1 : 1;
    const cssWidth = canvas.clientWidth;
    const cssHeight = canvas.clientHeight;
    const pixelWidth = Math.round(cssWidth * ratio);
    const pixelHeight = Math.round(cssHeight * ratio);
    if (canvas.width !== pixelWidth || canvas.height !== pixelHeight) {
      canvas.width = pixelWidth;
      canvas.height = pixelHeight;
    }
    const ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, cssWidth, cssHeight);
    if (particles.length === 0) return;

    const zoom = map.getZoom();
    const center = map.getCenter();
    const layerOpacity = codec.layerOpacity(zoom, center.lat, settings);
    if (!(layerOpacity > 0) || zoom >= FADE_OUT_END) return;

    const worldScale = 512 * Math.pow(2, zoom);
    const centerX = codec.mercatorX(center.lng) * worldScale;
    const centerY = codec.mercatorY(center.lat) * worldScale;
    const bearing = map.getBearing();
    const rotate = Math.abs(bearing) > 0.01;
    const cosB = Math.cos(-bearing * DEG);
    const sinB = Math.sin(-bearing * DEG);
    const halfW = cssWidth / 2;
    const halfH = cssHeight / 2;
    const halfWorld = worldScale / 2;
    const colorCount = COLORS.length;
    bucketCount.fill(0);
    let segments = 0;
    for (let k = 0; k < particles.length; k++) {
      const p = particles[k];
      const base = codec.ageOpacity(p.age, p.life) * layerOpacity * Math.min(1, p.speed2 * 50);
      if (!Number.isFinite(base) || base <= 0.01 || Math.abs(p.lat) > MAX_LATITUDE) continue;
      // Screen position: world pixels relative to the centre (x wrapped to the nearer copy
      // of the world), rotated by the bearing, from the middle of the canvas.
      let dx = p.x * worldScale - centerX;
      if (dx > halfWorld) dx -= worldScale;
      else if (dx < -halfWorld) dx += worldScale;
      let dy = p.y * worldScale - centerY;
      let prevX = rotate ? dx * cosB - dy * sinB + halfW : dx + halfW;
      let prevY = rotate ? dx * sinB + dy * cosB + halfH : dy + halfH;
      if (prevX < -50 || prevY < -50 || prevX > cssWidth + 50 || prevY > cssHeight + 50) continue;
      if (p.tailCount === 0 || segments + p.tailCount > MAX_SEGMENTS) continue;
      const points = p.tailCount + 1;
      const tail = p.tail;
      for (let s = 0; s < p.tailCount; s++) {
        dx = tail[s * 2] * worldScale - centerX;
        if (dx > halfWorld) dx -= worldScale;
        else if (dx < -halfWorld) dx += worldScale;
        dy = tail[s * 2 + 1] * worldScale - centerY;
        const x = rotate ? dx * cosB - dy * sinB + halfW : dx + halfW;
        const y = rotate ? dx * sinB + dy * cosB + halfH : dy + halfH;
        if (Math.abs(x - prevX) > 100 || Math.abs(y - prevY) > 100) break;
        const alpha = (base * (points - s - 1)) / points;
        if (alpha <= 0.01) break;
        let step = Math.round(alpha * (NUM_ALPHA_BUCKETS - 1));
        if (step < 0) step = 0;
        else if (step > NUM_ALPHA_BUCKETS - 1) step = NUM_ALPHA_BUCKETS - 1;
        const bucket = step * colorCount + p.color;
        const at = segments * 4;
        segmentCoords[at] = prevX;
        segmentCoords[at + 1] = prevY;
        segmentCoords[at + 2] = x;
        segmentCoords[at + 3] = y;
        segmentBucket[segments] = bucket;
        bucketCount[bucket] += 1;
        segments += 1;
        prevX = x;
        prevY = y;
      }
    }
    bucketStart[0] = 0;
    for (let b = 0; b < BUCKETS; b++) bucketStart[b + 1] = bucketStart[b] + bucketCount[b];
    bucketCount.fill(0);
    for (let i = 0; i < segments; i++) {
      const b = segmentBucket[i];
      segmentOrder[bucketStart[b] + bucketCount[b]] = i;
      bucketCount[b] += 1;
    }

    ctx.lineWidth = 1.75;
    ctx.lineCap = 'round';
    for (let b = 0; b < BUCKETS; b++) {
      const from = bucketStart[b];
      const to = bucketStart[b + 1];
      if (from === to) continue;
      ctx.beginPath();
      for (let j = from; j < to; j++) {
        const at = segmentOrder[j] * 4;
        ctx.moveTo(segmentCoords[at], segmentCoords[at + 1]);
        ctx.lineTo(segmentCoords[at + 2], segmentCoords[at + 3]);
      }
      ctx.strokeStyle = bucketStyles[b];
      ctx.stroke();
    }
  }

  function clearCanvas() {
    const ctx = canvas.getContext('2d');
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
  }

  function startLoad() {
    loadTiles().catch(() => {});
  }

  function frame() {
    if (!running) return;
    frameHandle = deps.requestFrame(frame);
    if (!template) return;
    const now = deps.now();
    if (!loaded) {
      startLoad();
      lastFrameTime = now;
      return;
    }
    if (needsReload()) startLoad();
    const dt = lastFrameTime === null ? 0 : (now - lastFrameTime) / 1000;
    lastFrameTime = now;
    if (dt <= 0 || dt > 0.1) return;
    stepParticles(dt);
    draw();
  }

  function start() {
    if (running) return;
    running = true;
    lastFrameTime = null;
    frameHandle = deps.requestFrame(frame);
  }

  function stop() {
    running = false;
    if (frameHandle !== null) deps.cancelFrame(frameHandle);
    frameHandle = null;
    clearCanvas();
  }

  // A new non-empty template drops every tile and particle and starts the animation; an
  // empty one stops it and clears the canvas; the same template again changes nothing.
  function setTemplate(urlTemplate) {
    if (urlTemplate) {
      const next = String(urlTemplate);
      if (next !== template) {
        template = next;
        generation += 1;
        tileCache = new Map();
        fetching = new Set();
        activeZoom = 0;
        activeN = 1;
        activeTiles = [null];
        loadedArea = null;
        loading = false;
        loaded = false;
        particles = [];
      }
      start();
    } else {
      template = null;
      stop();
    }
  }

  return {
    setTemplate,
    loadTiles,
    needsReload,
    getVelocity,
    stepParticles,
    draw,
    frame,
    lastVelocity,
    get running() { return running; },
    get loaded() { return loaded; },
    get loading() { return loading; },
    get particles() { return particles; },
    get cachedTileKeys() { return Array.from(tileCache.keys()); },
    get activeZoom() { return activeZoom; },
  };
}

if (typeof module === 'object' && module && module.exports) module.exports = { createCurrentsAnimation };
