// aria2 over its JSON-RPC interface: the settings the user gave, a test of
// the connection, and sending addresses. Used by the popup, the options page
// and the background (its context menu); each sends only on a user's click.
'use strict';

const Aria2 = (() => {
  const DEFAULT_RPC = 'http://localhost:6800/jsonrpc';

  async function settings() {
    const stored = await api.storage.local.get({ rpc: DEFAULT_RPC, secret: '', dir: '', referer: true, cookies: false });
    return { rpc: String(stored.rpc), secret: String(stored.secret), dir: String(stored.dir), referer: stored.referer !== false,
      cookies: stored.cookies === true };
  }

  // The RPC address as a URL, or null when it is none aria2 listens at.
  function rpcUrl(rpc) {
    try {
      const url = new URL(rpc);
      return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
    } catch {
      return null;
    }
  }

  // The one host the extension asks to reach: the RPC address's (any port;
  // browsers' host patterns carry none).
  function hostPattern(rpc) {
    const url = rpcUrl(rpc);
    return url ? `${url.protocol}//${url.hostname}/*` : null;
  }

  // Whether cookies may go to aria2 at `rpc`: only where they cross no
  // network in the clear (this computer, or https).
  function carriesCookies(rpc) {
    const url = rpcUrl(rpc);
    if (url === null) return false;
    if (url.protocol === 'https:') return true;
    const host = url.hostname;
    return host === 'localhost' || host === '[::1]' || /^127(\.\d{1,3}){3}$/.test(host);
  }

  // The site a file is on, as the browser's permissions name it: the
  // cookies of that site only are read, with the user's leave for it.
  function sitePattern(address) {
    try {
      const url = new URL(address);
      return url.protocol === 'http:' || url.protocol === 'https:' ? `${url.protocol}//${url.hostname}/*` : null;
    } catch {
      return null;
    }
  }

  // The permissions sending `rows` with cookies needs: reading cookies, and
  // each file's own site.
  function cookiePermissions(rows) {
    const origins = [...new Set(rows.map((row) => sitePattern(row.href)).filter((pattern) => pattern !== null))];
    return { permissions: ['cookies'], origins };
  }

  // Where the user allows it, each item gets aria2's `header` lines: the
  // cookies the browser keeps for its own address (never another site's),
  // one `Cookie:` line, and the browser's user agent. What holds a line
  // break or a `;` of its own is left out: it would be another header.
  // aria2 sends a download's headers to every host it is redirected to: a
  // file whose address redirects (an open redirect on the site, https to
  // http) gets no cookie. Asked with a request of the browser's own that it
  // does not follow; no answer in time is taken for a redirect.
  async function redirects(uri) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), 5000);
    try {
      const response = await fetch(uri, { method: 'HEAD', redirect: 'manual', credentials: 'include',
        cache: 'no-store', signal: controller.signal });
      return response.type === 'opaqueredirect' || (response.status >= 300 && response.status < 400);
    } catch {
      return true;
    } finally {
      clearTimeout(timer);
    }
  }

  async function addCookies(items, given) {
    if (!given.cookies || !carriesCookies(given.rpc) || !api.cookies) return;
    const clean = (text) => !/[\u0000-\u001f\u007f;]/.test(text);
    await Promise.all(items.map(async (item) => {
      let cookies = [];
      try {
        cookies = await api.cookies.getAll({ url: item.uri });
      } catch {
        cookies = [];  // no leave for that site: none
      }
      let pairs = cookies.filter((cookie) => clean(cookie.name) && clean(cookie.value))
        .map((cookie) => `${cookie.name}=${cookie.value}`);
      if (pairs.length > 0 && await redirects(item.uri)) pairs = [];
      item.header = [...(pairs.length > 0 ? [`Cookie: ${pairs.join('; ')}`] : []), `User-Agent: ${navigator.userAgent}`];
    }));
  }

  async function allowed(rpc) {
    const pattern = hostPattern(rpc);
    return pattern !== null && api.permissions.contains({ origins: [pattern] });
  }

  let nextId = 1;
  const DEADLINE = 10000;  // ms: an address that holds the request, or trickles its answer, is given up
  // One request: its parsed answer, or a state saying why there is none.
  async function call(rpc, method, params) {
    let response;
    try {
      response = await fetch(rpc, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ jsonrpc: '2.0', id: String(nextId++), method, params }),
        credentials: 'omit',
        cache: 'no-store',
        redirect: 'error',
        signal: AbortSignal.timeout(DEADLINE),  // the answer's body too
      });
    } catch {
      return { state: 'unreachable' };
    }
    let answer;
    try {
      answer = await response.json();
    } catch {
      return { state: 'not-aria2' };
    }
    if (answer === null || typeof answer !== 'object' || answer.jsonrpc !== '2.0') return { state: 'not-aria2' };
    return { state: 'answered', answer };
  }

  const token = (secret) => (secret === '' ? [] : [`token:${secret}`]);
  const unauthorized = (error) => error && typeof error === 'object' && error.message === 'Unauthorized';

  // connected (with aria2's version), unreachable, unauthorized or not-aria2.
  async function test(given) {
    const result = await call(given.rpc, 'aria2.getVersion', token(given.secret));
    if (result.state !== 'answered') return result;
    const { answer } = result;
    if (unauthorized(answer.error)) return { state: 'unauthorized' };
    const version = answer.result && answer.result.version;
    if (typeof version === 'string') return { state: 'connected', version };
    return { state: 'not-aria2' };
  }

  // A download for `row` (a row of the core's scan: its link target, the
  // name the core gives it where its own is no UTF-8 name, and the Referer a
  // file host checks: a task list's own, else the web page it was found on,
  // as the core decided), sent with its Referer where the user leaves that
  // on. Cookies are added by `addCookies`, where the user allows them.
  function item(row, given) {
    const one = { uri: row.href };
    if (typeof row.out === 'string' && row.out !== '') one.out = row.out;
    if (given.referer && typeof row.referer === 'string' && row.referer !== '') one.referer = row.referer;
    return one;
  }

  // Sends each of `items` ({ uri, out, referer, header }) as a download of its own
  // (aria2.addUri, all in one system.multicall): for each, { gid } or
  // { error } with aria2's words; or a state for all of them when aria2 gave
  // no answer.
  async function send(given, items) {
    const calls = items.map(({ uri, out, referer, header }) => {
      const options = {};
      if (given.dir !== '') options.dir = given.dir;
      if (out !== undefined) options.out = out;
      if (referer !== undefined) options.referer = referer;
      if (header !== undefined) options.header = header;
      return { methodName: 'aria2.addUri', params: [...token(given.secret), [uri], options] };
    });
    const result = await call(given.rpc, 'system.multicall', [calls]);
    if (result.state !== 'answered') return result;
    const { answer } = result;
    if (answer.error) return unauthorized(answer.error) ? { state: 'unauthorized' } : { state: 'not-aria2' };
    if (!Array.isArray(answer.result) || answer.result.length !== items.length) return { state: 'not-aria2' };
    const each = answer.result.map((one) => {
      if (Array.isArray(one) && typeof one[0] === 'string') return { gid: one[0] };
      const message = one && typeof one === 'object' && typeof one.message === 'string' ? one.message : '?';
      return { error: message };
    });
    if (each.length > 0 && each.every((one) => one.error === 'Unauthorized')) return { state: 'unauthorized' };
    return { state: 'sent', each };
  }

  // What aria2 says of each of `gids` (aria2.tellStatus, all in one
  // system.multicall): { state: 'answered', each } with, for each, its
  // status fields, or { gone: true } where aria2 no longer knows it; or a
  // state saying why there is no answer.
  const STATUS_KEYS = ['status', 'totalLength', 'completedLength', 'downloadSpeed', 'errorMessage'];
  async function status(given, gids) {
    const calls = gids.map((gid) => ({ methodName: 'aria2.tellStatus', params: [...token(given.secret), gid, STATUS_KEYS] }));
    const result = await call(given.rpc, 'system.multicall', [calls]);
    if (result.state !== 'answered') return result;
    const { answer } = result;
    if (answer.error) return unauthorized(answer.error) ? { state: 'unauthorized' } : { state: 'not-aria2' };
    if (!Array.isArray(answer.result) || answer.result.length !== gids.length) return { state: 'not-aria2' };
    return { state: 'answered', each: answer.result.map((one) => (
      Array.isArray(one) && one[0] !== null && typeof one[0] === 'object' ? one[0] : { gone: true })) };
  }

  // A download as aria2 tells it, in the hand-over window's words:
  // { state ('waiting', 'downloading', 'paused', 'done', 'failed',
  // 'removed', 'gone'), text }.
  function describe(one) {
    if (one.gone) return { state: 'gone', text: say('stateGone') };
    const got = Number(one.completedLength) || 0;
    const total = Number(one.totalLength) || 0;
    const so = progressText(got, total);
    switch (one.status) {
      case 'complete': return { state: 'done', text: say('stateDone') };
      case 'error': return { state: 'failed', text: say('stateFailed', String(one.errorMessage ?? '?')) };
      case 'removed': return { state: 'removed', text: say('stateRemoved') };
      case 'paused': return { state: 'paused', text: say('stateWith', say('statePaused'), so) };
      case 'active': {
        const speed = Number(one.downloadSpeed) || 0;
        return { state: 'downloading', text: say('stateWith', say('stateDownloading'), say('withSpeed', so, `${sizeText(speed)}/s`)) };
      }
      default: return { state: 'waiting', text: say('stateWaiting') };
    }
  }

  // What a state in which aria2 gave no answer says.
  function trouble(state, given) {
    if (state === 'unreachable') return say('unreachable', given.rpc);
    return state === 'unauthorized' ? say('unauthorized') : say('notAria2');
  }

  // What a send's result says of each address sent, [text, accepted]; or,
  // where aria2 gave no answer, one text for all of them.
  function outcome(result, given) {
    if (result.state !== 'sent') return trouble(result.state, given);
    return result.each.map((one) => ('gid' in one ? [say('accepted'), true] : [say('aria2Error', one.error), false]));
  }

  return { DEFAULT_RPC, settings, rpcUrl, hostPattern, carriesCookies, cookiePermissions, addCookies, allowed, test, item, send,
    status, describe, trouble, outcome };
})();
