'use strict';
// The demo boat and fleet: an NMEA 0183 feed as a boat's instrument network would give it, on a
// loopback TCP port of the demo server.
//
// Own ship runs a circuit off the coast of south-east Florida at about 8 knots and reports RMC,
// GGA and VTG (talker GP) and HDT (talker HE) once a second. Around it 22 synthetic vessels send
// AIS messages (talker AI, formatter VDM): class A position reports (type 1) and static and voyage
// data (type 5, two sentences), class B position reports (type 18) and static data (type 24, parts
// A and B). Among them fishing boats at work, cargo ships and tankers on passage, pleasure craft,
// one vessel at anchor and one that goes silent after its first 90 seconds.
//
// Everything is a pure function of the feed's time in seconds (fleetLines), so tests can run the
// feed through the application's own decoders without waiting; the TCP server (startFleetFeed)
// only sends those lines once a second to every connected client.
const net = require('node:net');

const EARTH_RADIUS_M = 6378137;
const KNOT_MS = 1852 / 3600;

// Own ship's circuit: waypoints (latitude, longitude) off Miami, run in order and again.
const OWN_ROUTE = [
  [25.62, -79.98],
  [25.9, -79.98],
  [25.98, -79.86],
  [25.7, -79.84],
];
const OWN_SPEED_KN = 8;
const OWN_MMSI = 338000001;

// The box the fleet keeps to (a vessel leaving it turns back in).
const FLEET_BOX = { south: 25.5, north: 26.1, west: -80.08, east: -79.7 };

