// In every page: finds where text and link targets are, a batch at a time,
// and hands them to the core (in the background). What the core found is
// shown in place: each link's real address as a tooltip and a small mark
// beside it; a link target or a link in text points to the address only
// when the core gave one (a web or download address), as the address's own
// bytes. Nothing decoded enters the page as markup. Everything changed is
// put back when the extension is switched off for the site.
'use strict';

(() => {
  // Where text is not the page's prose, or not the page's to change.
  const SKIPPED = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEXTAREA', 'TEMPLATE', 'TITLE', 'OPTION', 'SELECT']);
  const BATCH = 160 * 1024;  // characters handed over at once (fewer, larger batches mean fewer re-layouts)
  const SLICE = 16;          // milliseconds of the page's thread one task takes, at most
  const SETTLE = 60;         // milliseconds the page's changes gather before they are read

  const site = location.hostname || location.protocol;
  let enabled = false;
  let generation = 0;           // a switch off ends what the last reading still had to do
  let found = [];               // the page's links, each once: rows as the core wrote them
  let foundKeys = new Set();
  let undo = [];                // what puts back each change, in the order made
  const ours = new WeakSet();   // the nodes made here: marks, links, text split off
  let read = new WeakSet();     // text nodes and link elements already read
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
  // editable would lay the page out each time.)
  const unreadText = (node) =>
    !read.has(node) && node.data !== '' && node.parentElement.closest('[contenteditable]') === null;

  // The text nodes and link elements under `root` not read yet, in the
  // order of the page: { node, text, href }.
  function* places(root) {
    if (root.nodeType === Node.TEXT_NODE) {
      if (root.parentElement && !SKIPPED.has(root.parentElement.nodeName) && !isOurs(root) && unreadText(root)) {
        yield { node: root, text: root.data, href: false };
      }
      return;
    }
    if (root.nodeType !== Node.ELEMENT_NODE || SKIPPED.has(root.nodeName) || isOurs(root)) return;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    for (let node = root; node !== null;) {
      if (node.nodeType === Node.TEXT_NODE) {
        if (unreadText(node)) yield { node, text: node.data, href: false };
      } else if (SKIPPED.has(node.nodeName) || ours.has(node)) {
        node = walker.nextSibling() ?? nextOutside(walker, root);
        continue;
      } else if ((node.nodeName === 'A' || node.nodeName === 'AREA') && node.hasAttribute('href') && !read.has(node)) {
        yield { node, text: node.getAttribute('href'), href: true };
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

  // A task list's tooltip: how many tasks, then the first of them.
  const LISTED = 10;
  function tooltip(row) {
    if (row.tasks) {
      const lines = [say('markTitleList', String(row.tasks.length))];
      if ('error' in row) lines.push(row.error);
      for (const task of row.tasks.slice(0, LISTED)) {
        const name = [task.folder, task.name].filter(Boolean).join('/');
        lines.push(`${name ? `${name}: ` : ''}${'address' in task ? task.address : task.error}`);
      }
      if (row.tasks.length > LISTED) lines.push('…');
      return lines.join('\n');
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
  function mark(row, title) {
    const kind = row.tasks ? (row.tasks.some((task) => task.href !== undefined) ? 'link' : 'text')
      : !('address' in row) ? 'error' : row.href !== undefined ? 'link' : 'text';
    const host = MARKS[kind].cloneNode(false);
    ours.add(host);
    host.title = title;
    host.setAttribute('aria-label', title);
    return host;
  }

  function remember(row, linkText) {
    // A list the page shows twice (in its text and in a button) is one list.
    const key = row.tasks ? `l${JSON.stringify(row.tasks.map((task) => [task.address, task.folder, task.name]))}`
      : 'address' in row ? `a${row.address}` : `e${linkText}`;
    if (foundKeys.has(key)) return;
    foundKeys.add(key);
    found.push(row);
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

  // Hands `batch` to the core: the promise of its answer.
  function ask(batch) {
    if (batch.length === 0) return Promise.resolve(null);
    const text = batch.map((place) => place.text).join('\n');
    return api.runtime.sendMessage({ type: 'scan', text }).catch(() => null);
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
      const { node, text, href } = batch[index];
      if (href) {
        if (node.isConnected && node.getAttribute('href') === text) showTarget(node, rows[0]);
      } else if (node.isConnected && node.data === text) {
        for (let i = rows.length - 1; i >= 0; i--) showInText(node, rows[i]);
      }
    }
    observer.takeRecords();
    // A list counts as its tasks.
    const count = found.reduce((sum, row) => sum + (row.tasks ? row.tasks.length : 1), 0);
    api.runtime.sendMessage({ type: 'count', count }).catch(() => {});
  }

  // Reads what is under `roots`, a batch at a time: the next batch is read
  // in the background while this one is shown.
  async function readFrom(roots) {
    const current = generation;
    let batch = [];
    let size = 0;
    let shown = Promise.resolve();
    const hand = () => {
      const done = batch;
      const asked = ask(done);
      shown = shown.then(() => show(done, asked, current));
      batch = [];
      size = 0;
    };
    sliceEnd = performance.now() + SLICE;
    for (const root of roots) {
      for (const place of places(root)) {
        if (current !== generation) return;
        read.add(place.node);
        batch.push(place);
        size += place.text.length + 1;
        if (size >= BATCH) {
          const before = shown;  // at most two batches under way
          hand();
          await before;
        }
        if ((batch.length & 255) === 0 && sliceOver()) await pace();
      }
    }
    hand();
    await shown;
  }

  function readPending() {
    settleTimer = 0;
    const roots = [...pending].filter((node) => node.isConnected);
    pending = new Set();
    const previous = reading ?? Promise.resolve();
    reading = previous.then(() => readFrom(roots));
  }

  // A change this script made, seen between the slices of its work.
  function isOwnChange(record) {
    const { target } = record;
    if (record.type === 'characterData') return left.get(target) === target.data;
    const row = rowOf.get(target);
    return row !== undefined && row.href !== undefined && target.getAttribute('href') === row.href;
  }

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

  function switchOn() {
    if (enabled) return;
    enabled = true;
    observer.observe(document.documentElement,
      { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['href'] });
    reading = readFrom([document.body ?? document.documentElement]);
  }

  function switchOff() {
    if (!enabled) return;
    enabled = false;
    generation++;
    observer.disconnect();
    clearTimeout(settleTimer);
    settleTimer = 0;
    pending = new Set();
    for (let i = undo.length - 1; i >= 0; i--) undo[i]();
    undo = [];
    found = [];
    foundKeys = new Set();
    read = new WeakSet();
    rowOf = new WeakMap();
    left = new WeakMap();
    reading = null;
    api.runtime.sendMessage({ type: 'count', count: 0 }).catch(() => {});
  }

  let settings = { offSites: {}, allOff: false };
  const siteOn = () => !settings.allOff && settings.offSites[site] !== true;
  function follow(stored) {
    settings = { offSites: stored.offSites ?? {}, allOff: stored.allOff === true };
    if (siteOn()) switchOn(); else switchOff();
  }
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
        Promise.resolve(reading).then(() => reply({
          site, page: location.href, enabled, siteOn: settings.offSites[site] !== true, allOn: !settings.allOff,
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
