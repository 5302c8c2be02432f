'use strict';
// The demo's sign-in, team backend and event channel over a real loopback server: a sign-in
// with the code printed to the log, a wrong code, both teams for any address, a shared point
// written and read back, the checks on the caller, a write announced to a subscriber of the
// team's channel (when the "ws" package is there), and the deployment file naming them.
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const path = require('node:path');

const repoRoot = path.resolve(__dirname, '../../..');
const { createTeamServices, loadWs, CLIENT_ID } = require(path.join(repoRoot, 'tools/demo/demo_team.js'));
const { deploymentIni } = require(path.join(repoRoot, 'tools/demo/demo_server.js'));
const nodeModules = process.env.KELVARA_NODE_MODULES || path.join(repoRoot, 'tools/node/node_modules');

async function startDemo() {
  const lines = [];
  const services = createTeamServices({ log: (line) => lines.push(line) });
  const server = http.createServer((req, res) => {
    if (!services.handle(req, res, new URL(req.url, 'http://x').pathname)) {
      res.writeHead(404);
      res.end();
    }
  });
  const realtime = services.attachRealtime(server, nodeModules);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, lines, realtime, origin: 'http://127.0.0.1:' + server.address().port };
}

async function idp(origin, operation, body) {
  const answer = await fetch(origin + '/idp/', {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-amz-json-1.1', 'X-Amz-Target': 'AWSCognitoIdentityProviderService.' + operation },
    body: JSON.stringify({ ClientId: CLIENT_ID, ...body }),
  });
  return { status: answer.status, body: await answer.json() };
}

async function signIn(demo, email) {
  assert.equal((await idp(demo.origin, 'SignUp', { Username: email, Password: 'x' })).status, 200);
  const started = await idp(demo.origin, 'InitiateAuth', {
    AuthFlow: 'USER_AUTH',
    AuthParameters: { USERNAME: email, PREFERRED_CHALLENGE: 'EMAIL_OTP' },
  });
  assert.equal(started.status, 200);
  const logged = demo.lines.map((line) => line.match(/^demo sign-in: code for (.+): (\d{6})$/)).filter(Boolean).pop();
  assert.ok(logged, 'the code is printed to the log');
  assert.equal(logged[1], email);
  const respond = (code) => idp(demo.origin, 'RespondToAuthChallenge', {
    ChallengeName: 'EMAIL_OTP',
    Session: started.body.Session,
    ChallengeResponses: { USERNAME: email, EMAIL_OTP_CODE: code },
  });
  const wrong = await respond(logged[2] === '000000' ? '111111' : '000000');
  assert.equal(wrong.status, 400);
  assert.equal(wrong.body.__type, 'CodeMismatchException');
  const right = await respond(logged[2]);
  assert.equal(right.status, 200);
  return right.body.AuthenticationResult;
}

test('a new address signs in with the logged code and belongs to two teams', async (t) => {
  const demo = await startDemo();
  t.after(() => demo.server.close());
  const tokens = await signIn(demo, 'new.user@example.com');
  assert.ok(tokens.RefreshToken);
  const refreshed = await idp(demo.origin, 'GetTokensFromRefreshToken', { RefreshToken: tokens.RefreshToken });
  assert.equal(refreshed.status, 200);

  const memberships = await (await fetch(demo.origin + '/team/me/memberships', { headers: { Authorization: tokens.IdToken } })).json();
  assert.deepEqual(memberships.memberships.map((m) => [m.org_id, m.plan, m.role, m.active]), [
    ['demo-crew', 'crew', 'owner', true],
    ['demo-research', 'research', 'member', true],
  ]);
  assert.equal(memberships.memberships[0].owner_email, 'new.user@example.com');
});

