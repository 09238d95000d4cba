// The page: takes text and files, shows what the worker found, writes links.
// Whatever the core decoded is put in the page as text, never as markup.
// Its texts (T) and language come before it, from texts.js.
'use strict';

for (const scheme of ['Flashget', 'Thunder', 'QQDL']) {
  document.getElementById(`copy-${scheme.toLowerCase()}`).setAttribute('aria-label', `${T.copy} ${scheme}`);
}

const $ = (id) => document.getElementById(id);
const SHOWN_CHARACTERS = 400;  // of a long address, its start and its end

// The worker, started from the script the page carries: nothing is loaded.
const workerUrl = URL.createObjectURL(new Blob([$('worker-script').textContent], { type: 'text/javascript' }));
let worker = null;
let scanId = 0;
let listedFor = 0, listed = 0;  // the scan whose rows the list holds, and how many
let encodeId = 0;
function startWorker() {
  if (worker) worker.terminate();
  worker = new Worker(workerUrl);
  worker.onmessage = onWorkerMessage;
}
startWorker();

function button(label, action) {
  const element = document.createElement('button');
  element.type = 'button';
  element.textContent = label;
  element.addEventListener('click', action);
  return element;
}

async function copyText(text, source) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // Without the asynchronous clipboard (a file:// page in some browsers).
    const area = document.createElement('textarea');
    area.value = text;
    document.body.append(area);
    area.select();
    document.execCommand('copy');
    area.remove();
  }
  if (source) {
    const before = source.textContent;
    source.textContent = T.copied;
    setTimeout(() => { source.textContent = before; }, 1200);
  }
}

// An address's bytes as the text the list shows: the whole, or its start and
// its end when it is long (decoded alone, so a large one costs nothing).
const decoder = new TextDecoder();
function shownText(bytes) {
  const view = new Uint8Array(bytes);
  const half = SHOWN_CHARACTERS / 2;
  if (view.length <= 8 * half) {
    const text = decoder.decode(view);
    return text.length > SHOWN_CHARACTERS ? { text: text.slice(0, half) + ' … ' + text.slice(-half), cut: true }
      : { text, cut: false };
  }
  // At most four bytes a character: cut where no character is split.
  let head = 4 * half, tail = view.length - 4 * half;
  while ((view[head] & 0xc0) === 0x80) head -= 1;
  while ((view[tail] & 0xc0) === 0x80) tail += 1;
  return { text: decoder.decode(view.subarray(0, head)).slice(0, half) + ' … ' + decoder.decode(view.subarray(tail)).slice(-half),
    cut: true };
}

// An address as text; a link only when it is a web or download address,
// to the address's own bytes (`href`, percent-encoded by the core), so a GBK
// address asks for the file the server holds under it.
function addressElement(address, href) {
  const shown = shownText(address);
  let element;
  if (href !== undefined) {
    element = document.createElement('a');
    element.href = decoder.decode(href);
    element.rel = 'noopener noreferrer';
    element.target = '_blank';
  } else {
    element = document.createElement('span');
  }
  element.className = 'address';
  element.textContent = shown.text;
  if (shown.cut) element.title = T.cut;
  return element;
}

function rowElement(row) {
  const item = document.createElement('li');
  const head = document.createElement('div');
  head.className = 'meta';
  head.textContent = `${T.place(row.line, row.column)} · ${row.chain.join(' → ')}`;
  item.append(head);
  if ('address' in row) {
    const line = document.createElement('div');
    line.className = 'line';
    const shown = addressElement(row.address, row.href);
    line.append(shown);
    const copy = button(T.copy, (event) => copyText(decoder.decode(row.address), event.currentTarget));
    copy.setAttribute('aria-label', `${T.copy}: ${shown.textContent.slice(0, 200)}`);
    line.append(copy);
    item.append(line);
  }
  for (const text of [...(row.warnings || []), ...('error' in row ? [row.error] : [])]) {
    const warning = document.createElement('div');
    warning.className = 'address' in row ? 'warning' : 'error';
    warning.textContent = text;
    item.append(warning);
  }
  return item;
}

// A task list's tasks are listed under it: its folder and referer, then each
// task's name and address. Made when its first row comes.
let groups = new Map();
function groupOf(row) {
  let group = groups.get(row.list);
  if (!group) {
    const item = document.createElement('li');
    item.className = 'group';
    const head = document.createElement('div');
    head.className = 'meta';
    head.textContent = `${T.place(row.line, row.column)} · ${T.list}${row.listFolder ? ` · ${row.listFolder}` : ''}`;
    item.append(head);
    if (row.referer) {
      const referer = document.createElement('div');
      referer.className = 'meta';
      referer.textContent = `${T.referer}: ${row.referer}`;
      item.append(referer);
    }
    const tasks = document.createElement('ol');
    item.append(tasks);
    $('results').append(item);
    group = { item, tasks };
    groups.set(row.list, group);
  }
  return group;
}

