// The extension's background: the core (WebAssembly, which pages' scripts
// may not run where a page's policy forbids it) reads the text content
// scripts find; the badge counts a page's links; the context menu copies,
// sends and lists; a download button's launch of a link is listed. It sends
// nothing to aria2 but on the user's click in its menu: no message from a
// page or a content script starts a download.
'use strict';

if (typeof importScripts === 'function' && typeof QuenlowCore === 'undefined') {
  importScripts('common.js', 'core.js', 'aria2.js', 'downloads.js');
}

let core = null;
const coreReady = QuenlowCore().then((module) => {
  core = module;
  core._quenlow_language(say('language') === 'en' ? 0 : 1);
});

// The links in `text`, found on the page at `page`: each { kind ('link', or
// 'unusable' where it gives no address), at: [start, end] in the string,
// chain, warnings, address (text), href (what a link may point to), aria2
// (true, or why it may not be sent), out (the name aria2 saves it under,
// where the core gives one), referer (the list's, else the page where it is
// a web page), error }; a task list is one such row of kind 'list' with its
// folder, referer and `tasks`, each a link's fields (of kind 'task') and its
// name, folder, path and referer.
function scan(text, page) {
  const encoder = new TextEncoder();
  const room = Math.max(text.length, page.length) * 3;  // UTF-8 takes at most three bytes for each UTF-16 unit
  const input = core._quenlow_input(room);
  core._quenlow_scan_begin(core.ScanMode.places, Number.MAX_SAFE_INTEGER);
  core._quenlow_scan_page(encoder.encodeInto(page, core.HEAPU8.subarray(input, input + room)).written);
  const { written } = encoder.encodeInto(text, core.HEAPU8.subarray(input, input + room));
  core._quenlow_scan_feed(written);
  core._quenlow_scan_end();
  const output = core._quenlow_scan_output();
  const lines = new TextDecoder().decode(core.HEAPU8.subarray(output, output + core._quenlow_result_size()));
  const bytes = core._quenlow_scan_bytes();
  const decoder = new TextDecoder();
  const rows = [];
  for (const line of lines.split('\n')) {
    if (line === '') continue;
    const row = JSON.parse(line);
    for (const one of [row, ...(row.kind === 'list' ? row.tasks : [])]) {
      for (const key of ['address', 'href']) {
        if (key in one) {
          const [at, size] = one[key];
          one[key] = decoder.decode(core.HEAPU8.subarray(bytes + at, bytes + at + size));
        }
      }
    }
    delete row.line;
    delete row.column;
    rows.push(row);
  }
  return rows;
}

// Each tab's count of links, for its badge: the sum of its frames' counts.
// The frames' counts are kept in the session's storage, as a worker that
// stopped between two messages forgets its variables; the popup asks which
// frames a tab has from them.
let framesWritten = Promise.resolve();
function frameCount(tabId, frameId, count) {
  framesWritten = framesWritten.then(async () => {
    const key = `frames${tabId}`;
    const frames = (await api.storage.session.get(key))[key] ?? {};
    if (count === null) delete frames[frameId]; else frames[frameId] = count;
    await (Object.keys(frames).length > 0 ? api.storage.session.set({ [key]: frames }) : api.storage.session.remove(key));
  }).then(() => paintBadge(tabId)).catch(() => {});
  return framesWritten;
}

// The tab's badge: while the browser fetches files the extension started
// from it, how many are under way (green); else its count of links, on red
// where one of those downloads failed.
async function paintBadge(tabId) {
  const key = `frames${tabId}`;
  const frames = (await api.storage.session.get(key))[key] ?? {};
  const total = Object.values(frames).reduce((sum, n) => sum + n, 0);
  let running = 0;
  let failed = 0;
  if (api.downloads && (await Downloads.permitted())) {
    const ids = new Set((await Downloads.records()).filter((record) => record.tabId === tabId).map((record) => record.id));
    if (ids.size > 0) {
      for (const item of await api.downloads.search({})) {
        if (!ids.has(item.id)) continue;
        if (item.state === 'in_progress' && !item.paused) running++;
        else if (item.state === 'interrupted') failed++;
      }
    }
  }
  const text = running > 0 ? `↓${running}` : total > 0 ? (total > 9999 ? '9999+' : String(total)) : '';
  await api.action.setBadgeBackgroundColor({ tabId, color: running > 0 ? '#1e7b34' : failed > 0 ? '#b3261e' : '#1a66c2' });
  await api.action.setBadgeText({ tabId, text }).catch(() => {});
}

