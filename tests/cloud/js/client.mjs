// What the frame-level cloud tests share: POSTs with the anon key, and raw realtime sockets.
import WebSocket from 'ws';

export const client = (url, key) => {
  const ws = url.replace('http', 'ws') + '/realtime/v1/websocket';
  // A POST as `token` (the anon key when none); a string body is sent as written.
  const request = async (path, body, token) => {
    const res = await fetch(url + path, {
      method: 'POST',
      headers: { apikey: key, 'Content-Type': 'application/json', Authorization: `Bearer ${token ?? key}` },
      body: typeof body === 'string' ? body : JSON.stringify(body),
    });
    const text = await res.text();
    return { status: res.status, body: text ? JSON.parse(text) : null };
  };
  // A socket that keeps every frame (parsed, and as sent) and sends objects or raw text.
  const open = (query) =>
    new Promise((resolve, reject) => {
      const socket = new WebSocket(`${ws}?${query}`);
      const frames = [];
      const raws = [];
      socket.on('message', (m) => { frames.push(JSON.parse(m.toString())); raws.push(m.toString()); });
      socket.on('open', () =>
        resolve({ socket, frames, raws, send: (f) => socket.send(typeof f === 'string' ? f : JSON.stringify(f)) }));
      socket.on('error', reject);
      socket.on('unexpected-response', (_, res) => reject(new Error(`HTTP ${res.statusCode}`)));
    });
  const waitFor = async (conn, match, what) => {
    for (const end = Date.now() + 5000; Date.now() < end; await new Promise((r) => setTimeout(r, 20))) {
      const found = conn.frames.find(match);
      if (found) return found;
    }
    throw new Error(`no ${what}; frames: ${JSON.stringify(conn.frames)}`);
  };
  return { ws, request, open, waitFor };
};
