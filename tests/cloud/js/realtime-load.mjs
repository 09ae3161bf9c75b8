// Realtime delivery under load: 50 subscribers (10 sockets for each of 5 users) and 2,000
// rows inserted by one user in one request. Every one of that user's sockets gets every row,
// nobody else gets any, and HTTP requests are answered while delivery runs. Prints the
// delivery rate and the delay of a request made during delivery (no timed assertion).
import WebSocket from 'ws';
import assert from 'node:assert/strict';
import { client } from './client.mjs';

const [url, key] = process.argv.slice(2);
const { ws, request: post } = client(url, key);
const subscribe = (token) =>
  new Promise((resolve, reject) => {
    const socket = new WebSocket(`${ws}?apikey=${key}&vsn=1.0.0`);
    const conn = { socket, count: 0, joined: false };
    socket.on('message', (m) => {
      const f = JSON.parse(m.toString());
      if (f.event === 'postgres_changes') conn.count++;
      if (f.event === 'phx_reply' && f.ref === '1') { conn.joined = true; resolve(conn); }
    });
    socket.on('open', () => socket.send(JSON.stringify({
      topic: 'realtime:load', event: 'phx_join', ref: '1', join_ref: '1',
      payload: { config: { postgres_changes: [{ event: 'INSERT', schema: 'public', table: 'sync_changes' }] }, access_token: token },
    })));
    socket.on('error', reject);
  });

const tokens = [];
for (const name of ['a', 'b', 'c', 'd', 'e'])
  tokens.push((await post('/auth/v1/signup', { email: `${name}@example.com`, password: 'secret-1' })).body.access_token);
const subscribers = [];
for (const token of tokens) for (let i = 0; i < 10; i++) subscribers.push({ token, conn: await subscribe(token) });

const ROWS = 2000;
const rows = Array.from({ length: ROWS }, (_, i) => ({
  change_uuid: `c${i}`, device_uuid: 'd1', entity_table: 'orders', entity_id: String(i), op: 'upsert',
  payload: { id: i }, changed_at: '2026-12-14T05:04:44.123Z',
}));
const started = Date.now();
assert.equal((await post('/rest/v1/sync_changes', rows, tokens[0])).status, 201);
// An HTTP request while the notifications go out.
const asked = Date.now();
const user = await fetch(`${url}/auth/v1/user`, { headers: { apikey: key, Authorization: `Bearer ${tokens[1]}` } });
const httpDelay = Date.now() - asked;
assert.equal(user.status, 200);

const own = subscribers.filter((s) => s.token === tokens[0]);
for (const end = Date.now() + 60000; Date.now() < end && own.some((s) => s.conn.count < ROWS);)
  await new Promise((r) => setTimeout(r, 50));
const seconds = (Date.now() - started) / 1000;
for (const s of own) assert.equal(s.conn.count, ROWS);
await new Promise((r) => setTimeout(r, 300));
for (const s of subscribers.filter((s) => s.token !== tokens[0])) assert.equal(s.conn.count, 0);
for (const s of subscribers) s.conn.socket.close();
console.log(`delivered ${ROWS * own.length} notifications in ${seconds.toFixed(2)} s ` +
  `(${Math.round((ROWS * own.length) / seconds)}/s); an HTTP request during delivery took ${httpDelay} ms`);
console.log('1 passed, 0 failed');
