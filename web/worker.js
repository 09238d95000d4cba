// The page's worker: hands text to the core piece by piece and posts what it
// found. It keeps every row (saving gives all) and posts the first ones.
'use strict';

const SHOWN = 1000;         // rows the page lists
const PIECE = 1 << 20;      // bytes handed to the core at a time
let core = null;
const coreReady = QuenlowCore().then((module) => {
  core = module;
  postMessage({ type: 'ready' });
});
let job = 0;                // the scan now wanted; older ones stop
let rows = [];

function taken(pointer) {
  const size = core._quenlow_result_size();
  return new TextDecoder().decode(core.HEAPU8.subarray(pointer, pointer + size));
}

function feed(bytes) {
  for (let at = 0; at < bytes.length; at += PIECE) {
    const piece = bytes.subarray(at, at + PIECE);
    core.HEAPU8.set(piece, core._quenlow_input(piece.length));
    core._quenlow_scan_feed(piece.length);
  }
}

function collect() {
  const text = taken(core._quenlow_scan_output());
  if (text === '') return [];
  return text.slice(0, -1).split('\n').map((line) => JSON.parse(line));
}

// Scans `source` (a string or a Blob) as job `id`, posting progress.
async function scan(id, source, chinese) {
  core._quenlow_language(chinese ? 1 : 0);
  core._quenlow_scan_begin();
  rows = [];
  const total = typeof source === 'string' ? source.length : source.size;
  let done = 0;
  const report = (final) => {
    postMessage({ type: 'rows', id, final, done, total, count: rows.length, rows: rows.slice(0, SHOWN) });
  };
  const bytesOf = typeof source === 'string'
    ? (function* () { const all = new TextEncoder().encode(source); for (let at = 0; at < all.length; at += 8 * PIECE) yield all.subarray(at, at + 8 * PIECE); })()
    : null;
  const reader = bytesOf ? null : source.stream().getReader();
  let lastPost = 0;
  for (;;) {
    let piece;
    if (bytesOf) {
      const next = bytesOf.next();
      if (next.done) break;
      piece = next.value;
      done = Math.min(total, done + piece.length);
    } else {
      const next = await reader.read();
      if (id !== job) { reader.cancel(); return; }
      if (next.done) break;
      piece = next.value;
      done += piece.length;
    }
    feed(piece);
    for (const row of collect()) rows.push(row);
    // Let a newer scan or a request in; say how far it got now and then.
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (id !== job) { if (reader) reader.cancel(); return; }
    if (Date.now() - lastPost > 100) { lastPost = Date.now(); report(false); }
  }
  core._quenlow_scan_end();
  for (const row of collect()) rows.push(row);
  report(true);
}

function encode(address, gbk, chinese) {
  core._quenlow_language(chinese ? 1 : 0);
  const bytes = new TextEncoder().encode(address);
  core.HEAPU8.set(bytes, core._quenlow_input(bytes.length));
  return JSON.parse(taken(core._quenlow_encode(bytes.length, gbk ? 1 : 0)));
}

onmessage = async (event) => {
  const message = event.data;
  if (message.type === 'scan') job = message.id;
  await coreReady;
  if (message.type === 'scan') {
    if (message.id === job) await scan(message.id, message.source, message.chinese);
  } else if (message.type === 'encode') {
    postMessage({ type: 'links', id: message.id, links: encode(message.address, message.gbk, message.chinese) });
  } else if (message.type === 'save') {
    const addresses = rows.filter((row) => 'address' in row).map((row) => row.address + '\n');
    postMessage({ type: 'saved', purpose: message.purpose, blob: new Blob(addresses, { type: 'text/plain;charset=utf-8' }) });
  }
};