// kind: class A ("A") or B ("B"); type: AIS ship type; status: navigational status (class A).
const FLEET = [
  { mmsi: 367100001, name: 'SEA HUNTER', call: 'WDA1001', kind: 'A', type: 30, status: 7, speed: 3.5, course: 40, lat: 25.74, lon: -79.95, length: 24, beam: 7, draught: 2.8, dest: 'MIAMI', zigzag: true },
  { mmsi: 367100002, name: 'LADY GRACE', call: 'WDA1002', kind: 'A', type: 30, status: 7, speed: 4.2, course: 200, lat: 25.82, lon: -79.9, length: 19, beam: 6, draught: 2.2, dest: 'FORT LAUDERDALE', zigzag: true },
  { mmsi: 367100003, name: 'BLUE MARLIN II', call: 'WDA1003', kind: 'A', type: 30, status: 7, speed: 2.8, course: 320, lat: 25.66, lon: -79.9, length: 16, beam: 5, draught: 1.9, dest: 'KEY BISCAYNE', zigzag: true },
  { mmsi: 367100004, name: 'OCEAN PRIDE', call: 'WDA1004', kind: 'A', type: 30, status: 7, speed: 3.9, course: 95, lat: 25.93, lon: -79.93, length: 22, beam: 7, draught: 2.5, dest: 'MIAMI', zigzag: true },
  { mmsi: 538001005, name: 'NORDIC STAR', call: 'V7AB5', kind: 'A', type: 70, status: 0, speed: 13.5, course: 355, lat: 25.55, lon: -79.78, length: 182, beam: 28, draught: 9.6, dest: 'SAVANNAH', imo: 9321483 },
  { mmsi: 636001006, name: 'ATLANTIC TRADER', call: 'D5XY6', kind: 'A', type: 71, status: 0, speed: 14.2, course: 175, lat: 26.05, lon: -79.75, length: 225, beam: 32, draught: 11.2, dest: 'PORT EVERGLADES', imo: 9456712 },
  { mmsi: 477001007, name: 'PACIFIC HARMONY', call: 'VRCD7', kind: 'A', type: 70, status: 0, speed: 12.1, course: 10, lat: 25.6, lon: -79.72, length: 199, beam: 30, draught: 10.4, dest: 'CHARLESTON', imo: 9512345 },
  { mmsi: 311001008, name: 'GULF SPIRIT', call: 'C6FG8', kind: 'A', type: 80, status: 0, speed: 11.4, course: 190, lat: 26.0, lon: -79.8, length: 183, beam: 32, draught: 10.8, dest: 'HOUSTON', imo: 9398211 },
  { mmsi: 309001009, name: 'CARIBBEAN DREAM', call: 'C6HJ9', kind: 'A', type: 60, status: 0, speed: 17.5, course: 120, lat: 25.77, lon: -80.02, length: 294, beam: 36, draught: 8.2, dest: 'NASSAU', imo: 9611222 },
  { mmsi: 366001010, name: 'MISS MIAMI', call: 'WDC1010', kind: 'A', type: 52, status: 0, speed: 7.5, course: 80, lat: 25.76, lon: -80.05, length: 32, beam: 10, draught: 4.1, dest: 'MIAMI' },
  { mmsi: 366001011, name: 'HARBOR QUEEN', call: 'WDC1011', kind: 'A', type: 70, status: 1, speed: 0, course: 0, lat: 25.71, lon: -80.03, length: 142, beam: 22, draught: 7.9, dest: 'MIAMI', imo: 9201555, anchored: true },
  { mmsi: 366001012, name: 'SILENT RUNNER', call: 'WDC1012', kind: 'A', type: 30, status: 7, speed: 5.5, course: 250, lat: 25.85, lon: -79.95, length: 21, beam: 6, draught: 2.4, dest: 'BIMINI', silentAfter: 90 },
  { mmsi: 338001013, name: 'REEL TIME', call: 'WDE1013', kind: 'B', type: 37, speed: 18, course: 60, lat: 25.69, lon: -79.98 },
  { mmsi: 338001014, name: 'KNOT WORKING', call: 'WDE1014', kind: 'B', type: 37, speed: 6.5, course: 150, lat: 25.88, lon: -79.88 },
  { mmsi: 338001015, name: 'SALTY DOG', call: 'WDE1015', kind: 'B', type: 37, speed: 22, course: 10, lat: 25.64, lon: -80.0 },
  { mmsi: 338001016, name: 'SEA BREEZE', call: 'WDE1016', kind: 'B', type: 36, speed: 5.8, course: 30, lat: 25.79, lon: -79.87 },
  { mmsi: 338001017, name: 'WIND DANCER', call: 'WDE1017', kind: 'B', type: 36, speed: 6.4, course: 215, lat: 25.95, lon: -79.82 },
  { mmsi: 338001018, name: 'LUCKY STRIKE', call: 'WDE1018', kind: 'B', type: 30, speed: 3.1, course: 280, lat: 25.72, lon: -79.86, zigzag: true },
  { mmsi: 338001019, name: 'AQUA VITAE', call: 'WDE1019', kind: 'B', type: 37, speed: 15, course: 300, lat: 25.58, lon: -79.9 },
  { mmsi: 338001020, name: 'PELICAN', call: 'WDE1020', kind: 'B', type: 37, speed: 9.5, course: 120, lat: 25.9, lon: -80.03 },
  { mmsi: 338001021, name: 'DIVE BUDDY', call: 'WDE1021', kind: 'B', type: 37, speed: 4.2, course: 20, lat: 25.67, lon: -79.95 },
  { mmsi: 338001022, name: 'TUNA TAMER', call: 'WDE1022', kind: 'B', type: 30, speed: 3.6, course: 170, lat: 25.98, lon: -79.9, zigzag: true },
];

// ---- geometry ----

function toRad(d) {
  return (d * Math.PI) / 180;
}

function toDeg(r) {
  return (r * 180) / Math.PI;
}

function distanceM(a, b) {
  const dLat = toRad(b[0] - a[0]);
  const dLon = toRad(b[1] - a[1]);
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(toRad(a[0])) * Math.cos(toRad(b[0])) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_RADIUS_M * Math.asin(Math.min(1, Math.sqrt(h)));
}

