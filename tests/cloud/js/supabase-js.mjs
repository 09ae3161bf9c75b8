// The official JavaScript client against the local cloud service, as against a hosted
// project: accounts, inserts and pages of sync_changes, device upsert, realtime inserts.
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import assert from 'node:assert/strict';

const [url, key] = process.argv.slice(2);
const client = () =>
  createClient(url, key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket },
  });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (check, ms, what) => {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) if (check()) return;
  throw new Error(`timed out waiting for ${what}`);
};

let passed = 0;
const a = client();
const b = client();

const signUp = await a.auth.signUp({ email: 'a@example.com', password: 'secret-1', options: { data: { display_name: 'MacBook' } } });
assert.equal(signUp.error, null);
assert.ok(signUp.data.session?.access_token);
passed++;
assert.equal((await b.auth.signUp({ email: 'b@example.com', password: 'secret-2' })).error, null);

const wrong = await a.auth.signInWithPassword({ email: 'a@example.com', password: 'nope-nope' });
assert.equal(wrong.error?.message, 'Invalid login credentials');
const signIn = await a.auth.signInWithPassword({ email: 'a@example.com', password: 'secret-1' });
assert.equal(signIn.error, null);
const userA = signIn.data.user.id;
passed++;

const heard = { a: [], b: [] };
const subscribe = (c, name) =>
  new Promise((resolve, reject) => {
    c.channel('sync-watch')
      .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'sync_changes' }, (p) => heard[name].push(p))
      .subscribe((status, err) => {
        if (status === 'SUBSCRIBED') resolve();
        if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') reject(new Error(`${status} ${err ?? ''}`));
      });
  });
await subscribe(a, 'a');
await subscribe(b, 'b');
await sleep(300);
passed++;

const rows = Array.from({ length: 3 }, (_, i) => ({
  change_uuid: `c${i}`, device_uuid: 'd1', entity_table: 'orders', entity_id: String(i), op: 'upsert',
  payload: { id: i }, changed_at: '2026-12-14T05:04:44.123Z',
}));
const inserted = await a.from('sync_changes').insert(rows).select('id');
assert.equal(inserted.error, null);
assert.equal(inserted.data.length, 3);
passed++;

await until(() => heard.a.length === 3, 5000, 'realtime inserts');
assert.equal(heard.a[0].eventType, 'INSERT');
assert.equal(heard.a[0].new.change_uuid, 'c0');
await sleep(500);
assert.equal(heard.b.length, 0, 'b heard a\'s rows');
passed++;

const page = await a.from('sync_changes')
  .select('id, device_uuid, entity_table, entity_id, op, payload, changed_at')
  .gt('id', 0).order('id', { ascending: true }).limit(500);
assert.equal(page.error, null);
assert.deepEqual(page.data.map((r) => r.entity_id), ['0', '1', '2']);
assert.equal(page.data[0].changed_at, '2026-12-14T05:04:44.123Z');
assert.deepEqual(page.data[2].payload, { id: 2 });
assert.equal((await b.from('sync_changes').select('id')).data.length, 0);
passed++;

for (const name of ['MacBook', 'MacBook Pro']) {
  const up = await a.from('devices').upsert(
    { user_id: userA, device_uuid: 'd1', name, platform: 'macOS', last_seen: new Date().toISOString() },
    { onConflict: 'user_id,device_uuid' });
  assert.equal(up.error, null);
}
const devices = await a.from('devices').select('name');
assert.deepEqual(devices.data, [{ name: 'MacBook Pro' }]);
passed++;

await a.removeAllChannels();
await b.removeAllChannels();
console.log(`${passed} passed, 0 failed`);
process.exit(0);
