// The page's worker: hands text to the core in pieces and posts what it
// found. The core writes rows for the first links only and counts the rest;
// each address comes as its own bytes, which the page decodes as it shows
// them, so a large one is never a JSON text or a string here.
'use strict';

const SHOWN = 1000;         // rows the page lists
const PIECE = 4 << 20;      // bytes of a file read at a time, at most
const PASTED = 2 << 20;     // characters of pasted text encoded at a time (at most 3 bytes each)
let core = null;
const coreReady = QuenlowCore({ instantiateWasm: quenlowCoreWasm }).then((module) => {
  core = module;
  postMessage({ type: 'ready' });
});
let job = 0;                // the scan now wanted; older ones stop
let pending = [];           // rows not yet posted
let scanned = '';           // the text or file of the last scan, for saving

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

// The rows the core wrote since last asked; an address and a link target
// become buffers of their own, cut from the bytes beside the rows.
function collect() {
  const text = taken(core._quenlow_scan_output());
  if (text === '') return;
  const bytes = core._quenlow_scan_bytes();
  for (const line of text.split('\n')) {
    if (line === '') continue;
    const row = JSON.parse(line);
    for (const key of ['address', 'href']) {
      if (key in row) row[key] = core.HEAPU8.slice(bytes + row[key][0], bytes + row[key][0] + row[key][1]).buffer;
    }
    pending.push(row);
  }
}

// Hands `source` (a string or a Blob) to the core a piece at a time, for job
// `id`; `each` is called after every piece. False when a newer job took over.
async function readThrough(id, source, each) {
  const text = typeof source === 'string';
  const total = text ? source.length : source.size;
  const encoder = new TextEncoder();
  // A file streams in (the browser reads ahead while the core scans), into
  // one buffer of our own where the browser lets us give it one.
  let reader = null, buffer = null;
  if (!text) {
    try {
      reader = source.stream().getReader({ mode: 'byob' });
      buffer = new ArrayBuffer(PIECE);
    } catch {
      reader = source.stream().getReader();
    }
  }
  let lastPost = Date.now();
  for (let at = 0; at < total;) {
    let size;
    if (text) {
      // Pasted text is written into the core's buffer as UTF-8, never split
      // inside a surrogate pair.
      let end = Math.min(total, at + PASTED);
      const last = source.charCodeAt(end - 1);
      if (end < total && last >= 0xd800 && last < 0xdc00) end -= 1;
      const into = core._quenlow_input(3 * (end - at));
      size = encoder.encodeInto(source.slice(at, end), core.HEAPU8.subarray(into, into + 3 * (end - at))).written;
      at = end;
    } else {
      const next = buffer ? await reader.read(new Uint8Array(buffer)) : await reader.read();
      if (id !== job) { reader.cancel(); return false; }
      if (next.done) break;
      const piece = next.value;
      if (buffer) buffer = piece.buffer;
      core.HEAPU8.set(piece, core._quenlow_input(piece.length));
      size = piece.length;
      at += piece.length;
    }
    core._quenlow_scan_feed(size);
    each(at, total, false);
    // Now and then: say how far it got, and let a newer scan or a request in
    // (through a message, which a timer's 4 ms floor does not slow).
    if (Date.now() - lastPost > 100) {
      lastPost = Date.now();
      each(at, total, true);
      await yieldToMessages();
      if (id !== job) return false;
    }
  }
  core._quenlow_scan_end();
  return true;
}

// Scans `source` as job `id`, posting its rows as they come and how far it got.
async function scan(id, source, chinese) {
  core._quenlow_language(chinese ? 1 : 0);
  core._quenlow_scan_begin(core.ScanMode.rows, SHOWN);
  pending = [];
  scanned = source;
  const post = (done, total, final) => {
    const rows = pending;
    pending = [];
    const buffers = rows.flatMap((row) => ['address', 'href'].filter((key) => key in row).map((key) => row[key]));
    postMessage({ type: 'rows', id, final, done, total, count: core._quenlow_scan_found(), rows }, buffers);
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
// (`percent`) as the percent-encoded bytes downloaders take; or (`aria2`)
// aria2's input file, with each task's name, folder and referer.
async function save(percent, aria2) {
  core._quenlow_scan_begin(aria2 ? core.ScanMode.aria2 : percent ? core.ScanMode.percent : core.ScanMode.text, 0);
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
    const blob = await save(message.percent, message.purpose === 'aria2');
    if (blob) postMessage({ type: 'saved', purpose: message.purpose, blob });
  }
};