function bearingDeg(a, b) {
  const y = Math.sin(toRad(b[1] - a[1])) * Math.cos(toRad(b[0]));
  const x = Math.cos(toRad(a[0])) * Math.sin(toRad(b[0])) - Math.sin(toRad(a[0])) * Math.cos(toRad(b[0])) * Math.cos(toRad(b[1] - a[1]));
  return (toDeg(Math.atan2(y, x)) + 360) % 360;
}

// Moves `meters` along `course` degrees on a local flat earth (fine over a few kilometres).
function offset(point, course, meters) {
  const north = Math.cos(toRad(course)) * meters;
  const east = Math.sin(toRad(course)) * meters;
  return [point[0] + toDeg(north / EARTH_RADIUS_M), point[1] + toDeg(east / (EARTH_RADIUS_M * Math.cos(toRad(point[0]))))];
}

// Own ship at `t` seconds: position, course over ground, heading and speed (knots).
function ownShipAt(t) {
  const legs = OWN_ROUTE.map((from, i) => {
    const to = OWN_ROUTE[(i + 1) % OWN_ROUTE.length];
    return { from, to, length: distanceM(from, to), course: bearingDeg(from, to) };
  });
  const circuit = legs.reduce((sum, leg) => sum + leg.length, 0);
  // Speed varies a little with the sea: 7.6 to 8.4 kn.
  const speed = OWN_SPEED_KN + 0.4 * Math.sin(t / 47);
  let along = ((OWN_SPEED_KN * KNOT_MS * t) % circuit + circuit) % circuit;
  for (const leg of legs) {
    if (along <= leg.length) {
      const position = offset(leg.from, leg.course, along);
      // The bow swings a few degrees about the track.
      const heading = (leg.course + 3 * Math.sin(t / 9) + 360) % 360;
      return { lat: position[0], lon: position[1], cog: leg.course, heading, speed };
    }
    along -= leg.length;
  }
  return { lat: OWN_ROUTE[0][0], lon: OWN_ROUTE[0][1], cog: legs[0].course, heading: legs[0].course, speed };
}

// A fleet vessel at `t` seconds, stepped from its start in 10-second steps (then the remainder):
// straight on, fishing boats change course every few minutes, and a vessel leaving the box turns
// back into it.
function vesselAt(vessel, t) {
  let lat = vessel.lat;
  let lon = vessel.lon;
  let course = vessel.course;
  let rot = 0;
  if (vessel.anchored) return { lat, lon, cog: 0, heading: (vessel.mmsi % 360), speed: 0, rot: 0 };
  const step = 10;
  for (let at = 0; at < t; at += step) {
    const dt = Math.min(step, t - at);
    if (vessel.zigzag && Math.floor((at + dt) / 180) !== Math.floor(at / 180)) course = (course + 140 + (vessel.mmsi % 40)) % 360;
    const next = offset([lat, lon], course, vessel.speed * KNOT_MS * dt);
    lat = next[0];
    lon = next[1];
    const box = FLEET_BOX;
    if (lat > box.north || lat < box.south || lon > box.east || lon < box.west) {
      const centre = [(box.north + box.south) / 2, (box.east + box.west) / 2];
      course = (bearingDeg([lat, lon], centre) + (vessel.mmsi % 30) - 15 + 360) % 360;
      rot = 8;
    } else {
      rot = vessel.zigzag ? 2.5 * Math.sin(at / 60) : 0;
    }
  }
  const heading = (course + 2 * Math.sin(t / 13 + vessel.mmsi)) % 360;
  return { lat, lon, cog: course, heading: (heading + 360) % 360, speed: vessel.speed, rot };
}

// ---- NMEA framing ----

function checksum(body) {
  let sum = 0;
  for (let i = 0; i < body.length; i++) sum ^= body.charCodeAt(i);
  return sum.toString(16).toUpperCase().padStart(2, '0');
}

function sentence(start, body) {
  return start + body + '*' + checksum(body);
}

