// What every part of the extension shares: the browser's API under one name
// (Firefox's `browser`, Chromium's `chrome`, both answering with promises),
// its messages in the language the browser chose, and that language put on
// one of the extension's own pages.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const say = (name, ...args) => api.i18n.getMessage(name, args.map(String));

function localizePage() {
  document.documentElement.lang = say('language') === 'en' ? 'en' : 'zh-CN';
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = say(element.dataset.text);
}

// Sizes as the hand-over window writes them: bytes, then KiB, MiB… in tenths.
function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KiB', 'MiB', 'GiB', 'TiB', 'PiB'];
  let unit = 0;
  let scale = 1024;
  while (unit + 1 < units.length && bytes / scale >= 1024) {
    scale *= 1024;
    unit++;
  }
  let whole = Math.floor(bytes / scale);
  let tenth = Math.round(((bytes % scale) * 10) / scale);
  if (tenth === 10) {
    whole++;
    tenth = 0;
  }
  return `${whole}.${tenth} ${units[unit]}`;
}

// How far a download got: "1.2 MiB / 2.6 MiB", or what came where the whole is unknown.
function progressText(got, total) {
  return total > 0 && got <= total ? say('sizeOf', sizeText(got), sizeText(total)) : sizeText(got);
}

// The key that makes one link of the rows a page shows more than once: its
// address, or for a list its tasks (a list the page shows twice, in its text
// and in a button, is one list), or for a link with no address its text.
function rowKey(row, linkText) {
  if (row.kind === 'list') return `l${JSON.stringify(row.tasks.map((task) => [task.address, task.path]))}`;
  return 'address' in row ? `a${row.address}` : `e${linkText}`;
}
