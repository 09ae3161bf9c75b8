// Bad clients must not bring the local cloud service down: deeply nested and wrongly typed
// bodies get a 400, malformed realtime frames end only their own connection, and a
// subscriber that sends the anon key as its token (as the official client does on
// sign-out) receives nothing more while everyone else keeps being served.
import assert from 'node:assert/strict';
import { client } from './client.mjs';

const [url, key] = process.argv.slice(2);
const { request, open, waitFor } = client(url, key);
const alive = async () => (await fetch(`${url}/auth/v1/user`, { headers: { apikey: key } })).status === 401;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let passed = 0;

// Bodies: 100,000 nested arrays, and fields of the wrong type.
const nested = '['.repeat(100000) + ']'.repeat(100000);
assert.equal((await request('/auth/v1/signup', nested)).status, 400);
for (const body of [{ email: 5, password: 'secret-1' }, { email: 'x@example.com', password: ['a'] }]) {
  const r = await request('/auth/v1/signup', body);
  assert.equal(r.status, 400, JSON.stringify(r));
  assert.ok(!JSON.stringify(r.body).includes('type_error'), JSON.stringify(r.body));
}
const wrongGrant = await request('/auth/v1/token?grant_type=password', { email: 1, password: 2 });
assert.equal(wrongGrant.status, 400);
assert.ok(await alive());
passed++;

// Frames of the wrong types: the service stays up and serves others.
for (const frame of [
  { topic: null, event: 'phx_join', payload: {}, ref: '1' },
  { topic: 5, event: 'heartbeat', payload: {}, ref: '1' },
  { topic: 'realtime:x', event: 'phx_join', ref: '1', payload: { config: { postgres_changes: [1, 2] } } },
  { topic: 'realtime:x', event: 'phx_join', ref: '1', payload: { access_token: 42 } },
  '['.repeat(100000),
]) {
  const c = await open(`apikey=${key}&vsn=1.0.0`);
  c.send(frame);
  await sleep(150);
  c.socket.close();
}
assert.ok(await alive());
passed++;

// The anon key as a subscriber's token, then an insert by someone else.
const signIn = async (email) => {
  await request('/auth/v1/signup', { email, password: 'secret-1' });
  return (await request('/auth/v1/token?grant_type=password', { email, password: 'secret-1' })).body.access_token;
};
const tokenA = await signIn('a@example.com');
const a = await open(`apikey=${key}&vsn=1.0.0`);
a.send({ topic: 'realtime:w', event: 'phx_join', ref: '1', join_ref: '1',
  payload: { config: { postgres_changes: [{ event: 'INSERT', schema: 'public', table: 'sync_changes' }] }, access_token: tokenA } });
await waitFor(a, (f) => f.event === 'phx_reply' && f.ref === '1', 'join reply');
a.send({ topic: 'realtime:w', event: 'access_token', ref: '2', join_ref: '1', payload: { access_token: key } });
await sleep(100);
const insert = await request('/rest/v1/sync_changes', [{ change_uuid: 'c9', device_uuid: 'd1', entity_table: 'orders',
  entity_id: '1', op: 'upsert', payload: { id: 1 }, changed_at: '2026-12-14T05:04:44.123Z' }], tokenA);
assert.ok(insert.status < 300, JSON.stringify(insert));
await sleep(300);
assert.equal(a.frames.filter((f) => f.event === 'postgres_changes').length, 0);
assert.ok(await alive());
a.socket.close();
passed++;

console.log(`${passed} passed, 0 failed`);