function pad(value, width, decimals) {
  const text = decimals === undefined ? String(value) : value.toFixed(decimals);
  return text.padStart(width, '0');
}

function nmeaLatitude(lat) {
  const a = Math.abs(lat);
  const deg = Math.floor(a);
  return [pad(deg, 2) + pad((a - deg) * 60, 7, 4), lat >= 0 ? 'N' : 'S'];
}

function nmeaLongitude(lon) {
  const a = Math.abs(lon);
  const deg = Math.floor(a);
  return [pad(deg, 3) + pad((a - deg) * 60, 7, 4), lon >= 0 ? 'E' : 'W'];
}

function utcFields(date) {
  const time = pad(date.getUTCHours(), 2) + pad(date.getUTCMinutes(), 2) + pad(date.getUTCSeconds(), 2) + '.00';
  const day = pad(date.getUTCDate(), 2) + pad(date.getUTCMonth() + 1, 2) + pad(date.getUTCFullYear() % 100, 2);
  return { time, day };
}

// Own ship's four sentences at `t` seconds after `epochMs`.
function ownShipSentences(t, epochMs) {
  const own = ownShipAt(t);
  const { time, day } = utcFields(new Date(epochMs + t * 1000));
  const [lat, ns] = nmeaLatitude(own.lat);
  const [lon, ew] = nmeaLongitude(own.lon);
  const sog = own.speed.toFixed(1);
  const cog = own.cog.toFixed(1);
  return [
    sentence('$', `GPRMC,${time},A,${lat},${ns},${lon},${ew},${sog},${cog},${day},,,A`),
    sentence('$', `GPGGA,${time},${lat},${ns},${lon},${ew},1,10,0.9,2.0,M,-30.0,M,,`),
    sentence('$', `GPVTG,${cog},T,,M,${sog},N,${(own.speed * 1.852).toFixed(1)},K,A`),
    sentence('$', `HEHDT,${own.heading.toFixed(1)},T`),
  ];
}

// ---- AIS payloads ----

class Bits {
  constructor() {
    this.bits = '';
  }
  uint(value, width) {
    const v = Math.round(value);
    if (v < 0 || v >= 2 ** width) throw new Error('AIS field out of range: ' + value + ' in ' + width + ' bits');
    this.bits += v.toString(2).padStart(width, '0');
    return this;
  }
  int(value, width) {
    let v = Math.round(value);
    if (v < -(2 ** (width - 1)) || v >= 2 ** (width - 1)) throw new Error('AIS field out of range: ' + value);
    if (v < 0) v += 2 ** width;
    return this.uint(v, width);
  }
  text(value, chars) {
    const upper = (value || '').toUpperCase().padEnd(chars, '@').slice(0, chars);
    for (const c of upper) {
      const code = c.charCodeAt(0);
      const sixBit = code >= 64 && code < 96 ? code - 64 : code >= 32 && code < 64 ? code : 0;
      this.uint(sixBit, 6);
    }
    return this;
  }
}

// Six-bit armouring: the payload characters and the number of fill bits.
function armour(bits) {
  const fill = (6 - (bits.length % 6)) % 6;
  const padded = bits + '0'.repeat(fill);
  let payload = '';
  for (let i = 0; i < padded.length; i += 6) {
    let v = parseInt(padded.slice(i, i + 6), 2) + 48;
    if (v > 87) v += 8;
    payload += String.fromCharCode(v);
  }
  return { payload, fill };
}

// One message as "!AIVDM" sentences of at most 60 payload characters each.
function vdm(bits, channel, sequence) {
  const { payload, fill } = armour(bits);
  const parts = [];
  for (let i = 0; i < payload.length; i += 60) parts.push(payload.slice(i, i + 60));
  return parts.map((part, i) => {
    const last = i === parts.length - 1;
    const id = parts.length > 1 ? String(sequence % 10) : '';
    return sentence('!', `AIVDM,${parts.length},${i + 1},${id},${channel},${part},${last ? fill : 0}`);
  });
}

