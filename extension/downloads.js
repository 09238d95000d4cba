// The browser's own downloads, for whoever runs no aria2: which of a page's
// addresses the browser can fetch, each under the folder and name the core
// gave it; starting them; and what has become of them. Used by the popup and
// the background (its context menu and badge); nothing starts but on a
// user's click.
'use strict';

const Downloads = (() => {
  // Firefox's downloads API takes a Referer header. Chromium's refuses it,
  // and a declarativeNetRequest rule does not reach the requests it makes
  // either (measured: the rule sets it on the extension's fetch, not on a
  // download), so a list that names its referer needs aria2 there.
  const takesReferer = api.runtime.getURL('').startsWith('moz-extension:');
  const KEY = 'browserDownloads';
  const KEPT = 2000;  // downloads remembered for the popup, the newest

  const permitted = () => api.permissions.contains({ permissions: ['downloads'] });
  // Asks for the permission (the browser asks the user the first time); it
  // must be called while the click that asked for it is being handled. A
  // permission given otherwise (at install, by a policy) may be refused
  // here: ask `permitted` too.
  const ask = () => api.permissions.request({ permissions: ['downloads'] }).catch(() => false);

  // The address's scheme as the user reads it ("magnet:").
  function schemeOf(address) {
    const match = /^[a-z][a-z0-9+.-]*:/i.exec(address);
    return match ? match[0].toLowerCase() : address.slice(0, 12);
  }

  // What the browser would be given for each row with an address: `go`
  // ({ row, options } for downloads.download) and `not` ({ row, reason }).
  // `rows` is the popup's (a list's tasks inside its row, which gives their
  // referer); a row's folder and name are the core's `out`, already made
  // safe, and a file that is there already is never overwritten.
  function plan(rows) {
    const go = [];
    const not = [];
    const one = (row, list) => {
      if (!('address' in row)) return;
      let url = null;
      try {
        url = typeof row.href === 'string' ? new URL(row.href) : null;
      } catch {
        url = null;
      }
      // Both browsers dropped FTP; a download program's own scheme is no
      // address of theirs at all.
      if (url === null || (url.protocol !== 'http:' && url.protocol !== 'https:')) {
        not.push({ row, reason: say('browserCannot', schemeOf(row.address)) });
        return;
      }
      const listReferer = list && typeof list.referer === 'string' ? list.referer : '';
      if (listReferer !== '' && !takesReferer) {
        not.push({ row, reason: say('needsAria2Referer', listReferer) });
        return;
      }
      const options = { url: url.href, conflictAction: 'uniquify', saveAs: false };
      if (typeof row.out === 'string' && row.out !== '') options.filename = row.out;
      if (takesReferer && typeof row.referer === 'string' && row.referer !== '') {
        options.headers = [{ name: 'Referer', value: row.referer }];
      }
      go.push({ row, options });
    };
    for (const row of rows) {
      if (row.kind === 'list') for (const task of row.tasks) one(task, row);
      else one(row, null);
    }
    return { go, not };
  }

  // A name the browser takes where it refused the core's: Chromium refuses
  // a part that starts with "~" (and Firefox some others) though aria2 and
  // the file systems take it; the folders are kept.
  const portable = (path) => path.split('/').map((part) => part.replace(/^[.~]/, '_').replace(/[. ]+$/, ''))
    .filter((part) => part !== '').join('/');

  async function startOne(options) {
    try {
      return { id: await api.downloads.download(options) };
    } catch (error) {
      const said = String(error && error.message ? error.message : error);
      const other = typeof options.filename === 'string' ? portable(options.filename) : '';
      if (other !== '' && other !== options.filename) {
        try {
          return { id: await api.downloads.download({ ...options, filename: other }) };
        } catch {
          // what the browser said of the core's name is the clearer
        }
      }
      return { error: said };
    }
  }

  // A start the browser never answers (seen in Chromium for a file that
  // fails at once, a 404) must hold up no other: all are started at once,
  // each with a deadline, and one past it is looked for among the browser's
  // downloads, where it may have begun and failed.
  const START_TIME = 15000;
  async function startWithin(options) {
    let timer;
    const late = new Promise((resolve) => { timer = setTimeout(() => resolve(null), START_TIME); });
    const one = await Promise.race([startOne(options), late]);
    clearTimeout(timer);
    if (one !== null) return one;
    const found = await api.downloads.search({ url: options.url, orderBy: ['-startTime'], limit: 1 }).catch(() => []);
    return found.length > 0 ? { id: found[0].id } : { error: say('startTimedOut', String(START_TIME / 1000)) };
  }

  // Starts each of `go`; remembers each started one for the tab `tabId`:
  // for each, { id } or { error } with the browser's words.
  async function start(go, tabId) {
    const each = await Promise.all(go.map(({ options }) => startWithin(options)));
    const started = go.map(({ options }, i) => ({ id: each[i].id, url: options.url, filename: options.filename ?? '', tabId }))
      .filter((record) => record.id !== undefined);
    if (started.length > 0) {
      const known = await records();
      await api.storage.session.set({ [KEY]: [...known, ...started].slice(-KEPT) });
    }
    return each;
  }

  async function records() {
    return (await api.storage.session.get(KEY))[KEY] ?? [];
  }

  // The key by which a row and the download started for it meet: its
  // address and the name it was saved under.
  const keyOf = (url, filename) => `${url}\n${filename}`;
  function rowKeyOf(row) {
    try {
      return keyOf(new URL(row.href).href, typeof row.out === 'string' ? row.out : '');
    } catch {
      return null;
    }
  }

  // Why a download stopped, as the browser names it, in words.
  const REASONS = {
    SERVER_FORBIDDEN: 'reasonForbidden', SERVER_UNAUTHORIZED: 'reasonForbidden', SERVER_BAD_CONTENT: 'reasonMissing',
    SERVER_FAILED: 'reasonServer', NETWORK_FAILED: 'reasonNetwork', NETWORK_TIMEOUT: 'reasonNetwork',
    NETWORK_DISCONNECTED: 'reasonNetwork', FILE_NO_SPACE: 'reasonNoSpace', FILE_ACCESS_DENIED: 'reasonFile',
    FILE_FAILED: 'reasonFile', USER_CANCELED: 'reasonCanceled',
  };

  // A download as the popup shows it: { state ('waiting', 'downloading',
  // 'paused', 'done', 'failed'), text }.
  function describe(item) {
    if (item.state === 'complete') return { state: 'done', text: say('stateDone') };
    if (item.state === 'interrupted') {
      const reason = REASONS[item.error] ? say(REASONS[item.error]) : String(item.error ?? '?');
      return { state: 'failed', text: say('stateFailed', reason) };
    }
    const got = Number(item.bytesReceived) || 0;
    const total = Number(item.totalBytes) || 0;
    const so = progressText(got, total);
    if (item.paused) return { state: 'paused', text: say('stateWith', say('statePaused'), so) };
    if (got === 0) return { state: 'waiting', text: say('stateWaiting') };
    return { state: 'downloading', text: say('stateWith', say('stateDownloading'), so) };
  }

  return { takesReferer, permitted, ask, plan, start, records, keyOf, rowKeyOf, describe };
})();
