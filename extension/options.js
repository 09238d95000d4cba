// The options: where aria2 listens, its secret and download folder, a test
// of the connection, cookies for aria2, catching sites' download buttons,
// and the switch for all sites. The permission to reach aria2's host is asked for here, for
// that host only, on the user's click.
'use strict';

localizePage();
document.title = say('optionsTitle');

const $ = (id) => document.getElementById(id);
const result = $('result');
function show(text, kind) {
  result.textContent = text;
  result.className = kind;
}

Aria2.settings().then((settings) => {
  $('rpc').value = settings.rpc;
  $('secret').value = settings.secret;
  $('dir').value = settings.dir;
  $('referer').checked = settings.referer;
  $('cookies').checked = settings.cookies;
  cookieState();
});
api.storage.local.get({ allOff: false }).then((stored) => { $('allOn').checked = stored.allOff !== true; });
$('allOn').addEventListener('change', () => api.storage.local.set({ allOff: !$('allOn').checked }));

// The fields as settings, and the browser's permission for their host,
// asked for at once: a browser asks only while the click is being handled.
function given() {
  const settings = { rpc: $('rpc').value.trim(), secret: $('secret').value, dir: $('dir').value.trim(),
    referer: $('referer').checked };
  const pattern = Aria2.hostPattern(settings.rpc);
  const permitted = pattern === null ? Promise.resolve(false)
    : api.permissions.request({ origins: [pattern] }).catch(() => false);
  return { settings, pattern, permitted };
}

$('form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const { settings, pattern, permitted } = given();
  if (pattern === null) return show(say('badAddress'), 'error');
  await api.storage.local.set(settings);
  show(await permitted ? say('saved') : `${say('saved')} ${say('denied')}`, await permitted ? 'ok' : 'warning');
});

$('test').addEventListener('click', async () => {
  const { settings, pattern, permitted } = given();
  if (pattern === null) return show(say('badAddress'), 'error');
  if (!(await permitted)) return show(say('denied'), 'error');
  show(say('testing'), 'note');
  const answer = await Aria2.test(settings);
  if (answer.state === 'connected') show(say('connected', answer.version), 'ok');
  else show(Aria2.trouble(answer.state, settings), 'error');
});

// Cookies for aria2: the permission to read them asked for on the user's
// click, given back when switched off; the option says where it cannot be
// used (an RPC address that is neither this computer nor https).
const COOKIES = { permissions: ['cookies'] };
function cookieState() {
  const rpc = $('rpc').value.trim();
  const unused = $('cookies').checked && !Aria2.carriesCookies(rpc);
  $('cookiesResult').textContent = unused ? say('cookiesNotUsed', rpc) : '';
  $('cookiesResult').className = unused ? 'warning' : '';
}
$('rpc').addEventListener('input', cookieState);
$('cookies').addEventListener('change', async () => {
  if (!$('cookies').checked) {
    await api.storage.local.set({ cookies: false });
    await api.permissions.remove(COOKIES).catch(() => false);
    cookieState();
    return;
  }
  const asked = api.permissions.request(COOKIES).catch(() => false);
  const held = (await asked) || (await api.permissions.contains(COOKIES));
  $('cookies').checked = held;
  await api.storage.local.set({ cookies: held });
  cookieState();
  if (!held) {
    $('cookiesResult').textContent = say('cookiesDenied');
    $('cookiesResult').className = 'warning';
  }
});

// Catching download buttons is the optional permission to see navigations:
// on while the browser gives it, asked for on the user's click, given back
// when switched off.
const NAVIGATION = { permissions: ['webNavigation'] };
api.permissions.contains(NAVIGATION).then((held) => { $('oneClick').checked = held; });
$('oneClick').addEventListener('change', async () => {
  $('oneClickResult').textContent = '';
  if (!$('oneClick').checked) {
    await api.permissions.remove(NAVIGATION).catch(() => false);
    return;
  }
  const given = await api.permissions.request(NAVIGATION).catch(() => false);
  $('oneClick').checked = given;
  if (!given) {
    $('oneClickResult').textContent = say('oneClickDenied');
    $('oneClickResult').className = 'warning';
  }
});
