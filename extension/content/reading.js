// Scheduling the reading: places handed to the core (in the background) a
// batch at a time and shown a slice at a time, the page read as it arrives
// and whole, and what a page's script or the user changes later read again.
// A reading stops as soon as the state it began under is no longer current.
'use strict';

Object.assign(Content, (() => {
  const { ours, pacing, FIELDS, SETTLE } = Content;
  const FIRST = 8 * 1024;    // characters of the first batch: the top of the page, shown at once
  const BATCH = 64 * 1024;   // characters handed over at once, after the first
  const AHEAD = 3;           // batches handed over before the first of them is shown

  // Hands `batch` to the core: the promise of its answer.
  function ask(batch) {
    if (batch.length === 0) return Promise.resolve(null);
    const text = batch.map((place) => place.text).join('\n');
    return api.runtime.sendMessage({ type: 'scan', text, page: Content.pageAddress() }).catch(() => null);
  }

  // This frame's count of links for the tab's badge (a list counts as its tasks).
  function tellCount() {
    api.runtime.sendMessage({ type: 'count', count: Content.state?.foundCount ?? 0 }).catch(() => {});
  }

  // Shows what the core found in `batch`, a slice at a time.
  async function show(state, batch, asked) {
    const answer = await asked;
    pacing.start();  // the answer came in a task of its own
    if (state !== Content.state || !answer || !Array.isArray(answer.rows) || answer.rows.length === 0) return;
    const starts = [];
    let length = 0;
    for (const place of batch) {
      starts.push(length);
      length += place.text.length + 1;
    }
    // Each place's rows, from its last link to its first: splitting a text
    // node from its end keeps the earlier places where they were.
    const byPlace = new Map();
    for (const row of answer.rows) {
      let low = 0, high = starts.length - 1;
      while (low < high) {
        const mid = (low + high + 1) >> 1;
        if (starts[mid] <= row.at[0]) low = mid; else high = mid - 1;
      }
      row.at = [row.at[0] - starts[low], row.at[1] - starts[low]];
      if (!byPlace.has(low)) byPlace.set(low, []);
      byPlace.get(low).push(row);
    }
    for (const [index, rows] of byPlace) {
      if (pacing.over()) {
        observer.takeRecords();  // what changed was ours
        await pacing.pace();
        if (state !== Content.state) return;
      }
      const place = batch[index];
      if (Content.textNow(place) !== place.text) continue;  // changed since: read again
      if (place.kind === 'href') Content.showTarget(state, place.node, rows[0]);
      else if (place.kind === 'text') for (let i = rows.length - 1; i >= 0; i--) Content.showInText(state, place.node, rows[i]);
      else Content.showBeside(state, place.node, place.key, rows, place.text);
    }
    observer.takeRecords();
    tellCount();
  }

  // Reads what is under `roots`, a batch at a time: the next batch is read
  // in the background while this one is shown. The first batch is small:
  // the top of the page, what the user sees first, is shown at once.
  async function readFrom(state, roots) {
    let batch = [];
    let size = 0;
    let limit = FIRST;
    let shown = Promise.resolve();
    const under = [];  // the batches handed over and not shown yet
    state.editors = state.shadowRoots.size > 0 || document.querySelector('[contenteditable]') !== null;
    const hand = () => {
      const done = batch;
      const asked = ask(done);
      shown = shown.then(() => show(state, done, asked));
      under.push(shown);
      batch = [];
      size = 0;
    };
    pacing.start();
    for (const root of roots) {
      for (const place of Content.places(state, root)) {
        if (state !== Content.state) return;
        if (place === null) {
          if (pacing.over()) await pacing.pace();
          continue;
        }
        if (place.kind === 'shadow') {
          watch(state, place.node);
          continue;
        }
        if (place.kind === 'text' || place.kind === 'href') state.read.add(place.node);
        else {
          if (!state.seen.has(place.node)) state.seen.set(place.node, new Map());
          state.seen.get(place.node).set(place.key, place.text);
        }
        batch.push(place);
        size += place.text.length + 1;
        if (size >= limit) {
          hand();
          limit = BATCH;
          // At most three batches under way: the core reads the next while
          // this one is shown.
          if (under.length >= AHEAD) await under.shift();
        }
        if ((batch.length & 255) === 0 && pacing.over()) await pacing.pace();
      }
    }
    hand();
    await shown;
  }

  // Reads `roots` once what is being read is done: the promise of it.
  function queueRead(state, roots) {
    state.reading = (state.reading ?? Promise.resolve()).then(() => readFrom(state, roots));
    return state.reading;
  }

  function readPending() {
    const state = Content.state;
    if (state === null) return;
    state.settleTimer = 0;
    const roots = [...state.pending].filter((node) => node.isConnected);
    state.pending = new Set();
    queueRead(state, roots);
  }
  function settleLater(state) {
    if (state.pending.size > 0 && state.settleTimer === 0) state.settleTimer = setTimeout(readPending, SETTLE);
  }

  // The whole page, less what was read already.
  function readAll(state) {
    state.pending = new Set();
    clearTimeout(state.settleTimer);
    state.settleTimer = 0;
    queueRead(state, [document.body ?? document.documentElement]).then(() => { if (state.found.length === 0) tellCount(); });
  }

  // While the page is still arriving, what the parser is done with.
  function readParsed(state) {
    const roots = Content.parsedSince(state);
    if (roots.length > 0) queueRead(state, roots);
  }

  // A change this script made, seen between the slices of its work.
  function isOwnChange(state, record) {
    const { target } = record;
    if (record.type === 'characterData') return state.left.get(target) === target.data;
    const row = state.rowOf.get(target);
    return row !== undefined && row.href !== undefined && target.getAttribute('href') === row.href;
  }

  // What a page's script changes later: nodes added, text, and the
  // attributes sites keep links in (every attribute would wake this for
  // each step of a page's animations).
  const WATCHED = ['href', 'src', 'value', 'data-url', 'data-href', 'data-link', 'data-src', 'data-clipboard-text',
    'data-download', 'data-downurl', 'data-thunder', 'data-copy', 'data-text'];
  const OPTIONS = { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: WATCHED };
  const LOADING = { subtree: true, characterData: true, attributes: true, attributeFilter: WATCHED };
  const observer = new MutationObserver((records) => {
    const state = Content.state;
    if (state === null) return;
    for (const record of records) {
      if (record.type === 'childList') {
        for (const node of record.addedNodes) if (!ours.has(node)) state.pending.add(node);
      } else if (!ours.has(record.target) && !isOwnChange(state, record)) {
        state.read.delete(record.target);  // its text or target changed: read again
        state.pending.add(record.target);
      }
    }
    settleLater(state);
  });
  // Every change under the document (`loading`: while it arrives, all but
  // the nodes the parser adds).
  function observe(loading) {
    observer.observe(document, loading ? LOADING : OPTIONS);
  }
  function watch(state, shadowRoot) {
    if (state.shadowRoots.has(shadowRoot)) return;
    state.shadowRoots.add(shadowRoot);
    observer.observe(shadowRoot, OPTIONS);
  }
  function stopWatching() {
    observer.disconnect();
  }
  // What the user types or pastes into a field (a value a script sets makes
  // no event; such fields are read again when the list is asked for).
  function onInput(event) {
    const state = Content.state;
    const target = event.composedPath()[0];
    if (state === null || !(target instanceof Element) || !FIELDS.has(target.nodeName) || ours.has(target)) return;
    state.pending.add(target);
    settleLater(state);
  }
  // Fields whose value changed since they were read: read again.
  function readFields(state) {
    const live = [...new Set(state.fields.map((ref) => ref.deref()))]
      .filter((field) => field !== undefined && field.isConnected);
    state.fields = live.map((field) => new WeakRef(field));
    const changed = live.filter((field) => state.seen.get(field)?.get('value') !== field.value);
    if (changed.length === 0) return state.reading;
    return queueRead(state, changed);
  }

  return { readAll, readParsed, readFields, observe, watch, stopWatching, onInput, tellCount };
})());
