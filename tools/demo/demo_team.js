'use strict';
// The demo's identity provider, team backend and team event channel, speaking the same
// protocols as the tests' in-process fakes (tests/support/fake_identity_provider,
// fake_team_backend, fake_events_server), so that a new user can sign in from the settings
// screen and share points between two windows started against the same demo.
//
// Identity provider, POST <origin>/idp/ with "X-Amz-Target: AWSCognitoIdentityProviderService.<op>":
//   SignUp, InitiateAuth (USER_AUTH with EMAIL_OTP), RespondToAuthChallenge, GetTokensFromRefreshToken.
//   Each InitiateAuth makes a fresh six-digit code and prints it to the demo's log in place of
//   an e-mail: "demo sign-in: code for <address>: <code>". Identity tokens are unsigned
//   three-part tokens ("sub" = a hash of the address, "email").
// Team backend, under <origin>/team (the caller is the token's "sub"; every address belongs to
// the same two teams, "demo-crew" as its owner and "demo-research" as a member):
//   GET    /me/memberships
//   GET    /orgs/<org>/shared
//   PUT    /orgs/<org>/shared/annotations|routes/<id>
//   DELETE /orgs/<org>/shared/annotations|routes/<id>
// Event channel, a websocket at <origin>/event/realtime (AppSync Events: subprotocol
// "aws-appsync-event-ws", connection_init -> connection_ack, subscribe -> subscribe_success);
// every write to a team's shared items sends {"type":"data","event":["{\"deviceId\":...}"]} to
// the subscribers of "/teams/<org>". It needs the npm package "ws"; without it the demo runs
// on and the windows pick up each other's changes at their next sync.
const crypto = require('node:crypto');
const path = require('node:path');

const CLIENT_ID = 'kelvarademoclientid0000000';
const REGION = 'demo-local-1';
const TARGET_PREFIX = 'AWSCognitoIdentityProviderService.';
const MAX_BODY = 1 << 20;
const MAX_USERS = 10000;
const MAX_SESSIONS = 1000;

function teamsFor(email) {
  return [
    { org_id: 'demo-crew', plan: 'crew', role: 'owner', active: true, owner_email: email },
    { org_id: 'demo-research', plan: 'research', role: 'member', active: true, owner_email: 'skipper@demo.invalid' },
  ];
}

function userIdFor(email) {
  return 'user-' + crypto.createHash('sha256').update(email, 'utf8').digest('hex').slice(0, 12);
}

