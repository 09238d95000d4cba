// The toolbar's popup, and the same list in a tab of its own for the context
// menu: a page's links (or a selection's), each address as text with its
// chain of schemes and warnings; copy, save and send one or all. Sending to
// aria2 happens only here, on the user's click.
'use strict';

localizePage();

const SHOWN = 1000;  // rows listed; copying, saving and sending take them all
const $ = (id) => document.getElementById(id);
const query = new URLSearchParams(location.search);
const inTab = query.has('tab') || query.has('selection');
if (!inTab) document.body.classList.add('popup');
else document.querySelector('main').classList.add('page');

let rows = [];
let site = '';

function line(text, kind) {
  const p = document.createElement('div');
  p.className = kind;
  p.textContent = text;
  return p;
}

// Whether files go to aria2 with their sites' cookies, known before a click
// (the browser asks for a permission only while the click is being
// handled); and the popup says so, and to where.
let sendsCookies = false;
function followSettings() {
  Aria2.settings().then((settings) => {
    sendsCookies = settings.cookies && Aria2.carriesCookies(settings.rpc);
    $('cookieNote').hidden = !settings.cookies;
    $('cookieNote').textContent = sendsCookies ? say('cookiesSent', settings.rpc) : say('cookiesNotUsed', settings.rpc);
    $('cookieNote').className = sendsCookies ? 'note' : 'warning';
  });
}
followSettings();
api.storage.onChanged.addListener((changes, area) => {
  if (area === 'local' && ('cookies' in changes || 'rpc' in changes)) followSettings();
});

async function send(chosen) {
  // Leave to read the cookies of these files' sites, asked first.
  const cookiesAsked = sendsCookies ? api.permissions.request(Aria2.cookiePermissions(chosen)).catch(() => false) : null;
  const settings = await Aria2.settings();
  if (!(await Aria2.allowed(settings.rpc))) {
    $('setup').hidden = false;
    return null;
  }
  const items = chosen.map((row) => Aria2.item(row, settings));
  await cookiesAsked;  // a site the user did not allow gives no cookie
  await Aria2.addCookies(items, settings);
  return { settings, result: await Aria2.send(settings, items) };
}

// A task list: its folder, what is wrong with it, and its tasks, each as a
// link is listed.
function group(row) {
  const li = document.createElement('li');
  li.className = 'group';
  li.append(line(`${say('list', String(row.tasks.length))}${row.folder ? ` · ${row.folder}` : ''}`, 'address'));
  for (const warning of row.warnings ?? []) li.append(line(warning, 'warning'));
  if ('error' in row) li.append(line(row.error, 'error'));
  if (row.tasks.some((task) => 'address' in task)) {
    const actions = document.createElement('div');
    actions.className = 'row-actions';
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = say('downloadList');
    const result = line('', 'note');
    result.setAttribute('role', 'status');
    button.addEventListener('click', () => download([row], result));
    actions.append(button);
    li.append(actions, result);
  }
  const tasks = document.createElement('ul');
  tasks.append(...row.tasks.map(item));
  li.append(tasks);
  return li;
}

function item(row) {
  if (row.kind === 'list') return group(row);
  const li = document.createElement('li');
  const text = 'address' in row ? row.address : '';
  if (row.path) li.append(line(row.path, 'meta'));
  if ('address' in row) li.append(line(text, 'address'));
  li.append(line(`${say('chain')}: ${row.chain.join(' › ')}`, 'meta'));
  for (const warning of row.warnings ?? []) li.append(line(warning, 'warning'));
  if ('error' in row) li.append(line(row.error, 'error'));
  const status = line('', 'note');
  status.setAttribute('role', 'status');
  if ('address' in row) {
    const actions = document.createElement('div');
    actions.className = 'row-actions';
    const copy = document.createElement('button');
    copy.type = 'button';
    copy.textContent = say('copy');
    copy.addEventListener('click', async () => {
      await navigator.clipboard.writeText(text);
      status.textContent = say('copied');
      status.className = 'ok';
    });
    actions.append(copy);
    if (row.aria2 === true) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = say('send');
      button.addEventListener('click', async () => {
        const sent = await send([row]);
        if (sent === null) return;
        const said = Aria2.outcome(sent.result, sent.settings);
        const [message, accepted] = Array.isArray(said) ? said[0] : [said, false];
        status.textContent = message;
        status.className = accepted ? 'ok' : 'error';
        followSent([row], sent.result);
      });
      actions.append(button);
    } else {
      status.textContent = say('notSent', row.aria2);
    }
    li.append(actions);
  }
  li.append(status);
  row.status = status;
  row.actions = li.querySelector('.row-actions');
  return li;
}

