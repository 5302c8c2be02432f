'use strict';
// The demo's marine-forecast services: each of the three answers in the shape Kelvara reads,
// for any point, the same on every call.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');

const repoRoot = path.resolve(__dirname, '../../..');
const { weatherAnswer, weatherIni, zoneOf, PATHS } = require(path.join(repoRoot, 'tools/demo/demo_weather.js'));
const { deploymentIni } = require(path.join(repoRoot, 'tools/demo/demo_server.js'));

function ask(path) {
  const url = new URL(path, 'http://127.0.0.1');
  return weatherAnswer(url.pathname, url.searchParams);
}

test('the point forecast has equal lists of period names and texts and a blank area', () => {
  const answer = ask(PATHS.point + '?lat=25.5&lon=-80.25&unit=0&lg=english&FcstType=json');
  assert.strictEqual(answer.status, 200);
  const forecast = JSON.parse(answer.body);
  assert.strictEqual(forecast.location.county, 'marine');
  assert.strictEqual(forecast.location.areaDescription.trim(), '');
  assert.ok(forecast.time.startPeriodName.length > 0);
  assert.strictEqual(forecast.time.startPeriodName.length, forecast.data.text.length);
  assert.match(forecast.data.text[0], /^(N|NE|E|SE|S|SW|W|NW) winds \d+ to \d+ kt\. Seas \d+ to \d+ ft\./);
  assert.deepStrictEqual(ask(PATHS.point + '?lat=25.5&lon=-80.25').body, answer.body);
});

test('south of the equator the point forecast is missing and the zone text answers', () => {
  assert.strictEqual(ask(PATHS.point + '?lat=-33.9&lon=151.3').status, 404);
  const zone = JSON.parse(ask(PATHS.zone + '?geometry=151.3,-33.9&geometryType=esriGeometryPoint').body);
  const { id, name } = zone.features[0].attributes;
  assert.deepStrictEqual({ id, name }, { id: zoneOf(-33.9, 151.3).id, name: zoneOf(-33.9, 151.3).name });
  const lower = id.toLowerCase();
  const text = ask(PATHS.textPrefix + lower.slice(0, 2) + '/' + lower + '.txt');
  assert.strictEqual(text.status, 200);
  const lines = String(text.body).split('\n');
  assert.match(lines[2], /^\.TONIGHT\.\.\.\S/);
  assert.ok(lines.includes('$$'));
});

test('bad points and unknown zones are refused, other paths are not the weather services', () => {
  assert.strictEqual(ask(PATHS.point + '?lat=abc&lon=1').status, 400);
  assert.strictEqual(ask(PATHS.point + '?lat=91&lon=1').status, 400);
  assert.strictEqual(ask(PATHS.textPrefix + 'xx/amz123.txt').status, 404);
  assert.strictEqual(ask(PATHS.textPrefix + 'am/amz12.txt').status, 404);
  assert.strictEqual(ask('/sst/20240101/data/1/0/0.png'), null);
});

test('the deployment file names the three services on the demo server', () => {
  const ini = deploymentIni('http://127.0.0.1:9');
  for (const line of weatherIni('http://127.0.0.1:9')) assert.ok(ini.split('\n').includes(line), line);
});