function showRow(row) {
  if (row.kind === 'link' || row.kind === 'unusable') return $('results').append(rowElement(row));
  const group = groupOf(row);
  if (row.kind === 'list') {
    // What is wrong with the list as a whole, under its heading.
    for (const [text, kind] of [...(row.warnings || []).map((w) => [w, 'warning']), ...('error' in row ? [[row.error, 'error']] : [])]) {
      const note = document.createElement('div');
      note.className = kind;
      note.textContent = text;
      group.item.insertBefore(note, group.tasks);
    }
    return;
  }
  const item = rowElement(row);
  item.firstChild.textContent = `${row.path ? `${row.path} · ` : ''}${row.chain.join(' → ')}`;
  group.tasks.append(item);
}

function onWorkerMessage(event) {
  const message = event.data;
  if (message.type === 'ready') {
    // When the page could first convert: what the speed benchmark reads.
    document.documentElement.dataset.readyAt = performance.now().toFixed(1);
  } else if (message.type === 'rows' && message.id === scanId) {
    // Rows come once each, as they are found: a new scan's first ones replace the list.
    const list = $('results');
    if (listedFor !== message.id) {
      list.replaceChildren();
      groups = new Map();
      listedFor = message.id;
      listed = 0;
    }
    message.rows.forEach(showRow);
    listed += message.rows.length;
    $('summary').textContent = message.final ? T.found(message.count, listed) : T.reading(message.done, message.total);
    $('progress').value = message.total ? message.done / message.total : 1;
    $('busy').hidden = message.final;
    $('all').hidden = !message.final || message.count === 0;
  } else if (message.type === 'links' && message.id === encodeId) {
    for (const scheme of ['flashget', 'thunder', 'qqdl']) {
      const result = message.links[scheme] || {};
      $(`link-${scheme}`).value = result.link || result.error || message.links.error || '';
      $(`link-${scheme}`).dataset.link = result.link || '';
    }
  } else if (message.type === 'saved' && message.purpose === 'copy') {
    message.blob.text().then((text) => copyText(text, $('copy-all')));
  } else if (message.type === 'saved') {
    const anchor = document.createElement('a');
    anchor.href = URL.createObjectURL(message.blob);
    anchor.download = message.purpose === 'aria2' ? 'aria2-input.txt' : 'addresses.txt';
    anchor.click();
    setTimeout(() => URL.revokeObjectURL(anchor.href), 10000);
  }
}

function scan(source) {
  scanId += 1;
  $('busy').hidden = false;
  $('progress').value = 0;
  worker.postMessage({ type: 'scan', id: scanId, source, chinese });
}

// A large paste is kept out of the box, which would take seconds to lay it
// out: it is scanned as it is, and the box says what it holds.
const LARGEST_IN_BOX = 1 << 20;
let typing = null;
$('input').addEventListener('paste', (event) => {
  const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
  if (text.length <= LARGEST_IN_BOX) return;
  event.preventDefault();
  $('input').value = '';
  $('input').placeholder = T.pasted(text.length);
  clearTimeout(typing);
  scan(text);
});
$('input').addEventListener('input', () => {
  clearTimeout(typing);
  $('input').placeholder = '';
  typing = setTimeout(() => scan($('input').value), 120);
});
$('file').addEventListener('change', () => {
  if ($('file').files.length) scan($('file').files[0]);
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files.length) scan(event.dataTransfer.files[0]);
});
$('cancel').addEventListener('click', () => {
  // The worker may be deep in a piece: a new one answers at once.
  scanId += 1;
  startWorker();
  $('busy').hidden = true;
  $('summary').textContent = '';
});
for (const [id, purpose] of [['copy-all', 'copy'], ['save-all', 'file'], ['save-aria2', 'aria2']]) {
  $(id).addEventListener('click', () => worker.postMessage({ type: 'save', purpose, percent: $('percent').checked }));
}

function writeLinks() {
  encodeId += 1;
  worker.postMessage({ type: 'encode', id: encodeId, address: $('address').value, gbk: $('gbk').checked, chinese });
}
$('address').addEventListener('input', writeLinks);
$('gbk').addEventListener('change', writeLinks);
for (const scheme of ['flashget', 'thunder', 'qqdl']) {
  $(`copy-${scheme}`).addEventListener('click', (event) => {
    const link = $(`link-${scheme}`).dataset.link;
    if (link) copyText(link, event.currentTarget);
  });
}