// A download the extension started changed: its tab's badge follows.
async function onDownloadChanged(delta) {
  if (!('state' in delta) && !('paused' in delta)) return;
  const record = (await Downloads.records()).find((one) => one.id === delta.id);
  if (record && Number.isInteger(record.tabId)) paintBadge(record.tabId).catch(() => {});
}
function followDownloads() {
  if (api.downloads && !api.downloads.onChanged.hasListener(onDownloadChanged)) {
    api.downloads.onChanged.addListener(onDownloadChanged);
  }
}
followDownloads();

async function framesOf(tabId) {
  await framesWritten;
  const key = `frames${tabId}`;
  return Object.keys((await api.storage.session.get(key))[key] ?? {}).map(Number).sort((a, b) => a - b);
}
api.tabs.onRemoved.addListener((tabId) => {
  framesWritten = framesWritten.then(() => api.storage.session.remove(`frames${tabId}`)).catch(() => {});
});

// Selections converted from the menu and links caught, until their list
// page takes them: the key of each in its page's address.
const selections = new Map();
function remember(list) {
  const id = String(Date.now()) + Math.random().toString(36).slice(2);
  selections.set(id, list);
  for (const old of [...selections.keys()].slice(0, -8)) selections.delete(old);
  return id;
}

api.runtime.onMessage.addListener((message, sender, reply) => {
  if (sender.id !== api.runtime.id || message === null || typeof message !== 'object') return false;
  if (message.type === 'scan' && typeof message.text === 'string') {
    const page = typeof message.page === 'string' ? message.page : '';
    coreReady.then(() => reply({ rows: scan(message.text, page) }), (error) => reply({ error: String(error) }));
    return true;
  }
  if (message.type === 'count' && sender.tab && Number.isInteger(message.count) && message.count >= 0) {
    frameCount(sender.tab.id, sender.frameId, message.count);
    return false;
  }
  if (message.type === 'gone' && sender.tab) {
    frameCount(sender.tab.id, sender.frameId, null);
    return false;
  }
  if (message.type === 'frames' && Number.isInteger(message.tabId)) {
    framesOf(message.tabId).then(reply);
    return true;
  }
  // The popup started downloads for a tab: its badge follows them.
  if (message.type === 'downloads' && Number.isInteger(message.tabId)
      && typeof sender.url === 'string' && sender.url.startsWith(api.runtime.getURL(''))) {
    paintBadge(message.tabId).catch(() => {});
    return false;
  }
  if (message.type === 'selection' && typeof message.id === 'string') {
    reply(selections.get(message.id) ?? null);
    return false;
  }
  return false;
});

async function createMenus() {
  await api.contextMenus.removeAll();
  api.contextMenus.create({ id: 'copy', title: say('menuCopy'), contexts: ['link'] });
  api.contextMenus.create({ id: 'send', title: say('menuSend'), contexts: ['link'] });
  api.contextMenus.create({ id: 'selection', title: say('menuSelection'), contexts: ['selection'] });
  api.contextMenus.create({ id: 'page', title: say('menuPage'), contexts: ['page'] });
}
api.runtime.onInstalled.addListener(createMenus);
api.runtime.onStartup.addListener(createMenus);

async function toFrame(tab, frameId, message) {
  try {
    return await api.tabs.sendMessage(tab.id, message, { frameId });
  } catch {
    return null;
  }
}

// The link the menu was opened on: as the page's content script read it
// (it knows the link before its address replaced it), else read here.
// The link a menu entry acts on is the one the browser reports: the frame's
// row whose target it is (a link the content script pointed at its
// address), else what the core reads in it. Nothing the page's script did
// with the right-click decides.
async function linkOf(info, tab) {
  const known = await toFrame(tab, info.frameId ?? 0, { type: 'contextLink', linkUrl: info.linkUrl });
  if (known && known.row) return known.row;
  await coreReady;
  return scan(info.linkUrl ?? '', info.frameUrl ?? info.pageUrl ?? tab.url ?? '')[0] ?? null;
}

function tell(tab, frameId, text) {
  return toFrame(tab, frameId, { type: 'toast', text });
}

