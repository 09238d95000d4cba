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

const turn = new MessageChannel();
const waiting = [];
turn.port1.onmessage = () => waiting.shift()();
function yieldToMessages() {
  return new Promise((resolve) => { waiting.push(resolve); turn.port2.postMessage(0); });
}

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

// The JSON lines the core wrote since last asked: the first SHOWN become
// rows, the rest are only counted (saving scans again for the addresses).
function collect() {
  const text = taken(core._quenlow_scan_output());
  if (text === '') return;
  let at = 0;
  while (at < text.length) {
    const end = text.indexOf('\n', at);
    if (rows.length < SHOWN) rows.push(JSON.parse(text.slice(at, end)));
    found += 1;
    at = end + 1;
  }
}

// Reads `source` (a string or a Blob) through the core, a piece at a time,
// for job `id`; `each` is called after every piece. False when a newer job
// took over.
async function readThrough(id, source, each) {
  // Text pasted is read as a file of its UTF-8 bytes.
  const blob = typeof source === 'string' ? new Blob([source]) : source;
  const total = blob.size;
  let done = 0, lastPost = Date.now();
  const reader = blob.stream().getReader();
  for (;;) {
    const next = await reader.read();
    if (id !== job) { reader.cancel(); return false; }
    if (next.done) break;
    const piece = next.value;
    done += piece.length;
    feed(piece);
    each(done, total, false);
    // Now and then: say how far it got, and let a newer scan or a request in
    // (through a message, which a timer's 4 ms floor does not slow).
    if (Date.now() - lastPost > 100) {
      lastPost = Date.now();
      each(done, total, true);
      await yieldToMessages();
      if (id !== job) { reader.cancel(); return false; }
    }
  }
  core._quenlow_scan_end();
  return true;
}

let found = 0;
let scanned = '';  // the text or file of the last scan, for saving

// Scans `source` as job `id`, posting its first rows and how far it got.
async function scan(id, source, chinese) {
  core._quenlow_language(chinese ? 1 : 0);
  core._quenlow_scan_begin(0);
  rows = [];
  found = 0;
  scanned = source;
  const post = (done, total, final) => {
    postMessage({ type: 'rows', id, final, done, total, count: found, rows: rows.slice(0, SHOWN) });
  };
  const whole = await readThrough(id, source, (done, total, report) => {
    collect();
    if (report) post(done, total, false);
  });
  if (!whole) return;
  collect();
  post(1, 1, true);
}

// Every address of the last scan, a line each, as a Blob: as text, or
// (`percent`) as the percent-encoded bytes downloaders take.
async function save(percent) {
  core._quenlow_scan_begin(percent ? 2 : 1);
  const parts = [];
  const take = () => {
    const pointer = core._quenlow_scan_output();
    parts.push(core.HEAPU8.slice(pointer, pointer + core._quenlow_result_size()));
  };
  if (!(await readThrough(job, scanned, () => take()))) return null;  // a newer scan took over
  take();
  return new Blob(parts, { type: 'text/plain;charset=utf-8' });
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
    const blob = await save(message.percent);
    if (blob) postMessage({ type: 'saved', purpose: message.purpose, blob });
  }
};
