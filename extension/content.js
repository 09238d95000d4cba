// In every frame of a page: finds where links can be kept (text, link
// targets, other attributes, the values of fields, open shadow roots), a
// batch at a time, and hands them to the core (in the background). What the
// core found is shown in place: each link's real address as a tooltip and a
// small mark beside it; a link target, a link in text or a mark beside an
// element or field points to the address only when the core gave one (a web
// or download address), as the address's own bytes. Nothing decoded enters
// the page as markup, and no field's value is changed. Everything changed is
// put back when the extension is switched off for the site.
'use strict';

(() => {
  // Never read: code, styles and what the page does not show.
  const UNREAD = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'TITLE']);
  // Their text is not the page's prose (a field's is its value, read as such).
  const NO_TEXT = new Set(['TEXTAREA', 'OPTION', 'SELECT']);
  const FIELDS = new Set(['INPUT', 'TEXTAREA']);
  const FIRST = 8 * 1024;    // characters of the first batch: the top of the page, shown at once
  const BATCH = 64 * 1024;   // characters handed over at once, after the first
  const AHEAD = 3;           // batches handed over before the first of them is shown
  const SLICE = 30;          // milliseconds of the page's thread one task takes, at most
  const SETTLE = 60;         // milliseconds the page's changes gather before they are read

  // The site the user switches: the tab's, in its frames too.
  const site = (() => {
    const own = location.hostname || location.protocol;
    if (window.top === window) return own;
    try {
      return window.top.location.hostname || window.top.location.protocol;
    } catch {
      const origins = location.ancestorOrigins;
      const top = origins && origins.length > 0 ? origins[origins.length - 1] : document.referrer;
      try {
        return new URL(top).hostname || own;
      } catch {
        return own;
      }
    }
  })();
  // The address of the page links here are found on, sent as their Referer:
  // an about:blank or srcdoc frame's is its parent's, as the browser's own.
  function pageAddress() {
    if (location.protocol !== 'about:') return location.href;
    try {
      return window.parent.location.href;
    } catch {
      return document.referrer;
    }
  }
  let enabled = false;
  let generation = 0;           // a switch off ends what the last reading still had to do
  let found = [];               // the page's links, each once: rows as the core wrote them
  let foundKeys = new Set();
  let foundCount = 0;           // a list counts as its tasks
  let undo = [];                // what puts back each change, in the order made
  const ours = new WeakSet();   // the nodes made here: marks, links, text split off
  let read = new WeakSet();     // text nodes and link elements already read
  let seen = new WeakMap();     // an element's other attributes and value, as last read: key → text
  let besides = new WeakMap();  // an element's marks beside it: key → mark
  let fields = [];              // fields read, to read again when the list is asked for (WeakRefs)
  const shadowRoots = new Set();  // the open shadow roots watched for changes
  let rowOf = new WeakMap();    // a link element whose target held a link, and ours: its row
  let left = new WeakMap();     // a text node a link was split from: the text left in it
  let pending = new Set();      // what changed since it was read
  let settleTimer = 0;
  let reading = null;

  // Lets the page's own work run between slices of ours.
  const turn = new MessageChannel();
  const waiting = [];
  turn.port1.onmessage = () => waiting.shift()();
  const nextTask = () => new Promise((resolve) => { waiting.push(resolve); turn.port2.postMessage(0); });
  let sliceEnd = 0;
  // True when this slice is over (then `await pace()`); asked without an
  // await, which would let the page's observers run after every node.
  const sliceOver = () => performance.now() >= sliceEnd;
  async function pace() {
    await nextTask();
    sliceEnd = performance.now() + SLICE;
  }

  function isOurs(node) {
    for (let n = node; n !== null; n = n.parentNode) if (ours.has(n)) return true;
    return false;
  }

  // Whether the text node `node`, in a readable place, is to be read. (An
  // editor's text is the user's own; asking an element whether it is
  // editable would lay the page out each time. Whether the page has any
  // editor is asked once for each reading: most have none.)
  let editors = true;
  const unreadText = (node) => !read.has(node) && node.data !== ''
    && (!editors || node.parentElement === null || node.parentElement.closest('[contenteditable]') === null);

  // An element's attributes that can hold a link, other than a link's
  // target and a field's value (read as such): every spelling of a link the
  // core reads holds a ':', '%' or '&', so only such values are handed over.
  // Styles, classes and ids are the page's looks and names, never its links;
  // a srcdoc frame's page is read in that frame. Asked only of elements with
  // attributes, as the walk passes them, so a page without links pays next
  // to nothing, a slice at a time.
  const NOT_HELD = new Set(['style', 'class', 'id', 'srcdoc']);
  const MAY_HOLD = /[:%&]/;
  function* attributePlaces(node, kind) {
    for (const name of node.getAttributeNames()) {
      if (NOT_HELD.has(name) || (name === 'href' && isLink(node)) || (name === 'value' && kind === 'INPUT')) continue;
      const text = node.getAttribute(name);
      if (!MAY_HOLD.test(text)) continue;
      const place = unseen(node, 'attribute', name, text);
      if (place !== null) yield place;
    }
  }

  const isLink = (node) => node.nodeName === 'A' || node.nodeName === 'AREA';
  // A place's text as it stands now, or null where it is gone.
  function textNow({ node, kind, name }) {
    if (!node.isConnected) return null;
    if (kind === 'text') return node.data;
    if (kind === 'field') return node.value;
    return node.getAttribute(kind === 'href' ? 'href' : name);
  }
  // An element's attribute or value not read yet as it stands: its place.
  function unseen(node, kind, name, text) {
    const key = kind === 'field' ? 'value' : name;
    const known = seen.get(node);
    if (known !== undefined && known.get(key) === text) return null;
    return { node, text, kind, name, key };
  }

  // The places under `root` not read yet, in the order of the page: text
  // nodes, link targets, other attributes and fields' values, each
  // { node, text, kind ('text', 'href', 'attribute', 'field'), name }, and
  // now and then null.
  function* places(root) {
    if (root.nodeType === Node.TEXT_NODE) {
      if (root.parentElement && !UNREAD.has(root.parentElement.nodeName) && !NO_TEXT.has(root.parentElement.nodeName)
          && !isOurs(root) && unreadText(root)) {
        yield { node: root, text: root.data, kind: 'text' };
      }
      return;
    }
    const fragment = root.nodeType === Node.DOCUMENT_FRAGMENT_NODE;
    if (!fragment && (root.nodeType !== Node.ELEMENT_NODE || UNREAD.has(root.nodeName) || isOurs(root))) return;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    let visited = 0;
    for (let node = fragment ? walker.nextNode() : root; node !== null;) {
      // Now and then a pause (null), so a long stretch of what was read
      // already is still walked a slice at a time.
      if ((++visited & 1023) === 0) yield null;
      if (node.nodeType === Node.TEXT_NODE) {
        if (!NO_TEXT.has(node.parentNode.nodeName) && unreadText(node)) yield { node, text: node.data, kind: 'text' };
        node = walker.nextNode();
        continue;
      }
      const kind = node.nodeName;
      if (UNREAD.has(kind) || ours.has(node)) {
        node = walker.nextSibling() ?? nextOutside(walker, root);
        continue;
      }
      if (isLink(node) && node.hasAttribute('href') && !read.has(node)) {
        yield { node, text: node.getAttribute('href'), kind: 'href' };
      }
      if (node.hasAttributes()) yield* attributePlaces(node, kind);
      // A field's value, never a password's.
      if (FIELDS.has(kind) && node.type !== 'password' && node.value !== '') {
        const place = unseen(node, 'field', '', node.value);
        if (place !== null) {
          fields.push(new WeakRef(node));
          yield place;
        }
      }
      if (node.shadowRoot !== null && !ours.has(node.shadowRoot)) {
        watch(node.shadowRoot);
        yield* places(node.shadowRoot);
      }
      if (kind === 'TEXTAREA') {  // its text is its value, read above
        node = walker.nextSibling() ?? nextOutside(walker, root);
        continue;
      }
      node = walker.nextNode();
    }
  }
  // The walker's next node past the current one's subtree, within `root`.
  function nextOutside(walker, root) {
    while (walker.currentNode !== root) {
      const parent = walker.parentNode();
      if (parent === null || parent === root) return null;
      const sibling = walker.nextSibling();
      if (sibling !== null) return sibling;
    }
    return null;
  }

  // A tooltip of several links (a task list's tasks, the links of one
  // field): its head, then the first of them, each as `line` gives it.
  const LISTED = 10;
  function listing(head, items, line) {
    const lines = [...head, ...items.slice(0, LISTED).map(line)];
    if (items.length > LISTED) lines.push('…');
    return lines.join('\n');
  }
  function tooltip(row) {
    if (row.tasks) {
      return listing([say('markTitleList', String(row.tasks.length)), ...('error' in row ? [row.error] : [])], row.tasks,
        (task) => {
          return `${task.path ? `${task.path}: ` : ''}${'address' in task ? task.address : task.error}`;
        });
    }
    if (!('address' in row)) return say('markTitleError', row.error);
    return [row.address, row.chain.join(' › '), ...row.warnings].join('\n');
  }

  // The small mark beside a link: a coloured dot with no text to lay out,
  // made by copying one of three made once (a page may have thousands).
  const MARK_STYLE = 'display: inline-block !important; float: none !important; position: static !important;'
    + ' width: .55em !important; height: .55em !important; min-width: 0 !important; min-height: 0 !important;'
    + ' margin: 0 .15em 0 .25em !important; padding: 0 !important; border-radius: 50% !important;'
    + ' vertical-align: middle !important; cursor: help !important; visibility: visible !important;'
    + ' opacity: 1 !important; box-sizing: content-box !important;';
  const MARKS = {};
  for (const [kind, colours] of [['link', 'background: #1a66c2 !important; border: 1px solid #fff !important;'],
    ['text', 'background: #5f6368 !important; border: 1px solid #fff !important;'],
    ['error', 'background: #fff !important; border: 2px solid #b3261e !important;']]) {
    const span = document.createElement('span');
    span.setAttribute('style', MARK_STYLE + colours);
    span.setAttribute('role', 'img');
    MARKS[kind] = span;
  }
  // The mark beside an element or field is itself a link to the address, so
  // a click on it downloads the file whatever the page's script does with
  // clicks on the element.
  const MARK_LINK = document.createElement('a');
  MARK_LINK.setAttribute('style', `${MARK_STYLE} background: #1a66c2 !important; border: 1px solid #fff !important;`
    + ' cursor: pointer !important;');
  MARK_LINK.rel = 'noopener';
  const kindOf = (row) => (row.tasks ? (row.tasks.some((task) => task.href !== undefined) ? 'link' : 'text')
    : !('address' in row) ? 'error' : row.href !== undefined ? 'link' : 'text');
  function mark(row, title, asLink = false) {
    const host = asLink && row.href !== undefined ? MARK_LINK.cloneNode(false) : MARKS[kindOf(row)].cloneNode(false);
    ours.add(host);
    if (host.nodeName === 'A') host.setAttribute('href', row.href);
    host.title = title;
    host.setAttribute('aria-label', title);
    return host;
  }

  // Keeps `row` for the list, once: its key.
  function remember(row, linkText) {
    const key = rowKey(row, linkText);
    if (foundKeys.has(key)) return key;
    foundKeys.add(key);
    found.push(row);
    foundCount += row.tasks ? row.tasks.length : 1;
    return key;
  }

  // A link element whose target holds a link: its target becomes the
  // address where the core gave one; its tooltip and mark tell the address.
  function showTarget(element, row) {
    const href = element.getAttribute('href');
    const before = element.getAttribute('title');
    remember(row, href);
    rowOf.set(element, row);
    if (row.href !== undefined) element.setAttribute('href', row.href);
    const title = tooltip(row);
    element.title = title;
    const sign = mark(row, title);
    element.after(sign);
    undo.push(() => {
      sign.remove();
      rowOf.delete(element);
      if (element.getAttribute('href') === (row.href ?? href)) element.setAttribute('href', href);
      if (before === null) element.removeAttribute('title'); else element.setAttribute('title', before);
    });
  }

  // A link in a text node: its text split off, made a link where the core
  // gave a target (and it is not in a link already), and marked.
  function showInText(node, row) {
    const [start, end] = row.at;
    const linkText = node.data.slice(start, end);
    remember(row, linkText);
    const after = node.splitText(end);
    const middle = node.splitText(start);
    left.set(node, node.data);
    ours.add(after);
    ours.add(middle);
    read.add(after);
    read.add(middle);
    const enclosing = node.parentElement.closest('a[href], area[href]');
    const title = tooltip(row);
    let link = null;
    if (row.href !== undefined && enclosing === null) {
      link = document.createElement('a');
      ours.add(link);
      link.setAttribute('href', row.href);
      link.rel = 'noreferrer noopener';
      link.title = title;
      middle.replaceWith(link);
      link.append(middle);
      rowOf.set(link, row);
    }
    // A link's text inside the element whose target it is: one mark, the element's.
    const sign = enclosing !== null && rowOf.has(enclosing) ? null : mark(row, title);
    if (sign !== null) (link ?? middle).after(sign);
    undo.push(() => {
      sign?.remove();
      if (link !== null && link.parentNode !== null) link.replaceWith(middle);
      // Joined again where nothing else moved them.
      if (middle.previousSibling === node && middle.nextSibling === after) {
        node.appendData(middle.data + after.data);
        middle.remove();
        after.remove();
      }
    });
  }

  // The links in an attribute of `element` or in a field's value: a mark
  // beside it (after a field, a button, a link; after a list, not inside
  // its options), one for each link, or one for them all where the value
  // holds several (a textarea of links for batch download). A value read
  // again loses its old marks; the same link in two attributes of one
  // element (a button's target and its copy text) is marked once.
  function showBeside(element, key, rows, text) {
    const keys = rows.map((row) => remember(row, text.slice(row.at[0], row.at[1]))).join('\n');
    let marks = besides.get(element);
    if (marks === undefined) besides.set(element, marks = new Map());
    marks.get(key)?.sign.remove();
    marks.delete(key);
    for (const other of marks.values()) if (other.keys === keys) return;
    let sign;
    if (rows.length === 1) {
      sign = mark(rows[0], tooltip(rows[0]), true);
    } else {
      sign = mark({ tasks: rows }, listing([say('markTitleMany', String(rows.length))], rows,
        (row) => ('address' in row ? row.address : row.error ?? '')));
    }
    const place = element.nodeName === 'OPTION' ? element.closest('select') ?? element : element;
    if (place.parentNode === null || place === document.body || place === document.documentElement) return;
    place.after(sign);
    marks.set(key, { sign, keys });
    undo.push(() => sign.remove());
  }

  // Hands `batch` to the core: the promise of its answer.
  function ask(batch) {
    if (batch.length === 0) return Promise.resolve(null);
    const text = batch.map((place) => place.text).join('\n');
    return api.runtime.sendMessage({ type: 'scan', text, page: pageAddress() }).catch(() => null);
  }

  // Shows what the core found in `batch`, a slice at a time.
  async function show(batch, asked, current) {
    const answer = await asked;
    sliceEnd = performance.now() + SLICE;  // the answer came in a task of its own
    if (current !== generation || !answer || !Array.isArray(answer.rows) || answer.rows.length === 0) return;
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
      if (sliceOver()) {
        observer.takeRecords();  // what changed was ours
        await pace();
        if (current !== generation) return;
      }
      const place = batch[index];
      if (textNow(place) !== place.text) continue;  // changed since: read again
      if (place.kind === 'href') showTarget(place.node, rows[0]);
      else if (place.kind === 'text') for (let i = rows.length - 1; i >= 0; i--) showInText(place.node, rows[i]);
      else showBeside(place.node, place.key, rows, place.text);
    }
    observer.takeRecords();
    tellCount();
  }
  // This frame's count of links for the tab's badge (a list counts as its tasks).
  function tellCount() {
    api.runtime.sendMessage({ type: 'count', count: foundCount }).catch(() => {});
  }

  // Reads what is under `roots`, a batch at a time: the next batch is read
  // in the background while this one is shown. The first batch is small:
  // the top of the page, what the user sees first, is shown at once.
  async function readFrom(roots) {
    const current = generation;
    let batch = [];
    let size = 0;
    let limit = FIRST;
    let shown = Promise.resolve();
    const under = [];  // the batches handed over and not shown yet
    editors = shadowRoots.size > 0 || document.querySelector('[contenteditable]') !== null;
    const hand = () => {
      const done = batch;
      const asked = ask(done);
      shown = shown.then(() => show(done, asked, current));
      under.push(shown);
      batch = [];
      size = 0;
    };
    sliceEnd = performance.now() + SLICE;
    for (const root of roots) {
      for (const place of places(root)) {
        if (current !== generation) return;
        if (place === null) {
          if (sliceOver()) await pace();
          continue;
        }
        if (place.kind === 'text' || place.kind === 'href') read.add(place.node);
        else {
          if (!seen.has(place.node)) seen.set(place.node, new Map());
          seen.get(place.node).set(place.key, place.text);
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
        if ((batch.length & 255) === 0 && sliceOver()) await pace();
      }
    }
    hand();
    await shown;
  }

  // While the page is still arriving: the nodes the parser is done with
  // since the last look, as roots to read. The parser only ever adds to the
  // last child of the last open element, so each open element's children
  // but its last are whole; the chain of last children is followed down.
  let handed = new WeakMap();  // an open element: how many of its children were handed over
  function parsedSince() {
    const roots = [];
    for (let parent = document.body; parent !== null;) {
      const children = parent.childNodes;
      const whole = children.length - 1;
      for (let i = handed.get(parent) ?? 0; i < whole; i++) roots.push(children[i]);
      if (whole > (handed.get(parent) ?? 0)) handed.set(parent, whole);
      const last = parent.lastChild;
      parent = last !== null && last.nodeType === Node.ELEMENT_NODE && !UNREAD.has(last.nodeName) ? last : null;
    }
    return roots;
  }

  // Reads `roots` once what is being read is done: the promise of it.
  function queueRead(roots) {
    reading = (reading ?? Promise.resolve()).then(() => readFrom(roots));
    return reading;
  }

  function readPending() {
    settleTimer = 0;
    const roots = [...pending].filter((node) => node.isConnected);
    pending = new Set();
    queueRead(roots);
  }

  // The whole page, less what was read already.
  function readAll() {
    pending = new Set();
    clearTimeout(settleTimer);
    settleTimer = 0;
    queueRead([document.body ?? document.documentElement]).then(() => { if (found.length === 0) tellCount(); });
  }

  // A change this script made, seen between the slices of its work.
  function isOwnChange(record) {
    const { target } = record;
    if (record.type === 'characterData') return left.get(target) === target.data;
    const row = rowOf.get(target);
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
    for (const record of records) {
      if (record.type === 'childList') {
        for (const node of record.addedNodes) if (!ours.has(node)) pending.add(node);
      } else if (!ours.has(record.target) && !isOwnChange(record)) {
        read.delete(record.target);  // its text or target changed: read again
        pending.add(record.target);
      }
    }
    if (pending.size > 0 && settleTimer === 0) settleTimer = setTimeout(readPending, SETTLE);
  });
  function watch(shadowRoot) {
    if (shadowRoots.has(shadowRoot)) return;
    shadowRoots.add(shadowRoot);
    observer.observe(shadowRoot, OPTIONS);
  }
  // What the user types or pastes into a field (a value a script sets makes
  // no event; such fields are read again when the list is asked for).
  function onInput(event) {
    const target = event.composedPath()[0];
    if (!(target instanceof Element) || !FIELDS.has(target.nodeName) || ours.has(target)) return;
    pending.add(target);
    if (settleTimer === 0) settleTimer = setTimeout(readPending, SETTLE);
  }
  // Fields whose value changed since they were read: read again.
  function readFields() {
    const live = [...new Set(fields.map((ref) => ref.deref()))].filter((field) => field !== undefined && field.isConnected);
    fields = live.map((field) => new WeakRef(field));
    const changed = live.filter((field) => seen.get(field)?.get('value') !== field.value);
    if (changed.length === 0) return reading;
    return queueRead(changed);
  }

  function switchOn() {
    if (enabled) return;
    enabled = true;
    document.addEventListener('input', onInput, true);
    document.addEventListener('change', onInput, true);
    if (document.readyState !== 'loading') {
      observer.observe(document, OPTIONS);
      readAll();
      return;
    }
    // The page is still arriving: what the parser is done with is read as
    // it goes, so the first screen is converted before the browser first
    // lays the whole page out. Nodes the parser adds are not observed one by
    // one (a long page adds hundreds of thousands); the frontier is looked
    // at every little while instead. Text and attributes a script changes
    // meanwhile are observed; at DOMContentLoaded everything is.
    observer.observe(document, LOADING);
    const current = generation;
    const tick = () => {
      if (current !== generation || document.readyState !== 'loading') return;
      const roots = parsedSince();
      if (roots.length > 0) queueRead(roots);
      setTimeout(tick, SETTLE);
    };
    tick();
    document.addEventListener('DOMContentLoaded', () => {
      if (current !== generation) return;
      observer.observe(document, OPTIONS);
      readAll();
    }, { once: true });
  }

  function switchOff() {
    if (!enabled) return;
    enabled = false;
    generation++;
    observer.disconnect();
    shadowRoots.clear();
    document.removeEventListener('input', onInput, true);
    document.removeEventListener('change', onInput, true);
    clearTimeout(settleTimer);
    settleTimer = 0;
    pending = new Set();
    for (let i = undo.length - 1; i >= 0; i--) undo[i]();
    undo = [];
    found = [];
    foundKeys = new Set();
    foundCount = 0;
    read = new WeakSet();
    handed = new WeakMap();
    seen = new WeakMap();
    besides = new WeakMap();
    fields = [];
    rowOf = new WeakMap();
    left = new WeakMap();
    reading = null;
    api.runtime.sendMessage({ type: 'count', count: 0 }).catch(() => {});
  }

  // A frame that goes (removed, or its page left) takes its links off the tab's count.
  addEventListener('pagehide', () => api.runtime.sendMessage({ type: 'gone' }).catch(() => {}));
  addEventListener('pageshow', (event) => { if (event.persisted && enabled) tellCount(); });

  let settings = { offSites: {}, allOff: false };
  const siteOn = () => !settings.allOff && settings.offSites[site] !== true;
  function follow(stored) {
    settings = { offSites: stored.offSites ?? {}, allOff: stored.allOff === true };
    if (siteOn()) switchOn(); else switchOff();
  }
  // This script starts with the document, so that its top is read while
  // the rest arrives.
  api.storage.local.get({ offSites: {}, allOff: false }).then(follow);
  api.storage.onChanged.addListener((changes, area) => {
    if (area !== 'local' || !('offSites' in changes || 'allOff' in changes)) return;
    api.storage.local.get({ offSites: {}, allOff: false }).then(follow);
  });

  function copy(text) {
    // The permission to write the clipboard lets a content script copy
    // without the page's focus or a click of its own.
    const area = document.createElement('textarea');
    ours.add(area);
    area.value = text;
    area.style.cssText = 'position: fixed; top: 0; left: 0; opacity: 0;';
    (document.body ?? document.documentElement).append(area);
    area.select();
    let done = false;
    try {
      done = document.execCommand('copy');
    } catch {
      done = false;
    }
    area.remove();
    return done;
  }

  let toastHost = null;
  function toast(text) {
    toastHost?.remove();
    const host = document.createElement('div');
    ours.add(host);
    host.style.cssText = 'display: block !important; position: fixed !important; right: 16px !important;'
      + ' bottom: 16px !important; z-index: 2147483647 !important; margin: 0 !important;';
    const shadow = host.attachShadow({ mode: 'closed' });
    const box = document.createElement('div');
    box.setAttribute('role', 'status');
    box.textContent = text;
    box.style.cssText = 'font: 14px/1.4 system-ui, sans-serif; max-width: 24em; padding: .6em 1em;'
      + ' border-radius: .5em; background: #202124; color: #fff; box-shadow: 0 2px 8px #0006;'
      + ' overflow-wrap: anywhere;';
    shadow.append(box);
    (document.body ?? document.documentElement).append(host);
    toastHost = host;
    setTimeout(() => host.remove(), 5000);
  }

  api.runtime.onMessage.addListener((message, sender, reply) => {
    if (sender.id !== api.runtime.id || message === null || typeof message !== 'object') return false;
    switch (message.type) {
      case 'list':
        Promise.resolve(enabled ? readFields() : null).then(() => reply({
          site, page: pageAddress(), enabled, siteOn: settings.offSites[site] !== true, allOn: !settings.allOff,
          rows: found,
        }));
        return true;
      case 'contextLink':
        // The row of the link the browser says the menu was opened on: its
        // target, as this script made it; never what the page's events say.
        reply({ row: typeof message.linkUrl === 'string' ? found.find((row) => row.href === message.linkUrl) ?? null : null });
        return false;
      case 'copy':
        reply({ done: typeof message.text === 'string' && copy(message.text) });
        return false;
      case 'toast':
        if (typeof message.text === 'string') toast(message.text);
        return false;
      default:
        return false;
    }
  });
})();
