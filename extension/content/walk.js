// Walking the page: the places a link can be kept (text, link targets,
// other attributes, fields' values, open shadow roots) that were not read
// yet, in the order of the page; and, while the page arrives, what the
// parser is done with.
'use strict';

Object.assign(Content, (() => {
  const { UNREAD, FIELDS, ours } = Content;
  // Their text is not the page's prose (a field's is its value, read as such).
  const NO_TEXT = new Set(['TEXTAREA', 'OPTION', 'SELECT']);

  function isOurs(node) {
    for (let n = node; n !== null; n = n.parentNode) if (ours.has(n)) return true;
    return false;
  }

  // Whether the text node `node`, in a readable place, is to be read. (An
  // editor's text is the user's own; asking an element whether it is
  // editable would lay the page out each time. Whether the page has any
  // editor is asked once for each reading: most have none.)
  const unreadText = (state, node) => !state.read.has(node) && node.data !== ''
    && (!state.editors || node.parentElement === null || node.parentElement.closest('[contenteditable]') === null);

  const isLink = (node) => node.nodeName === 'A' || node.nodeName === 'AREA';

  // A place's text as it stands now, or null where it is gone.
  function textNow({ node, kind, name }) {
    if (!node.isConnected) return null;
    if (kind === 'text') return node.data;
    if (kind === 'field') return node.value;
    return node.getAttribute(kind === 'href' ? 'href' : name);
  }

  // An element's attribute or value not read yet as it stands: its place.
  function unseen(state, node, kind, name, text) {
    const key = kind === 'field' ? 'value' : name;
    const known = state.seen.get(node);
    if (known !== undefined && known.get(key) === text) return null;
    return { node, text, kind, name, key };
  }

  // An element's attributes that can hold a link, other than a link's
  // target and a field's value (read as such): every spelling of a link the
  // core reads holds a ':', '%' or '&', so only such values are handed over.
  // Styles, classes and ids are the page's looks and names, never its links;
  // a srcdoc frame's page is read in that frame. Asked only of elements with
  // attributes, as the walk passes them, so a page without links pays next
  // to nothing, a slice at a time.
  const NOT_HELD = new Set(['style', 'class', 'id', 'srcdoc']);
  const MAY_HOLD = /[:%&]/;
  function* attributePlaces(state, node, kind) {
    for (const name of node.getAttributeNames()) {
      if (NOT_HELD.has(name) || (name === 'href' && isLink(node)) || (name === 'value' && kind === 'INPUT')) continue;
      const text = node.getAttribute(name);
      if (!MAY_HOLD.test(text)) continue;
      const place = unseen(state, node, 'attribute', name, text);
      if (place !== null) yield place;
    }
  }

  // The walker's next node past the current one's subtree, within `root`.
  function nextOutside(walker, root) {
    while (walker.currentNode !== root) {
      const parent = walker.parentNode();
      if (parent === null || parent === root) return null;
      const sibling = walker.nextSibling();
      if (sibling !== null) return sibling;
    }
    return null;
  }

  // The places under `root` not read yet, in the order of the page: text
  // nodes, link targets, other attributes and fields' values, each
  // { node, text, kind ('text', 'href', 'attribute', 'field'), name }; each
  // open shadow root met on the way, { node, kind: 'shadow' }, before what it
  // holds, for the reading to watch; and now and then null.
  function* places(state, root) {
    if (root.nodeType === Node.TEXT_NODE) {
      if (root.parentElement && !UNREAD.has(root.parentElement.nodeName) && !NO_TEXT.has(root.parentElement.nodeName)
          && !isOurs(root) && unreadText(state, root)) {
        yield { node: root, text: root.data, kind: 'text' };
      }
      return;
    }
    const fragment = root.nodeType === Node.DOCUMENT_FRAGMENT_NODE;
    if (!fragment && (root.nodeType !== Node.ELEMENT_NODE || UNREAD.has(root.nodeName) || isOurs(root))) return;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    let visited = 0;
    for (let node = fragment ? walker.nextNode() : root; node !== null;) {
      // Now and then a pause (null), so a long stretch of what was read
      // already is still walked a slice at a time.
      if ((++visited & 1023) === 0) yield null;
      if (node.nodeType === Node.TEXT_NODE) {
        if (!NO_TEXT.has(node.parentNode.nodeName) && unreadText(state, node)) yield { node, text: node.data, kind: 'text' };
        node = walker.nextNode();
        continue;
      }
      const kind = node.nodeName;
      if (UNREAD.has(kind) || ours.has(node)) {
        node = walker.nextSibling() ?? nextOutside(walker, root);
        continue;
      }
      if (isLink(node) && node.hasAttribute('href') && !state.read.has(node)) {
        yield { node, text: node.getAttribute('href'), kind: 'href' };
      }
      if (node.hasAttributes()) yield* attributePlaces(state, node, kind);
      // A field's value, never a password's.
      if (FIELDS.has(kind) && node.type !== 'password' && node.value !== '') {
        const place = unseen(state, node, 'field', '', node.value);
        if (place !== null) {
          state.fields.push(new WeakRef(node));
          yield place;
        }
      }
      if (node.shadowRoot !== null && !ours.has(node.shadowRoot)) {
        // A shadow root, for the reading to watch; then what it holds.
        yield { node: node.shadowRoot, kind: 'shadow' };
        yield* places(state, node.shadowRoot);
      }
      if (kind === 'TEXTAREA') {  // its text is its value, read above
        node = walker.nextSibling() ?? nextOutside(walker, root);
        continue;
      }
      node = walker.nextNode();
    }
  }

  // While the page is still arriving: the nodes the parser is done with
  // since the last look, as roots to read. The parser only ever adds to the
  // last child of the last open element, so each open element's children
  // but its last are whole; the chain of last children is followed down.
  function parsedSince(state) {
    const roots = [];
    const { handed } = state;
    for (let parent = document.body; parent !== null;) {
      const children = parent.childNodes;
      const whole = children.length - 1;
      for (let i = handed.get(parent) ?? 0; i < whole; i++) roots.push(children[i]);
      if (whole > (handed.get(parent) ?? 0)) handed.set(parent, whole);
      const last = parent.lastChild;
      parent = last !== null && last.nodeType === Node.ELEMENT_NODE && !UNREAD.has(last.nodeName) ? last : null;
    }
    return roots;
  }

  return { places, parsedSince, textNow };
})());