function base64Url(buffer) {
  return Buffer.from(buffer).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function makeIdToken(claims) {
  return base64Url(JSON.stringify({ alg: 'none', typ: 'JWT' })) + '.' + base64Url(JSON.stringify(claims)) + '.' + base64Url('unsigned');
}

// The claims of an unsigned three-part token, or null.
function claimsOf(token) {
  const parts = String(token || '').split('.');
  if (parts.length !== 3) return null;
  try {
    const claims = JSON.parse(Buffer.from(parts[1].replace(/-/g, '+').replace(/_/g, '/'), 'base64').toString('utf8'));
    return claims && typeof claims === 'object' ? claims : null;
  } catch (e) {
    return null;
  }
}

function subjectOf(token) {
  const claims = claimsOf(token);
  return claims && typeof claims.sub === 'string' ? claims.sub : '';
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function sendJson(res, status, type, object) {
  const body = status === 204 ? Buffer.alloc(0) : Buffer.from(JSON.stringify(object));
  res.writeHead(status, { 'content-type': type, 'content-length': body.length, 'cache-control': 'no-store' });
  res.end(body);
}

// Bounded insertion: the oldest entries go first.
function remember(map, key, value, max) {
  if (map.size >= max) map.delete(map.keys().next().value);
  map.set(key, value);
}

// The "ws" package from the project's npm tree (or the module path), or null.
function loadWs(nodeModules) {
  for (const where of [path.join(nodeModules, 'ws'), 'ws']) {
    try {
      return require(where);
    } catch (e) {
      // Try the next place.
    }
  }
  return null;
}

function createTeamServices(options = {}) {
  const log = options.log || ((line) => console.log(line));
  const users = new Set();
  const sessions = new Map(); // session -> { email, code }
  const refreshTokens = new Map(); // token -> email
  const stores = new Map(); // org -> { annotations: Map, routes: Map }
  const subscribers = new Map(); // channel -> Set of { socket, id }
  let serial = 0;

  const idpError = (res, type, message) => sendJson(res, 400, 'application/x-amz-json-1.1', { __type: type, message });

  function tokens(email, withRefresh) {
    serial += 1;
    const result = {
      IdToken: makeIdToken({ sub: userIdFor(email), email, 'cognito:username': email, token_use: 'id', jti: 'id-' + serial }),
      AccessToken: 'access-' + serial,
      TokenType: 'Bearer',
      ExpiresIn: 3600,
    };
    if (withRefresh) {
      const refresh = 'refresh-' + crypto.randomBytes(16).toString('hex');
      remember(refreshTokens, refresh, email, MAX_USERS);
      result.RefreshToken = refresh;
    }
    return { AuthenticationResult: result };
  }

  function identity(req, res, raw) {
    const target = String(req.headers['x-amz-target'] || '');
    if (req.method !== 'POST' || !target.startsWith(TARGET_PREFIX)) return idpError(res, 'UnknownOperationException', '');
    let body;
    try {
      body = JSON.parse(raw.toString('utf8'));
    } catch (e) {
      return idpError(res, 'SerializationException', 'Body is not JSON');
    }
    if (!body || body.ClientId !== CLIENT_ID) return idpError(res, 'ResourceNotFoundException', 'User pool client does not exist.');
    const operation = target.slice(TARGET_PREFIX.length);
    const ok = (object) => sendJson(res, 200, 'application/x-amz-json-1.1', object);

    if (operation === 'SignUp') {
      const email = String(body.Username || '');
      if (!/^[^@\s]+@[^@\s]+$/.test(email)) return idpError(res, 'InvalidParameterException', 'Invalid email address format.');
      if (users.has(email)) return idpError(res, 'UsernameExistsException', 'User already exists');
      if (users.size >= MAX_USERS) return idpError(res, 'LimitExceededException', 'Too many users');
      users.add(email);
      return ok({ UserConfirmed: false, UserSub: userIdFor(email) });
    }
    if (operation === 'InitiateAuth') {
      const parameters = body.AuthParameters || {};
      const email = String(parameters.USERNAME || '');
      if (body.AuthFlow !== 'USER_AUTH' || parameters.PREFERRED_CHALLENGE !== 'EMAIL_OTP') return idpError(res, 'InvalidParameterException', 'Unsupported flow');
      if (!users.has(email)) return idpError(res, 'UserNotFoundException', 'User does not exist.');
      const session = 'session-' + crypto.randomBytes(16).toString('hex');
      const code = String(crypto.randomInt(0, 1000000)).padStart(6, '0');
      remember(sessions, session, { email, code }, MAX_SESSIONS);
      log('demo sign-in: code for ' + email + ': ' + code);
      return ok({ ChallengeName: 'EMAIL_OTP', Session: session, ChallengeParameters: {} });
    }
    if (operation === 'RespondToAuthChallenge') {
      const pending = sessions.get(String(body.Session || ''));
      const responses = body.ChallengeResponses || {};
      if (body.ChallengeName !== 'EMAIL_OTP' || !pending || pending.email !== responses.USERNAME) return idpError(res, 'NotAuthorizedException', 'Invalid session for the user.');
      if (String(responses.EMAIL_OTP_CODE || '') !== pending.code) return idpError(res, 'CodeMismatchException', 'Invalid code received for user');
      sessions.delete(String(body.Session));
      return ok(tokens(pending.email, true));
    }
    if (operation === 'GetTokensFromRefreshToken') {
      const email = refreshTokens.get(String(body.RefreshToken || ''));
      if (!email) return idpError(res, 'NotAuthorizedException', 'Invalid Refresh Token');
      return ok(tokens(email, false));
    }
    return idpError(res, 'UnknownOperationException', '');
  }

  function storeOf(org) {
    let store = stores.get(org);
    if (!store) {
      store = { annotations: new Map(), routes: new Map() };
      stores.set(org, store);
    }
    return store;
  }

  function publish(org, deviceId) {
    const channel = '/teams/' + org;
    const event = JSON.stringify({ deviceId: deviceId || null, at: new Date().toISOString() });
    for (const subscriber of subscribers.get(channel) || []) {
      subscriber.socket.send(JSON.stringify({ type: 'data', id: subscriber.id, event: [event] }));
    }
  }

  function team(req, res, pathname, raw) {
    const json = 'application/json; charset=utf-8';
    const userId = subjectOf(req.headers.authorization);
    if (!userId) return sendJson(res, 401, json, { message: 'Unauthorized' });
    const parts = pathname.split('/').filter((p) => p.length > 0).map((p) => decodeURIComponent(p));
    // Every address belongs to the same two teams; the address is in the token.
    const email = claimsOf(req.headers.authorization).email;
    const memberships = teamsFor(typeof email === 'string' ? email : '');
    if (parts.length === 2 && parts[0] === 'me' && parts[1] === 'memberships' && req.method === 'GET') return sendJson(res, 200, json, { memberships });
    if (parts.length < 3 || parts[0] !== 'orgs' || parts[2] !== 'shared') return sendJson(res, 404, json, { message: 'Not found' });
    const org = parts[1];
    if (!memberships.some((m) => m.org_id === org)) return sendJson(res, 403, json, { message: 'Not a member of this team' });
    const store = storeOf(org);
    if (parts.length === 3) {
      if (req.method !== 'GET') return sendJson(res, 405, json, { message: 'Method not allowed' });
      return sendJson(res, 200, json, { annotations: [...store.annotations.values()], routes: [...store.routes.values()] });
    }
    if (parts.length !== 5 || (parts[3] !== 'annotations' && parts[3] !== 'routes')) return sendJson(res, 404, json, { message: 'Not found' });
    const isPoint = parts[3] === 'annotations';
    const records = isPoint ? store.annotations : store.routes;
    const id = parts[4];
    const deviceId = String(req.headers['x-device-id'] || '');
    if (req.method === 'DELETE') {
      if (!records.has(id)) return sendJson(res, 404, json, { message: 'Not found' });
      records.delete(id);
      publish(org, deviceId);
      return sendJson(res, 204, json, null);
    }
    if (req.method !== 'PUT') return sendJson(res, 405, json, { message: 'Method not allowed' });
    let body;
    try {
      body = JSON.parse(raw.toString('utf8'));
    } catch (e) {
      return sendJson(res, 400, json, { message: 'Malformed body' });
    }
    const typesOk = body && typeof body.title === 'string' && typeof body.updatedAt === 'string' &&
      (isPoint ? typeof body.lng === 'number' && typeof body.lat === 'number' : Array.isArray(body.waypointIds));
    if (!typesOk) return sendJson(res, 400, json, { message: 'Malformed body' });
    const owner = records.has(id) ? records.get(id).owner_user_id : userId;
    const record = { id, owner_user_id: owner, title: body.title };
    if (isPoint) {
      record.lng = body.lng;
      record.lat = body.lat;
    } else {
      record.waypoint_ids = body.waypointIds;
    }
    record.updated_at = body.updatedAt;
    records.set(id, record);
    publish(org, deviceId);
    return sendJson(res, 200, json, record);
  }

  // Answers true when the request was one of these services'.
  function handle(req, res, pathname) {
    const isIdentity = pathname === '/idp/' || pathname === '/idp';
    const isTeam = pathname.startsWith('/team/');
    if (!isIdentity && !isTeam) return false;
    readBody(req).then(
      (raw) => {
        try {
          if (isIdentity) identity(req, res, raw);
          else team(req, res, pathname.slice('/team'.length), raw);
        } catch (e) {
          sendJson(res, 500, 'application/json', { message: 'demo failure' });
        }
      },
      () => sendJson(res, 413, 'application/json', { message: 'Body too large' })
    );
    return true;
  }

  // The realtime channel on the same server, when the "ws" package is there.
  function attachRealtime(server, nodeModules) {
    const ws = loadWs(nodeModules);
    const WebSocketServer = ws && ws.WebSocketServer;
    if (!WebSocketServer) {
      log('demo server: no realtime team events (npm package "ws" missing)');
      return false;
    }
    const wss = new WebSocketServer({
      server,
      path: '/event/realtime',
      maxPayload: 64 * 1024,
      handleProtocols: (protocols) => (protocols.has('aws-appsync-event-ws') ? 'aws-appsync-event-ws' : false),
    });
    wss.on('connection', (socket) => {
      const subscribed = [];
      socket.on('message', (data) => {
        let message;
        try {
          message = JSON.parse(String(data));
        } catch (e) {
          return;
        }
        if (message.type === 'connection_init') {
          socket.send(JSON.stringify({ type: 'connection_ack', connectionTimeoutMs: 300000 }));
        } else if (message.type === 'subscribe' && typeof message.channel === 'string') {
          const authorization = message.authorization || {};
          if (!subjectOf(authorization.Authorization)) {
            socket.send(JSON.stringify({ type: 'subscribe_error', id: message.id }));
            return;
          }
          let set = subscribers.get(message.channel);
          if (!set) {
            set = new Set();
            subscribers.set(message.channel, set);
          }
          const subscriber = { socket, id: message.id };
          set.add(subscriber);
          subscribed.push([set, subscriber]);
          socket.send(JSON.stringify({ type: 'subscribe_success', id: message.id }));
          log('demo team events: subscribed to ' + message.channel);
        }
      });
      socket.on('close', () => {
        for (const [set, subscriber] of subscribed) set.delete(subscriber);
      });
    });
    const keepAlive = setInterval(() => {
      for (const socket of wss.clients) socket.send(JSON.stringify({ type: 'ka' }));
    }, 60000);
    keepAlive.unref();
    return true;
  }

  return { handle, attachRealtime };
}

// The deployment file's sections for these services.
function teamDeploymentLines(origin) {
  const host = origin.replace(/^http:\/\//, '');
  return [
    '[identity]',
    'endpoint=' + origin + '/idp/',
    'region=' + REGION,
    'clientId=' + CLIENT_ID,
    '',
    '[team]',
    'backendBaseUrl=' + origin + '/team',
    'eventsHost=' + host.replace(/:\d+$/, ''),
    'realtimeUrl=ws://' + host + '/event/realtime',
    '',
  ];
}

module.exports = { createTeamServices, teamDeploymentLines, loadWs, userIdFor, CLIENT_ID };