test('shared points are stored per team and only for members', async (t) => {
  const demo = await startDemo();
  t.after(() => demo.server.close());
  const { IdToken } = await signIn(demo, 'skipper@example.com');
  const put = await fetch(demo.origin + '/team/orgs/demo-crew/shared/annotations/p1', {
    method: 'PUT',
    headers: { Authorization: IdToken, 'X-Device-Id': 'device-a' },
    body: JSON.stringify({ title: 'Reef', lng: -80.1, lat: 25.7, updatedAt: '2026-01-01T00:00:00.000Z' }),
  });
  assert.equal(put.status, 200);
  const shared = await (await fetch(demo.origin + '/team/orgs/demo-crew/shared', { headers: { Authorization: IdToken } })).json();
  assert.deepEqual(shared.annotations.map((a) => [a.id, a.title, a.lng, a.lat, a.updated_at]), [
    ['p1', 'Reef', -80.1, 25.7, '2026-01-01T00:00:00.000Z'],
  ]);
  const cases = [
    ['no token', '/team/orgs/demo-crew/shared', {}, 401],
    ['another team', '/team/orgs/elsewhere/shared', { Authorization: IdToken }, 403],
    ['malformed body', '/team/orgs/demo-crew/shared/annotations/p2', { Authorization: IdToken }, 400, 'PUT', '{"title":1}'],
    ['deleting a missing point', '/team/orgs/demo-crew/shared/annotations/none', { Authorization: IdToken }, 404, 'DELETE'],
  ];
  for (const [name, url, headers, status, method = 'GET', body] of cases) {
    const answer = await fetch(demo.origin + url, { method, headers, body });
    assert.equal(answer.status, status, name);
  }
});

test('a write reaches the subscribers of the team channel', async (t) => {
  const demo = await startDemo();
  t.after(() => demo.server.close());
  if (!demo.realtime) {
    t.skip('npm package "ws" is not installed');
    return;
  }
  const { IdToken } = await signIn(demo, 'crew@example.com');
  const { WebSocket } = loadWs(nodeModules);
  const socket = new WebSocket(demo.origin.replace('http', 'ws') + '/event/realtime', ['aws-appsync-event-ws', 'header-x']);
  const messages = [];
  const next = (type) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no ' + type)), 5000);
    const look = () => {
      const found = messages.find((m) => m.type === type);
      if (found) {
        clearTimeout(timer);
        resolve(found);
      } else {
        setTimeout(look, 10);
      }
    };
    look();
  });
  socket.on('message', (data) => messages.push(JSON.parse(String(data))));
  await new Promise((resolve) => socket.on('open', resolve));
  t.after(() => socket.close());
  socket.send(JSON.stringify({ type: 'connection_init' }));
  await next('connection_ack');
  socket.send(JSON.stringify({ type: 'subscribe', id: 'teams-demo-crew', channel: '/teams/demo-crew', authorization: { Authorization: IdToken } }));
  await next('subscribe_success');
  assert.ok(demo.lines.includes('demo team events: subscribed to /teams/demo-crew'));
  await fetch(demo.origin + '/team/orgs/demo-crew/shared/annotations/p1', {
    method: 'PUT',
    headers: { Authorization: IdToken, 'X-Device-Id': 'device-b' },
    body: JSON.stringify({ title: 'Reef', lng: 1, lat: 2, updatedAt: '2026-01-01T00:00:00.000Z' }),
  });
  const data = await next('data');
  assert.equal(data.id, 'teams-demo-crew');
  assert.equal(JSON.parse(data.event[0]).deviceId, 'device-b');
});

test('the deployment file names the sign-in and the team services', () => {
  const ini = deploymentIni('http://127.0.0.1:4321');
  for (const line of [
    'endpoint=http://127.0.0.1:4321/idp/',
    'clientId=' + CLIENT_ID,
    'backendBaseUrl=http://127.0.0.1:4321/team',
    'realtimeUrl=ws://127.0.0.1:4321/event/realtime',
  ]) {
    assert.ok(ini.split('\n').includes(line), line);
  }
  const without = deploymentIni('http://127.0.0.1:4321', 0, false);
  assert.ok(!without.includes('[identity]') && !without.includes('[team]'), '--no-team leaves them out');
});