function lonUnits(lon) {
  return Math.round(lon * 600000);
}

function latUnits(lat) {
  return Math.round(lat * 600000);
}

function rotField(rot) {
  if (!rot) return 0;
  const v = Math.min(126, Math.round(4.733 * Math.sqrt(Math.abs(rot))));
  return rot < 0 ? -v : v;
}

function classAPosition(vessel, state, second) {
  return new Bits()
    .uint(1, 6).uint(0, 2).uint(vessel.mmsi, 30).uint(vessel.status, 4).int(rotField(state.rot), 8)
    .uint(Math.min(1022, state.speed * 10), 10).uint(1, 1).int(lonUnits(state.lon), 28).int(latUnits(state.lat), 27)
    .uint(Math.round(state.cog * 10) % 3600, 12).uint(Math.round(state.heading) % 360, 9).uint(second % 60, 6)
    .uint(0, 2).uint(0, 3).uint(0, 1).uint(0, 19).bits;
}

function classBPosition(vessel, state, second) {
  return new Bits()
    .uint(18, 6).uint(0, 2).uint(vessel.mmsi, 30).uint(0, 8).uint(Math.min(1022, state.speed * 10), 10).uint(1, 1)
    .int(lonUnits(state.lon), 28).int(latUnits(state.lat), 27).uint(Math.round(state.cog * 10) % 3600, 12)
    .uint(Math.round(state.heading) % 360, 9).uint(second % 60, 6).uint(0, 2).uint(1, 1).uint(0, 1).uint(1, 1)
    .uint(1, 1).uint(1, 1).uint(0, 1).uint(0, 1).uint(0, 20).bits;
}

// Dimensions to bow, stern, port and starboard from length and beam (antenna a third aft).
function dimensions(vessel) {
  const length = vessel.length || 10;
  const beam = vessel.beam || 3;
  const bow = Math.round(length * 0.66);
  const port = Math.round(beam / 2);
  return { bow: Math.min(511, bow), stern: Math.min(511, length - bow), port: Math.min(63, port), starboard: Math.min(63, beam - port) };
}

function staticAndVoyage(vessel, epochMs) {
  const d = dimensions(vessel);
  // Due two days after the feed started, at 14:30 UTC.
  const eta = new Date(epochMs + 2 * 86400000);
  return new Bits()
    .uint(5, 6).uint(0, 2).uint(vessel.mmsi, 30).uint(0, 2).uint(vessel.imo || 0, 30).text(vessel.call, 7)
    .text(vessel.name, 20).uint(vessel.type, 8).uint(d.bow, 9).uint(d.stern, 9).uint(d.port, 6).uint(d.starboard, 6)
    .uint(1, 4).uint(eta.getUTCMonth() + 1, 4).uint(eta.getUTCDate(), 5).uint(14, 5).uint(30, 6)
    .uint(Math.round((vessel.draught || 0) * 10), 8).text(vessel.dest, 20).uint(0, 1).uint(0, 1).bits;
}

function staticPartA(vessel) {
  return new Bits().uint(24, 6).uint(0, 2).uint(vessel.mmsi, 30).uint(0, 2).text(vessel.name, 20).uint(0, 8).bits;
}

function staticPartB(vessel) {
  const d = dimensions(vessel);
  return new Bits()
    .uint(24, 6).uint(0, 2).uint(vessel.mmsi, 30).uint(1, 2).uint(vessel.type, 8).text('KLV', 3).uint(0, 4)
    .uint(0, 20).text(vessel.call, 7).uint(d.bow, 9).uint(d.stern, 9).uint(d.port, 6).uint(d.starboard, 6)
    .uint(0, 6).bits;
}

// ---- the feed ----

function transmits(vessel, t) {
  return vessel.silentAfter === undefined || t < vessel.silentAfter;
}

