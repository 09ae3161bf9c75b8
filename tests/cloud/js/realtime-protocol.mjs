// The realtime protocol at frame level, vsn 1.0.0: heartbeat, join reply with binding ids,
// the "Subscribed to PostgreSQL" message, an INSERT notification to its own user only,
// a refused bad token update, and a refused API key.
import assert from 'node:assert/strict';
import { client } from './client.mjs';

const [url, key] = process.argv.slice(2);
const { request, open, waitFor } = client(url, key);
const post = async (path, body, token) => (await request(path, body, token)).body;
const signUp = async (email) => (await post('/auth/v1/signup', { email, password: 'secret-1' })).access_token;

let passed = 0;
const tokenA = await signUp('a@example.com');
const tokenB = await signUp('b@example.com');

// A wrong key: the socket is closed at once as a policy violation.
const forged = await open('apikey=forged&vsn=1.0.0');
const closed = await new Promise((resolve) => forged.socket.on('close', (code) => resolve(code)));
assert.equal(closed, 1008);
passed++;

const a = await open(`apikey=${key}&vsn=1.0.0`);
const b = await open(`apikey=${key}&vsn=1.0.0`);
a.send({ topic: 'phoenix', event: 'heartbeat', payload: {}, ref: 'h1' });
const beat = await waitFor(a, (f) => f.ref === 'h1', 'heartbeat reply');
assert.deepEqual([beat.topic, beat.event, beat.payload.status], ['phoenix', 'phx_reply', 'ok']);
passed++;

const join = (conn, token) =>
  conn.send({
    topic: 'realtime:sync-watch', event: 'phx_join', ref: '1', join_ref: '1',
    payload: { config: { postgres_changes: [{ event: 'INSERT', schema: 'public', table: 'sync_changes' }] }, access_token: token },
  });
join(a, tokenA);
join(b, tokenB);
const reply = await waitFor(a, (f) => f.event === 'phx_reply' && f.ref === '1', 'join reply');
assert.equal(reply.payload.status, 'ok');
const binding = reply.payload.response.postgres_changes[0];
assert.deepEqual([binding.event, binding.schema, binding.table], ['INSERT', 'public', 'sync_changes']);
assert.equal(typeof binding.id, 'number');
const system = await waitFor(a, (f) => f.event === 'system', 'system message');
assert.deepEqual(system.payload, { message: 'Subscribed to PostgreSQL', status: 'ok', extension: 'postgres_changes', channel: 'sync-watch' });
await waitFor(b, (f) => f.event === 'system', 'system message for b');
passed++;

// Written by hand: numbers no JavaScript or C++ double holds must come back digit for digit.
await post('/rest/v1/sync_changes', '[{"change_uuid":"c1","device_uuid":"d1","entity_table":"orders","entity_id":"1",' +
  '"op":"upsert","payload":{"id":1,"big":123456789012345678901234567890,"fine":1.00000000000000000001},' +
  '"changed_at":"2026-12-14T05:04:44.123Z"}]', tokenA);
const change = await waitFor(a, (f) => f.event === 'postgres_changes', 'insert notification');
assert.deepEqual(change.payload.ids, [binding.id]);
assert.equal(change.payload.data.type, 'INSERT');
assert.equal(change.payload.data.record.change_uuid, 'c1');
assert.equal(change.payload.data.record.changed_at, '2026-12-14T05:04:44.123Z');
const rawChange = a.raws.find((r) => r.includes('"event":"postgres_changes"'));
assert.ok(rawChange.includes('"big": 123456789012345678901234567890'), rawChange);
assert.ok(rawChange.includes('"fine": 1.00000000000000000001'), rawChange);
const listed = await fetch(`${url}/rest/v1/sync_changes?select=payload`, { headers: { apikey: key, Authorization: `Bearer ${tokenA}` } });
const listedText = await listed.text();
assert.ok(listedText.includes('123456789012345678901234567890') && listedText.includes('1.00000000000000000001'), listedText);
await new Promise((r) => setTimeout(r, 300));
assert.equal(b.frames.filter((f) => f.event === 'postgres_changes').length, 0);
passed++;

a.send({ topic: 'realtime:sync-watch', event: 'access_token', ref: '2', join_ref: '1', payload: { access_token: 'not-a-token' } });
await waitFor(a, (f) => f.event === 'system' && f.payload.status === 'error', 'token error');
await waitFor(a, (f) => f.event === 'phx_close', 'channel close');
passed++;

a.socket.close();
b.socket.close();
console.log(`${passed} passed, 0 failed`);
