// Pure numeric helpers of the currents animation: half-float and PNG decoding of velocity
// tiles, the plausibility check, Web Mercator tile math and the zoom fade. No DOM and no
// map here, so node loads this file as it is.
function createCurrentsCodec() {
  const DEG = Math.PI / 180;
  const MAX_LATITUDE = 85.05;
  const VELOCITY_TILE_SIZE = 256;
  // Largest PNG the decoder accepts (pixels); velocity tiles are 256 × 256.
  const MAX_PIXELS = 4096 * 4096;

  // 2^(e − 15) for the normal exponents 0 … 30, computed once.
  const HALF_POWERS = new Float64Array(31);
  for (let e = 0; e < 31; e++) HALF_POWERS[e] = Math.pow(2, e - 15);
  const SUBNORMAL_STEP = 5.960464477539063e-8; // 2^−24

  // IEEE 754 half precision from its 16 bits; infinities and NaN read as 0.
  function decodeF16(bits) {
    const sign = bits & 0x8000 ? -1 : 1;
    const exponent = (bits >> 10) & 0x1f;
    const fraction = bits & 0x3ff;
    if (exponent === 0) return sign * fraction * SUBNORMAL_STEP;
    if (exponent === 31) return 0;
    return sign * (1 + fraction / 1024) * HALF_POWERS[exponent];
  }

  function readU32(bytes, at) {
    return ((bytes[at] << 24) >>> 0) + (bytes[at + 1] << 16) + (bytes[at + 2] << 8) + bytes[at + 3];
  }

  async function inflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  const CHANNELS_BY_COLOR_TYPE = { 0: 1, 2: 3, 4: 2, 6: 4 };

  // Undoes the per-row filters in place; false on an unknown filter type.
  function unfilter(raw, width, height, channels) {
    const stride = width * channels;
    for (let y = 0; y < height; y++) {
      const row = y * (stride + 1) + 1;
      const prev = row - (stride + 1);
      const filter = raw[row - 1];
      if (filter === 0) continue;
      if (filter === 1) {
        for (let i = channels; i < stride; i++) raw[row + i] = (raw[row + i] + raw[row + i - channels]) & 0xff;
      } else if (filter === 2) {
        if (y === 0) continue;
        for (let i = 0; i < stride; i++) raw[row + i] = (raw[row + i] + raw[prev + i]) & 0xff;
      } else if (filter === 3) {
        if (y === 0) {
          for (let i = channels; i < stride; i++) raw[row + i] = (raw[row + i] + (raw[row + i - channels] >> 1)) & 0xff;
        } else {
          for (let i = 0; i < channels; i++) raw[row + i] = (raw[row + i] + (raw[prev + i] >> 1)) & 0xff;
          for (let i = channels; i < stride; i++) {
            raw[row + i] = (raw[row + i] + ((raw[row + i - channels] + raw[prev + i]) >> 1)) & 0xff;
          }
        }
      } else if (filter === 4) {
        if (y === 0) {
          // Paeth with no row above predicts from the left.
          for (let i = channels; i < stride; i++) raw[row + i] = (raw[row + i] + raw[row + i - channels]) & 0xff;
        } else {
          for (let i = 0; i < channels; i++) raw[row + i] = (raw[row + i] + raw[prev + i]) & 0xff;
          for (let i = channels; i < stride; i++) {
            const a = raw[row + i - channels];
            const b = raw[prev + i];
            const c = raw[prev + i - channels];
            const p = a + b - c;
            const pa = p > a ? p - a : a - p;
            const pb = p > b ? p - b : b - p;
            const pc = p > c ? p - c : c - p;
            raw[row + i] = (raw[row + i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c)) & 0xff;
          }
        }
      } else {
        return false;
      }
    }
    return true;
  }

  // Decodes an 8-bit, non-interlaced PNG (grey, grey with alpha, RGB or RGBA) into RGBA
  // pixels. Anything else, or damaged data, gives null.
  async function decodePng(input) {
    const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
    if (bytes.length < 8 || bytes[0] !== 0x89 || bytes[1] !== 0x50) return null;
    let width = 0;
    let height = 0;
    let channels = 0;
    let sawHeader = false;
    const parts = [];
    let idatLength = 0;
    let at = 8;
    while (at + 8 <= bytes.length) {
      const length = readU32(bytes, at);
      const type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
      const dataStart = at + 8;
      if (dataStart + length > bytes.length) return null;
      if (type === 'IHDR') {
        if (length < 13) return null;
        width = readU32(bytes, dataStart);
        height = readU32(bytes, dataStart + 4);
        const bitDepth = bytes[dataStart + 8];
        const colorType = bytes[dataStart + 9];
        const interlace = bytes[dataStart + 12];
        channels = CHANNELS_BY_COLOR_TYPE[colorType] || 0;
        if (bitDepth !== 8 || channels === 0 || interlace !== 0) return null;
        if (width === 0 || height === 0 || width * height > MAX_PIXELS) return null;
        sawHeader = true;
      } else if (type === 'IDAT') {
        parts.push(bytes.subarray(dataStart, dataStart + length));
        idatLength += length;
      } else if (type === 'IEND') {
        break;
      }
      at = dataStart + length + 4;
    }
    if (!sawHeader || parts.length === 0) return null;
    const joined = new Uint8Array(idatLength);
    let offset = 0;
    for (const part of parts) {
      joined.set(part, offset);
      offset += part.length;
    }
    let raw;
    try {
      raw = await inflate(joined);
    } catch (e) {
      return null;
    }
    const stride = width * channels;
    if (raw.length < height * (stride + 1)) return null;
    if (!unfilter(raw, width, height, channels)) return null;
    const data = new Uint8Array(width * height * 4);
    for (let y = 0; y < height; y++) {
      const row = y * (stride + 1) + 1;
      if (channels === 4) {
        data.set(raw.subarray(row, row + stride), y * stride);
        continue;
      }
      for (let x = 0; x < width; x++) {
        const s = row + x * channels;
        const d = (y * width + x) * 4;
        if (channels === 4) {
          data[d] = raw[s]; data[d + 1] = raw[s + 1]; data[d + 2] = raw[s + 2]; data[d + 3] = raw[s + 3];
        } else if (channels === 3) {
          data[d] = raw[s]; data[d + 1] = raw[s + 1]; data[d + 2] = raw[s + 2]; data[d + 3] = 255;
        } else if (channels === 2) {
          data[d] = raw[s]; data[d + 1] = raw[s]; data[d + 2] = raw[s]; data[d + 3] = raw[s + 1];
        } else {
          data[d] = raw[s]; data[d + 1] = raw[s]; data[d + 2] = raw[s]; data[d + 3] = 255;
        }
      }
    }
    return { width, height, data };
  }

  // Eastward (u) and northward (v) velocity of one RGBA pixel at byte offset `i`, or null
  // when the pixel holds no data (all four bytes 0).
  function velocityAt(rgba, i, out) {
    const r = rgba[i];
    const g = rgba[i + 1];
    const b = rgba[i + 2];
    const a = rgba[i + 3];
    if ((r | g | b | a) === 0) return false;
    out.u = decodeF16((r << 8) | g);
    out.v = decodeF16((b << 8) | a);
    return true;
  }

  // Samples every 16th pixel both ways; a tile passes when it has no ocean sample or when at
  // most 2 % of its ocean samples exceed 10 m/s.
  function tileLooksLikeVelocity(rgba) {
    const sample = { u: 0, v: 0 };
    let ocean = 0;
    let implausible = 0;
    for (let y = 0; y < VELOCITY_TILE_SIZE; y += 16) {
      for (let x = 0; x < VELOCITY_TILE_SIZE; x += 16) {
        if (!velocityAt(rgba, (y * VELOCITY_TILE_SIZE + x) * 4, sample)) continue;
        ocean += 1;
        if (sample.u * sample.u + sample.v * sample.v > 100) implausible += 1;
      }
    }
    // implausible / ocean <= 2 %, in whole numbers.
    return ocean === 0 || implausible * 50 <= ocean;
  }

  function clamp(value, low, high) {
    return value < low ? low : value > high ? high : value;
  }

  // Web Mercator world position (0 … 1) of a latitude.
  function mercatorY(latitude) {
    return (1 - Math.log(Math.tan(Math.PI / 4 + (latitude * DEG) / 2)) / Math.PI) / 2;
  }

  function mercatorX(longitude) {
    return (longitude + 180) / 360;
  }

  // Tile column and row at n tiles per side (rows as in the tile scheme: north is 0).
  function tileColumn(longitude, n) {
    return Math.floor(mercatorX(longitude) * n);
  }

  function tileRow(latitude, n) {
    const phi = clamp(latitude, -MAX_LATITUDE, MAX_LATITUDE) * DEG;
    return Math.floor(((1 - Math.log(Math.tan(phi) + 1 / Math.cos(phi)) / Math.PI) / 2) * n);
  }

  function tileZoomFor(mapZoom, maxTileZoom) {
    return clamp(Math.floor(mapZoom), 0, maxTileZoom);
  }

  // Opacity of the whole animation at a map zoom and centre latitude: it fades in later
  // towards the poles, where the globe view reaches a given scale at lower zooms.
  function layerOpacity(zoom, centerLatitude, settings) {
    const absLat = Math.abs(centerLatitude);
    const boost = absLat > 30 ? Math.log2(1 / Math.cos(Math.min(absLat, 80) * DEG)) : 0;
    const fadeInStart = settings.globeFadeInStart + boost;
    const fadeInEnd = settings.globeFadeInEnd + boost;
    if (!(zoom > fadeInStart) || zoom >= settings.fadeOutEnd) return 0;
    let opacity = 1;
    if (zoom < fadeInEnd) opacity = (zoom - fadeInStart) / (fadeInEnd - fadeInStart);
    if (zoom > settings.fadeOutStart) {
      opacity = Math.min(opacity, (settings.fadeOutEnd - zoom) / (settings.fadeOutEnd - settings.fadeOutStart));
    }
    return opacity;
  }

  // Opacity of a particle from its age: fades in over 15 frames and out over its last 60.
  function ageOpacity(age, life) {
    if (age < 15) return age / 15;
    if (life - age < 60) return (life - age) / 60;
    return 1;
  }

  return {
    DEG,
    MAX_LATITUDE,
    VELOCITY_TILE_SIZE,
    decodeF16,
    decodePng,
    velocityAt,
    tileLooksLikeVelocity,
    clamp,
    mercatorX,
    mercatorY,
    tileColumn,
    tileRow,
    tileZoomFor,
    layerOpacity,
    ageOpacity,
  };
}

if (typeof module === 'object' && module && module.exports) module.exports = { createCurrentsCodec };