// The AIS sentences of the whole fleet at `t` seconds: position reports every 5 s (class A) or
// 10 s (class B), staggered by vessel; static reports every 30 s. `everything` sends every
// vessel's static and position reports at once (a client that just connected).
function fleetSentences(t, epochMs, everything) {
  const lines = [];
  FLEET.forEach((vessel, index) => {
    if (!transmits(vessel, t)) return;
    const channel = index % 2 ? 'B' : 'A';
    const state = vesselAt(vessel, t);
    const interval = vessel.kind === 'A' ? (vessel.anchored ? 10 : 5) : 10;
    const second = new Date(epochMs + t * 1000).getUTCSeconds();
    if (everything || (t + index) % 30 === 0) {
      if (vessel.kind === 'A') lines.push(...vdm(staticAndVoyage(vessel, epochMs), channel, t + index));
      else lines.push(...vdm(staticPartA(vessel), channel, 0), ...vdm(staticPartB(vessel), channel, 0));
    }
    if (everything || (t + index) % interval === 0) {
      const bits = vessel.kind === 'A' ? classAPosition(vessel, state, second) : classBPosition(vessel, state, second);
      lines.push(...vdm(bits, channel, 0));
    }
  });
  return lines;
}

// Everything the feed sends at second `t` (whole seconds from its start at `epochMs`).
function fleetLines(t, epochMs, everything = false) {
  return ownShipSentences(t, epochMs).concat(fleetSentences(t, epochMs, everything));
}

// The TCP server: every connected client gets a full picture at once, then each second's lines.
// `tickMs` is the length of one feed second in real time (1000; tests may run faster).
// hold(true) stills the boat and fleet: each second still brings its lines, with the time moving
// on, but every vessel stays where it was (a harbour at night); hold(false) lets them move on.
function startFleetFeed({ port = 0, tickMs = 1000, epochMs = Date.now() } = {}, onListening) {
  const clients = new Set();
  let t = 0;
  let heldAt = null;
  // The lines of the current second: while held, those of the held second with the clock moved on.
  function linesNow(everything) {
    if (heldAt === null) return fleetLines(t, epochMs, everything);
    return fleetLines(heldAt, epochMs + (t - heldAt) * 1000, everything);
  }
  const server = net.createServer((socket) => {
    clients.add(socket);
    socket.setNoDelay(true);
    socket.on('error', () => clients.delete(socket));
    socket.on('close', () => clients.delete(socket));
    socket.write(linesNow(true).join('\r\n') + '\r\n');
  });
  const timer = setInterval(() => {
    t += 1;
    const text = linesNow(false).join('\r\n') + '\r\n';
    for (const socket of clients) socket.write(text);
  }, tickMs);
  server.on('close', () => clearInterval(timer));
  server.listen(port, '127.0.0.1', () => onListening && onListening(server.address().port));
  return {
    server,
    hold(held) {
      if (held && heldAt === null) heldAt = t;
      else if (!held && heldAt !== null) {
        // Moving on from where they stood: the feed's own seconds skip the held ones.
        epochMs += (t - heldAt) * 1000;
        t = heldAt;
        heldAt = null;
      }
    },
    held() {
      return heldAt !== null;
    },
    close() {
      clearInterval(timer);
      for (const socket of clients) socket.destroy();
      server.close();
    },
  };
}

// The deployment's instrument source for the feed on `port`, as the stored JSON format has it.
function demoInstrumentSource(port) {
  return {
    id: 'src_demo_boat',
    name: 'Demo boat',
    transport: 'tcp',
    enabled: true,
    host: '127.0.0.1',
    port,
    serialPort: '',
    baudRate: 38400,
    provides: ['position', 'heading', 'speed', 'ais'],
  };
}

module.exports = {
  FLEET,
  OWN_MMSI,
  fleetLines,
  ownShipAt,
  vesselAt,
  startFleetFeed,
  demoInstrumentSource,
  armour,
  checksum,
};