// Every link and task, a task list's tasks where it stands.
const flat = () => rows.flatMap((row) => (row.kind === 'list' ? row.tasks : [row]));

function render(title, emptyText) {
  $('title').textContent = title;
  const list = $('links');
  list.replaceChildren(...rows.slice(0, SHOWN).map(item));
  const count = flat().length;
  $('status').textContent = count === 0 ? emptyText : count === 1 ? say('countOne') : say('count', count);
  $('all').hidden = !flat().some((row) => 'address' in row);
  $('more').hidden = count <= SHOWN;
  if (count > SHOWN) $('more').textContent = say('more', count - SHOWN);
  byDownload.clear();
  byGid.clear();
  followEarlier();
  followEarlierAria2();
}

const addresses = () => flat().filter((row) => 'address' in row).map((row) => row.address);
$('copyAll').addEventListener('click', async () => {
  await navigator.clipboard.writeText(addresses().join('\n') + '\n');
  $('allResult').textContent = say('copied');
});
$('saveAll').addEventListener('click', () => {
  const url = URL.createObjectURL(new Blob([addresses().join('\n') + '\n'], { type: 'text/plain;charset=utf-8' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = `${site || 'links'}.txt`;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
});
$('sendAll').addEventListener('click', async () => {
  const chosen = flat().filter((row) => 'address' in row && row.aria2 === true);
  for (const row of flat()) {
    if ('address' in row && row.aria2 !== true && row.status) row.status.textContent = say('notSent', row.aria2);
  }
  if (chosen.length === 0) return;
  const sent = await send(chosen);
  if (sent === null) return;
  const said = Aria2.outcome(sent.result, sent.settings);
  if (!Array.isArray(said)) {
    $('allResult').textContent = said;
    $('allResult').className = 'error';
    return;
  }
  said.forEach(([message, accepted], i) => {
    if (chosen[i].status) {
      chosen[i].status.textContent = message;
      chosen[i].status.className = accepted ? 'ok' : 'error';
    }
  });
  const refused = said.filter(([, accepted]) => !accepted).length;
  $('allResult').textContent = say('sent', said.length - refused, refused);
  $('allResult').className = refused === 0 ? 'ok' : 'warning';
  followSent(chosen, sent.result);
});
// The browser's own downloads: started on a click, for `chosen` rows (a
// list's tasks, each in its folder); those the browser cannot fetch are
// said first, each with the reason.
let tabId = null;
async function download(chosen, result) {
  const asked = Downloads.ask();  // while the click is being handled: the browser asks the user once
  const { go, not } = Downloads.plan(chosen);
  for (const { row, reason } of not) setStatus(row, reason, 'warning');
  if (go.length === 0) {
    result.textContent = say('downloadStarted', 0, not.length);
    result.className = 'warning';
    return;
  }
  if (!(await asked) && !(await Downloads.permitted())) {
    result.textContent = say('downloadsDenied');
    result.className = 'error';
    return;
  }
  const each = await Downloads.start(go, tabId);
  each.forEach((one, i) => {
    if ('error' in one) setStatus(go[i].row, say('downloadRefused', one.error), 'error');
    else byDownload.set(one.id, go[i].row);
  });
  const started = each.filter((one) => 'id' in one).length;
  api.runtime.sendMessage({ type: 'downloads', tabId }).catch(() => {});  // the badge follows them
  result.textContent = say('downloadStarted', started, go.length - started + not.length);
  result.className = started === go.length && not.length === 0 ? 'ok' : 'warning';
  follow();
}
$('downloadAll').addEventListener('click', () => download(rows, $('allResult')));

// A row's status line; `state`, where a download's, kept beside it.
function setStatus(row, text, kind, state) {
  if (!row.status) return;
  row.status.textContent = text;
  row.status.className = kind;
  if (state !== undefined) row.status.dataset.state = state;
}

// The rows `records` name by their key (an address and the name it is saved
// under), each under its record's id: the newest record of a row wins.
function rowsOf(records, keyOf, idOf, into) {
  const byKey = new Map(records.map((record) => [keyOf(record), idOf(record)]));
  for (const row of flat()) {
    const key = 'href' in row ? Downloads.rowKeyOf(row) : null;
    if (key !== null && byKey.has(key)) into.set(byKey.get(key), row);
  }
}

// The rows whose downloads the browser is fetching, by download: what they
// show follows the browser's downloads while the popup is open (once a
// second while any is under way, as Chromium tells no progress as it goes).
const byDownload = new Map();
const KINDS = { done: 'ok', failed: 'error', waiting: 'note', downloading: 'note', paused: 'warning', removed: 'warning',
  gone: 'warning' };
let following = 0;
let reading = null;  // one reading of the downloads at a time; a change meanwhile reads again after it
let readAgain = false;
function follow() {
  if (reading !== null) {
    readAgain = true;
    return reading;
  }
  reading = readDownloads().finally(() => {
    reading = null;
    if (readAgain) {
      readAgain = false;
      follow();
    }
  });
  return reading;
}
async function readDownloads() {
  clearTimeout(following);
  following = 0;
  if (byDownload.size === 0 || !(await Downloads.permitted())) return;
  const items = new Map((await api.downloads.search({})).map((item) => [item.id, item]));
  let underWay = false;
  for (const [id, row] of byDownload) {
    const item = items.get(id);
    if (item === undefined) continue;  // removed from the browser's list
    const { state, text } = Downloads.describe(item);
    setStatus(row, text, KINDS[state], state);
    if (state === 'downloading' || state === 'waiting') underWay = true;
    if (state === 'done' && row.actions && !row.actions.querySelector('.show')) {
      const show = document.createElement('button');
      show.type = 'button';
      show.className = 'show';
      show.textContent = say('showFile');
      show.addEventListener('click', () => api.downloads.show(id));
      row.actions.append(show);
    }
  }
  if (underWay) following = setTimeout(follow, 1000);
}

// What was downloaded before the popup opened: each row's newest download.
async function followEarlier() {
  if (!(await Downloads.permitted())) return;
  rowsOf(await Downloads.records(), (record) => Downloads.keyOf(record.url, record.filename), (record) => record.id,
    byDownload);
  follow();
  if (!listening && api.downloads?.onChanged) {
    api.downloads.onChanged.addListener(() => follow());
    listening = true;
  }
}
let listening = false;

// The rows aria2 took, by GID: while the popup is open they follow what
// aria2 says of them, once a second until each has ended; nothing is asked
// of aria2 while the popup is closed. The GIDs are kept for the session, so
// the popup opened again finds them.
const SENT = 'aria2Sent';
const byGid = new Map();
const ENDED = new Set(['done', 'failed', 'removed', 'gone']);
let polling = 0;
async function followSent(chosen, result) {
  if (result.state !== 'sent') return;
  const records = [];
  result.each.forEach((one, i) => {
    if (!('gid' in one)) return;
    byGid.set(one.gid, chosen[i]);
    const key = Downloads.rowKeyOf(chosen[i]);
    if (key !== null) records.push({ gid: one.gid, key });
  });
  const known = (await api.storage.session.get(SENT))[SENT] ?? [];
  await api.storage.session.set({ [SENT]: [...known, ...records].slice(-2000) });
  followAria2();
}
async function followAria2() {
  clearTimeout(polling);
  polling = 0;
  if (byGid.size === 0) return;
  const settings = await Aria2.settings();
  if (!(await Aria2.allowed(settings.rpc))) return;
  const gids = [...byGid.keys()];
  const result = await Aria2.status(settings, gids);
  let open = result.state !== 'answered';  // aria2 away for a moment: asked again
  if (result.state === 'answered') {
    result.each.forEach((one, i) => {
      const row = byGid.get(gids[i]);
      const { state, text } = Aria2.describe(one);
      setStatus(row, text, KINDS[state] ?? 'note', state);
      if (ENDED.has(state)) byGid.delete(gids[i]);
      else open = true;
    });
  }
  if (open && byGid.size > 0) polling = setTimeout(followAria2, 1000);
}
async function followEarlierAria2() {
  const records = (await api.storage.session.get(SENT))[SENT] ?? [];
  if (records.length === 0) return;
  rowsOf(records, (record) => record.key, (record) => record.gid, byGid);
  followAria2();
}

$('openOptions').addEventListener('click', () => api.runtime.openOptionsPage());

// What one frame of the tab answers, or null.
async function askFrame(tabId, frameId) {
  try {
    return await api.tabs.sendMessage(tabId, { type: 'list' }, { frameId });
  } catch {
    return null;
  }
}

// The whole tab's links: the top frame's, then each other frame's not
// listed yet, each with the Referer of the page it was found on.
async function showTab(tabId) {
  const frameIds = [0, ...(await api.runtime.sendMessage({ type: 'frames', tabId }).catch(() => []) ?? [])
    .filter((id) => id !== 0)];
  const answers = await Promise.all(frameIds.map((frameId) => askFrame(tabId, frameId)));
  const answer = answers[0];
  if (!answer) {
    $('title').textContent = say('popupTitle');
    $('status').textContent = say('unavailable');
    return;
  }
  site = answer.site;
  rows = [];
  const keys = new Set();
  for (const one of answers) {
    if (!one || !Array.isArray(one.rows)) continue;
    for (const row of one.rows) {
      const key = 'address' in row || row.kind === 'list' ? rowKey(row) : null;
      if (key !== null && keys.has(key)) continue;
      if (key !== null) keys.add(key);
      rows.push(row);
    }
  }
  $('switches').hidden = false;
  $('site').textContent = site;
  $('siteOn').checked = answer.siteOn;
  $('allOn').checked = answer.allOn;
  render(say('popupTitle'), answer.enabled ? say('none') : say('off'));
}

async function toggle(change) {
  const stored = await api.storage.local.get({ offSites: {}, allOff: false });
  change(stored);
  await api.storage.local.set(stored);
}
$('siteOn').addEventListener('change', () => toggle((stored) => {
  if ($('siteOn').checked) delete stored.offSites[site]; else stored.offSites[site] = true;
}).then(refresh));
$('allOn').addEventListener('change', () => toggle((stored) => { stored.allOff = !$('allOn').checked; }).then(refresh));

let refresh = () => {};
(async () => {
  if (query.has('selection')) {
    const answer = await api.runtime.sendMessage({ type: 'selection', id: query.get('selection') });
    rows = answer ? answer.rows : [];
    const title = answer && answer.caught ? say('caughtTitle') : say('selectionTitle');
    document.title = title;
    render(title, say('noneSelection'));
    return;
  }
  tabId = query.has('tab') ? Number(query.get('tab'))
    : (await api.tabs.query({ active: true, currentWindow: true }))[0]?.id ?? null;
  document.title = say('popupTitle');
  refresh = () => setTimeout(() => showTab(tabId), 300);
  await showTab(tabId);
})();
