// The content script's shared parts, in every frame of a page: what never
// changes (the site, the page's address, the places never read), the nodes
// this script made, the pace it keeps, and the state of one switch-on, made
// anew each time the site is switched on and dropped when it is switched off.
// The other parts (walk.js, marks.js, reading.js, content.js) follow it in
// the manifest's order and share `Content`.
'use strict';

// `var`, not `const`: a frame's first document (about:blank) may be replaced
// by a same-origin one in the same window, and the scripts are then run
// again in the same global; each document gets a Content of its own (a
// const would throw there, leaving the first document's switched-on state
// in place and the new document unread).
var Content = (() => {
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

  // The address of the page links here are found on, their Referer: an
  // about:blank or srcdoc frame's is its parent's, as the browser's own.
  function pageAddress() {
    if (location.protocol !== 'about:') return location.href;
    try {
      return window.parent.location.href;
    } catch {
      return document.referrer;
    }
  }

  // What one switch-on found and changed. A reading that began under one
  // state stops when it is no longer the current one.
  function newState() {
    return {
      found: [],               // the page's links, each once: rows as the core wrote them
      foundKeys: new Set(),
      foundCount: 0,           // a list counts as its tasks
      undo: [],                // what puts back each change, in the order made
      read: new WeakSet(),     // text nodes and link elements already read
      seen: new WeakMap(),     // an element's other attributes and value, as last read: key → text
      besides: new WeakMap(),  // an element's marks beside it: key → mark
      fields: [],              // fields read, to read again when the list is asked for (WeakRefs)
      shadowRoots: new Set(),  // the open shadow roots watched for changes
      rowOf: new WeakMap(),    // a link element whose target held a link, and ours: its row
      left: new WeakMap(),     // a text node a link was split from: the text left in it
      handed: new WeakMap(),   // while the page arrives, an open element: how many of its children were handed over
      pending: new Set(),      // what changed since it was read
      settleTimer: 0,
      reading: null,           // the promise of what is being read
      editors: true,           // whether the page may hold an editor, asked once for each reading
    };
  }

  // Lets the page's own work run between slices of ours.
  const SLICE = 30;  // milliseconds of the page's thread one task takes, at most
  const turn = new MessageChannel();
  const waiting = [];
  turn.port1.onmessage = () => waiting.shift()();
  const nextTask = () => new Promise((resolve) => { waiting.push(resolve); turn.port2.postMessage(0); });
  const pacing = {
    sliceEnd: 0,
    // A slice begins (a task of its own began).
    start() { pacing.sliceEnd = performance.now() + SLICE; },
    // True when this slice is over (then `await pace()`); asked without an
    // await, which would let the page's observers run after every node.
    over: () => performance.now() >= pacing.sliceEnd,
    async pace() {
      await nextTask();
      pacing.sliceEnd = performance.now() + SLICE;
    },
  };

  return {
    site,
    pageAddress,
    newState,
    pacing,
    state: null,             // the current switch-on's, or null while switched off
    settings: { offSites: {}, allOff: false },  // the user's switches, as last stored
    toastHost: null,         // the message shown last, until the next replaces it
    ours: new WeakSet(),     // the nodes made here: marks, links, text split off
    // Never read: code, styles and what the page does not show.
    UNREAD: new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'TITLE']),
    FIELDS: new Set(['INPUT', 'TEXTAREA']),
    SETTLE: 60,              // milliseconds the page's changes gather before they are read
  };
})();
