// What the core found, shown in place: a link target pointed at the
// address, a link in text split off and made a link, a mark beside an
// element or a field; each with a tooltip. Every change is recorded with
// what puts it back. Also the copy and the toast the background asks for.
'use strict';

Object.assign(Content, (() => {
  const { ours } = Content;

  // A tooltip of several links (a task list's tasks, the links of one
  // field): its head, then the first of them, each as `line` gives it.
  const LISTED = 10;
  function listing(head, items, line) {
    const lines = [...head, ...items.slice(0, LISTED).map(line)];
    if (items.length > LISTED) lines.push('…');
    return lines.join('\n');
  }
  function tooltip(row) {
    if (row.kind === 'list') {
      return listing([say('markTitleList', String(row.tasks.length)), ...('error' in row ? [row.error] : [])], row.tasks,
        (task) => `${task.path ? `${task.path}: ` : ''}${'address' in task ? task.address : task.error}`);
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
  // The mark beside an element or field is itself a link to the address, so
  // a click on it downloads the file whatever the page's script does with
  // clicks on the element.
  const MARK_LINK = document.createElement('a');
  MARK_LINK.setAttribute('style', `${MARK_STYLE} background: #1a66c2 !important; border: 1px solid #fff !important;`
    + ' cursor: pointer !important;');
  MARK_LINK.rel = 'noopener';
  const kindOf = (row) => (row.kind === 'list' ? (row.tasks.some((task) => task.href !== undefined) ? 'link' : 'text')
    : !('address' in row) ? 'error' : row.href !== undefined ? 'link' : 'text');
  function mark(row, title, asLink = false) {
    const host = asLink && row.href !== undefined ? MARK_LINK.cloneNode(false) : MARKS[kindOf(row)].cloneNode(false);
    ours.add(host);
    if (host.nodeName === 'A') host.setAttribute('href', row.href);
    host.title = title;
    host.setAttribute('aria-label', title);
    return host;
  }

  // Keeps `row` for the list, once: its key.
  function remember(state, row, linkText) {
    const key = rowKey(row, linkText);
    if (state.foundKeys.has(key)) return key;
    state.foundKeys.add(key);
    state.found.push(row);
    state.foundCount += row.kind === 'list' ? row.tasks.length : 1;
    return key;
  }

  // A link element whose target holds a link: its target becomes the
  // address where the core gave one; its tooltip and mark tell the address.
  function showTarget(state, element, row) {
    const href = element.getAttribute('href');
    const before = element.getAttribute('title');
    remember(state, row, href);
    state.rowOf.set(element, row);
    if (row.href !== undefined) element.setAttribute('href', row.href);
    const title = tooltip(row);
    element.title = title;
    const sign = mark(row, title);
    element.after(sign);
    state.undo.push(() => {
      sign.remove();
      state.rowOf.delete(element);
      if (element.getAttribute('href') === (row.href ?? href)) element.setAttribute('href', href);
      if (before === null) element.removeAttribute('title'); else element.setAttribute('title', before);
    });
  }

  // A link in a text node: its text split off, made a link where the core
  // gave a target (and it is not in a link already), and marked.
  function showInText(state, node, row) {
    const [start, end] = row.at;
    const linkText = node.data.slice(start, end);
    remember(state, row, linkText);
    const after = node.splitText(end);
    const middle = node.splitText(start);
    state.left.set(node, node.data);
    ours.add(after);
    ours.add(middle);
    state.read.add(after);
    state.read.add(middle);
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
      state.rowOf.set(link, row);
    }
    // A link's text inside the element whose target it is: one mark, the element's.
    const sign = enclosing !== null && state.rowOf.has(enclosing) ? null : mark(row, title);
    if (sign !== null) (link ?? middle).after(sign);
    state.undo.push(() => {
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

  // The links in an attribute of `element` or in a field's value: a mark
  // beside it (after a field, a button, a link; after a list, not inside
  // its options), one for each link, or one for them all where the value
  // holds several (a textarea of links for batch download). A value read
  // again loses its old marks; the same link in two attributes of one
  // element (a button's target and its copy text) is marked once.
  function showBeside(state, element, key, rows, text) {
    const keys = rows.map((row) => remember(state, row, text.slice(row.at[0], row.at[1]))).join('\n');
    let marks = state.besides.get(element);
    if (marks === undefined) state.besides.set(element, marks = new Map());
    marks.get(key)?.sign.remove();
    marks.delete(key);
    for (const other of marks.values()) if (other.keys === keys) return;
    let sign;
    if (rows.length === 1) {
      sign = mark(rows[0], tooltip(rows[0]), true);
    } else {
      sign = mark({ tasks: rows }, listing([say('markTitleMany', String(rows.length))], rows,
        (row) => ('address' in row ? row.address : row.error ?? '')));
    }
    const place = element.nodeName === 'OPTION' ? element.closest('select') ?? element : element;
    if (place.parentNode === null || place === document.body || place === document.documentElement) return;
    place.after(sign);
    marks.set(key, { sign, keys });
    state.undo.push(() => sign.remove());
  }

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

  function toast(text) {
    Content.toastHost?.remove();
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
    Content.toastHost = host;
    setTimeout(() => host.remove(), 5000);
  }

  return { showTarget, showInText, showBeside, copy, toast };
})());
