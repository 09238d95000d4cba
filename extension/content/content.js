// In every frame of a page: finds where links can be kept (text, link
// targets, other attributes, the values of fields, open shadow roots), a
// batch at a time, and hands them to the core (in the background). What the
// core found is shown in place: each link's real address as a tooltip and a
// small mark beside it; a link target, a link in text or a mark beside an
// element or field points to the address only when the core gave one (a web
// or download address), as the address's own bytes. Nothing decoded enters
// the page as markup, and no field's value is changed. Everything changed is
// put back when the extension is switched off for the site.
//
// This part switches the rest on and off as the user's settings say, and
// answers the background; state.js, walk.js, marks.js and reading.js come
// before it.
'use strict';

(() => {
  const { site, SETTLE } = Content;

  function switchOn() {
    if (Content.state !== null) return;
    const state = Content.state = Content.newState();
    document.addEventListener('input', Content.onInput, true);
    document.addEventListener('change', Content.onInput, true);
    if (document.readyState !== 'loading') {
      Content.observe(false);
      Content.readAll(state);
      return;
    }
    // The page is still arriving: what the parser is done with is read as
    // it goes, so the first screen is converted before the browser first
    // lays the whole page out. Nodes the parser adds are not observed one by
    // one (a long page adds hundreds of thousands); the frontier is looked
    // at every little while instead. Text and attributes a script changes
    // meanwhile are observed; at DOMContentLoaded everything is.
    Content.observe(true);
    const tick = () => {
      if (state !== Content.state || document.readyState !== 'loading') return;
      Content.readParsed(state);
      setTimeout(tick, SETTLE);
    };
    tick();
    document.addEventListener('DOMContentLoaded', () => {
      if (state !== Content.state) return;
      Content.observe(false);
      Content.readAll(state);
    }, { once: true });
  }

  // Everything changed is put back, in the reverse order; what was being
  // read stops with the state it began under.
  function switchOff() {
    const state = Content.state;
    if (state === null) return;
    Content.state = null;
    Content.stopWatching();
    document.removeEventListener('input', Content.onInput, true);
    document.removeEventListener('change', Content.onInput, true);
    clearTimeout(state.settleTimer);
    for (let i = state.undo.length - 1; i >= 0; i--) state.undo[i]();
    Content.tellCount();
  }

  // A frame that goes (removed, or its page left) takes its links off the tab's count.
  addEventListener('pagehide', () => api.runtime.sendMessage({ type: 'gone' }).catch(() => {}));
  addEventListener('pageshow', (event) => { if (event.persisted && Content.state !== null) Content.tellCount(); });

  const siteOn = () => !Content.settings.allOff && Content.settings.offSites[site] !== true;
  function follow(stored) {
    Content.settings = { offSites: stored.offSites ?? {}, allOff: stored.allOff === true };
    if (siteOn()) switchOn(); else switchOff();
  }
  // This script starts with the document, so that its top is read while
  // the rest arrives.
  api.storage.local.get({ offSites: {}, allOff: false }).then(follow);
  api.storage.onChanged.addListener((changes, area) => {
    if (area !== 'local' || !('offSites' in changes || 'allOff' in changes)) return;
    api.storage.local.get({ offSites: {}, allOff: false }).then(follow);
  });

  api.runtime.onMessage.addListener((message, sender, reply) => {
    if (sender.id !== api.runtime.id || message === null || typeof message !== 'object') return false;
    const state = Content.state;
    const found = state?.found ?? [];
    switch (message.type) {
      case 'list':
        Promise.resolve(state !== null ? Content.readFields(state) : null).then(() => reply({
          site, page: Content.pageAddress(), enabled: state !== null, siteOn: Content.settings.offSites[site] !== true,
          allOn: !Content.settings.allOff, rows: state?.found ?? [],
        }));
        return true;
      case 'contextLink':
        // The row of the link the browser says the menu was opened on: its
        // target, as this script made it; never what the page's events say.
        reply({ row: typeof message.linkUrl === 'string' ? found.find((row) => row.href === message.linkUrl) ?? null : null });
        return false;
      case 'copy':
        reply({ done: typeof message.text === 'string' && Content.copy(message.text) });
        return false;
      case 'toast':
        if (typeof message.text === 'string') Content.toast(message.text);
        return false;
      default:
        return false;
    }
  });
})();
