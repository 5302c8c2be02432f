'use strict';
// The three marine-forecast services of the demo environment, answering synthetic forecasts for
// any point in the shapes Kelvara reads:
//   <base>/forecast/MapClick.php?lat=..&lon=..&FcstType=json   the point forecast (JSON); its
//       area is left blank, so the zone lookup names it; south of the equator it answers 404,
//       so the zone's offshore text forecast is used there;
//   <base>/mapservices/static/rest/services/nws_reference_maps/nws_reference_map/MapServer/6/query
//       ?geometry=<lon>,<lat>...   the forecast zone that contains the point;
//   <base>/text/data/forecasts/marine/offshore/<aa>/<zone>.txt   the zone's offshore forecast.
// The forecast for a place is the same on every call (derived from its position), and it changes
// from one 0.5° cell to the next.

const PREFIX = '/weather';
const PATHS = {
  point: PREFIX + '/forecast/MapClick.php',
  zone: PREFIX + '/mapservices/static/rest/services/nws_reference_maps/nws_reference_map/MapServer/6/query',
  textPrefix: PREFIX + '/text/data/forecasts/marine/offshore/',
};
const PERIODS = ['Tonight', 'Monday', 'Monday Night', 'Tuesday', 'Tuesday Night', 'Wednesday'];
const DIRECTIONS = ['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW'];
const WEATHER = ['', ' Scattered showers.', ' Patchy fog early.', ' Isolated tstms.', ''];

// The deployment file's [weather] lines for a server at `origin`.
function weatherIni(origin) {
  return [
    '[weather]',
    'pointForecastBaseUrl=' + origin + PREFIX + '/forecast',
    'zoneLookupBaseUrl=' + origin + PREFIX + '/mapservices',
    'offshoreTextBaseUrl=' + origin + PREFIX + '/text',
  ];
}

// A small number from 0 to n - 1 for a cell and a salt, the same on every call.
function pick(cell, salt, n) {
  let h = 2166136261;
  const text = cell + '/' + salt;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h % n;
}

function cellOf(lat, lon) {
  return Math.floor(lat * 2) + ':' + Math.floor(lon * 2);
}

function zoneOf(lat, lon) {
  const cell = cellOf(lat, lon);
  const id = (lat >= 0 ? 'AMZ' : 'ANZ') + String(100 + pick(cell, 'zone', 900));
  const hemisphere = (lat >= 0 ? 'N' : 'S') + (lon >= 0 ? 'E' : 'W');
  const name = 'Demo offshore waters ' + Math.abs(Math.floor(lat)) + '°' + hemisphere[0] + ' ' +
    Math.abs(Math.floor(lon)) + '°' + hemisphere[1];
  return { id, name, cell };
}

function periodText(cell, i) {
  const dir = DIRECTIONS[pick(cell, 'dir' + i, 8)];
  const wind = 5 + 5 * pick(cell, 'wind' + i, 4);
  const seas = 2 + pick(cell, 'seas' + i, 5);
  return dir + ' winds ' + wind + ' to ' + (wind + 5) + ' kt. Seas ' + seas + ' to ' + (seas + 2) + ' ft.' +
    WEATHER[pick(cell, 'wx' + i, WEATHER.length)];
}

function json(body) {
  return { status: 200, type: 'application/json', body: Buffer.from(JSON.stringify(body)) };
}

function number(text) {
  const value = Number(text);
  return text !== null && text !== '' && Number.isFinite(value) ? value : null;
}

// The answer for a request, or null when the path is none of the weather services'.
function weatherAnswer(pathname, searchParams) {
  if (pathname === PATHS.point) {
    const lat = number(searchParams.get('lat'));
    const lon = number(searchParams.get('lon'));
    if (lat === null || lon === null || Math.abs(lat) > 90 || Math.abs(lon) > 180) return { status: 400, type: 'text/plain', body: Buffer.from('bad point') };
    if (lat < 0) return { status: 404, type: 'text/plain', body: Buffer.from('no point forecast here') };
    const cell = cellOf(lat, lon);
    return json({
      location: { areaDescription: ' ', county: 'marine', latitude: String(lat), longitude: String(lon) },
      time: { startPeriodName: PERIODS },
      data: { text: PERIODS.map((_, i) => periodText(cell, i)) },
    });
  }
  if (pathname === PATHS.zone) {
    const [lon, lat] = String(searchParams.get('geometry') || '').split(',').map(number);
    if (lat === null || lon === null || lat === undefined || lon === undefined) return json({ features: [] });
    const zone = zoneOf(lat, lon);
    return json({ features: [{ attributes: { id: zone.id, name: zone.name } }] });
  }
  if (pathname.startsWith(PATHS.textPrefix)) {
    const match = /^([a-z]{2})\/([a-z]{2}z)(\d{3})\.txt$/.exec(pathname.slice(PATHS.textPrefix.length));
    if (!match || match[1] !== match[2].slice(0, 2)) return { status: 404, type: 'text/plain', body: Buffer.from('no such zone') };
    const cell = match[2] + match[3];
    const lines = [
      'FZNT25 KNHC 010900',
      'OFFSHORE WATERS FORECAST ' + match[2].toUpperCase() + match[3],
    ];
    PERIODS.forEach((period, i) => lines.push('.' + period.toUpperCase() + '...' + periodText(cell, i)));
    lines.push('$$');
    return { status: 200, type: 'text/plain', body: Buffer.from(lines.join('\n') + '\n') };
  }
  return null;
}

module.exports = { weatherAnswer, weatherIni, zoneOf, PATHS };
