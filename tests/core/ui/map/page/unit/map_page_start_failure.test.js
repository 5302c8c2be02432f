'use strict';
// A map that cannot start says why on the channel, so that the application can show it over the
// dark page instead of leaving it black.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('../support/page_harness.js');

const CASES = [
  { name: 'the library script never loaded (its host unreachable)', options: { library: false }, reason: 'library' },
  {
    name: 'the web view refuses WebGL',
    options: { webGlRenderer: undefined, mapError: 'Failed to initialize WebGL.' },
    reason: 'webgl',
  },
  {
    name: 'the library refuses the map for another reason',
    options: { webGlRenderer: 'Mesa Intel(R) UHD Graphics 620', mapError: 'Invalid style' },
    reason: 'map',
    detail: 'Invalid style',
  },
];

for (const { name, options, reason, detail } of CASES) {
  test(`${name}: "mapFailed" with the reason "${reason}" for this page's proxy`, () => {
    const page = loadPage(options);
    const failed = page.posted.filter((message) => message.type === 'mapFailed');
    assert.equal(failed.length, 1);
    assert.equal(failed[0].reason, reason);
    assert.equal(failed[0].proxy, page.boot.proxy);
    if (detail) assert.equal(failed[0].detail, detail);
    assert.equal(page.posted.some((message) => message.type === 'styleLoaded'), false);
    assert.equal(page.window.map, null);
  });
}

test('a map that starts reports no failure', () => {
  const page = loadPage({ webGlRenderer: 'Mesa Intel(R) UHD Graphics 620' });
  assert.deepEqual(page.posted.filter((message) => message.type === 'mapFailed'), []);
});
