// aria2 over its JSON-RPC interface: the settings the user gave, a test of
// the connection, and sending addresses. Used by the popup, the options page
// and the background (its context menu); each sends only on a user's click.
'use strict';

const Aria2 = (() => {
  const DEFAULT_RPC = 'http://localhost:6800/jsonrpc';

  async function settings() {
    const stored = await api.storage.local.get({ rpc: DEFAULT_RPC, secret: '', dir: '', referer: true });
    return { rpc: String(stored.rpc), secret: String(stored.secret), dir: String(stored.dir), referer: stored.referer !== false };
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

  async function allowed(rpc) {
    const pattern = hostPattern(rpc);
    return pattern !== null && api.permissions.contains({ origins: [pattern] });
  }

  let nextId = 1;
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
  // on. No cookie is sent.
  function item(row, given) {
    const one = { uri: row.href };
    if (typeof row.out === 'string' && row.out !== '') one.out = row.out;
    if (given.referer && typeof row.referer === 'string' && row.referer !== '') one.referer = row.referer;
    return one;
  }

  // Sends each of `items` ({ uri, out, referer }) as a download of its own
  // (aria2.addUri, all in one system.multicall): for each, { gid } or
  // { error } with aria2's words; or a state for all of them when aria2 gave
  // no answer.
  async function send(given, items) {
    const calls = items.map(({ uri, out, referer }) => {
      const options = {};
      if (given.dir !== '') options.dir = given.dir;
      if (out !== undefined) options.out = out;
      if (referer !== undefined) options.referer = referer;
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

  return { DEFAULT_RPC, settings, rpcUrl, hostPattern, allowed, test, item, send, trouble, outcome };
})();