// A click on an entry of the context menu: what the browser says of it
// (`info`: the entry, the link, the selection, the frame and its page) is
// all that decides what is done.
async function onMenuClicked(info, tab) {
  const frameId = info.frameId ?? 0;
  // Asked first, while the click is being handled: the browser asks the
  // user the first time.
  const asked = info.menuItemId === 'download' ? Downloads.ask() : null;
  if (info.menuItemId === 'page' || info.menuItemId === 'selection') {
    let query = `tab=${tab.id}`;
    if (info.menuItemId === 'selection') {
      await coreReady;
      query = `selection=${remember({ rows: scan(info.selectionText ?? '', info.frameUrl ?? info.pageUrl ?? tab.url ?? '') })}`;
    }
    api.tabs.create({ url: api.runtime.getURL(`popup.html?${query}`), index: tab.index + 1 });
    return;
  }
  const row = await linkOf(info, tab);
  if (info.menuItemId === 'copy') {
    const text = row && 'address' in row ? row.address : info.linkUrl;
    const copied = await toFrame(tab, frameId, { type: 'copy', text });
    if (!copied || !copied.done) tell(tab, frameId, say('copyFailed'));
    return;
  }
  if (info.menuItemId === 'download') {
    if (!row || !('address' in row)) {
      tell(tab, frameId, row ? row.error : say('notSent', say('none')));
      return;
    }
    const { go, not } = Downloads.plan([row]);
    if (not.length > 0) {
      tell(tab, frameId, not[0].reason);
      return;
    }
    if (!(await asked) && !(await Downloads.permitted())) {
      // Where the browser asks for no permission from a menu, the link's
      // list, whose button asks, opens beside the page.
      api.tabs.create({ url: api.runtime.getURL(`popup.html?selection=${remember({ rows: [row] })}`), index: tab.index + 1 });
      return;
    }
    const [one] = await Downloads.start(go, tab.id);
    if ('error' in one) tell(tab, frameId, say('downloadRefused', one.error));
    else paintBadge(tab.id).catch(() => {});
    return;
  }
  if (info.menuItemId === 'send') {
    if (!row || !('address' in row)) {
      tell(tab, frameId, row ? row.error : say('notSent', say('none')));
      return;
    }
    if (row.aria2 !== true) {
      tell(tab, frameId, say('notSent', row.aria2));
      return;
    }
    const settings = await Aria2.settings();
    if (!(await Aria2.allowed(settings.rpc))) {
      tell(tab, frameId, say('setUp'));
      return;
    }
    const items = [Aria2.item(row, settings)];
    await Aria2.addCookies(items, settings);  // where the user allowed that site before
    const said = Aria2.outcome(await Aria2.send(settings, items), settings);
    tell(tab, frameId, Array.isArray(said) ? said[0][0] : said);
  }
}
api.contextMenus.onClicked.addListener(onMenuClicked);

// A site's download button launches a download program's own link by
// pointing the page or a hidden frame at it; where no program takes it, the
// navigation fails, and the browser tells an extension that may see
// navigations (an optional permission, the options' switch). Where the
// failed address is itself one link the core reads, what it holds is listed
// in a tab beside the page, ready to send, with the page as its Referer.
const launched = new Map();  // address → when, so a button's retries list it once
async function onLaunch(details) {
  if (details.tabId < 0 || typeof details.url !== 'string') return;
  const now = Date.now();
  if (now - (launched.get(details.url) ?? 0) < 3000) return;
  launched.set(details.url, now);
  for (const [url, when] of launched) if (now - when >= 3000) launched.delete(url);
  // Only an address that is one link the core reads, whole, is listed: a
  // web, file or browser address is never one.
  await coreReady;
  if (!scan(details.url, '').some((row) => row.at[0] === 0 && row.at[1] === details.url.length)) return;
  // The page that launched it (the frame's parent for a frame, else the page
  // itself), the Referer of what it holds.
  const getFrame = (frameId) => api.webNavigation.getFrame({ tabId: details.tabId, frameId }).catch(() => null);
  let parent = 0;
  if (details.frameId !== 0) parent = details.parentFrameId ?? (await getFrame(details.frameId))?.parentFrameId ?? 0;
  const page = (await getFrame(Math.max(parent, 0)))?.url;
  const rows = scan(details.url, typeof page === 'string' ? page : '')
    .filter((row) => row.at[0] === 0 && row.at[1] === details.url.length);
  const id = remember({ rows, caught: true });
  const tab = await api.tabs.get(details.tabId).catch(() => null);
  api.tabs.create({ url: api.runtime.getURL(`popup.html?selection=${id}`), index: tab ? tab.index + 1 : undefined,
    openerTabId: tab ? tab.id : undefined });
}
function catchLaunches() {
  if (api.webNavigation && !api.webNavigation.onErrorOccurred.hasListener(onLaunch)) {
    api.webNavigation.onErrorOccurred.addListener(onLaunch);
  }
}
catchLaunches();
api.permissions.onAdded.addListener(catchLaunches);
api.permissions.onAdded.addListener(followDownloads);
api.permissions.onRemoved.addListener(() => {
  if (api.webNavigation) api.webNavigation.onErrorOccurred.removeListener(onLaunch);
});
