// The page's core under Node against the native quenlow-cli on the same
// texts: the same links, places, chains, warnings and addresses, found in
// pieces of every size; and links written as quenlow-cli --encode=all writes
// them. Usage: node binding_test.js CORE_JS QUENLOW_CLI
'use strict';
const { execFileSync: run, spawnSync } = require('child_process');
// quenlow-cli's output, whatever its status (a broken list makes it 1).
function execFileSync(file, args, options = {}) {
  const result = spawnSync(file, args, { maxBuffer: 1 << 28, ...options });
  if (result.error) throw result.error;
  return result.stdout;
}
const QuenlowCore = require(process.argv[2]);
const cli = process.argv[3];
let passes = 0, fails = 0;
function check(name, expected, actual) {
  const e = JSON.stringify(expected), a = JSON.stringify(actual);
  if (e === a) { passes++; console.log(`ok: ${name}`); return; }
  fails++;
  console.log(`FAIL: ${name}\n  expected ${e.slice(0, +(process.env.SHOW || 600))}\n  got      ${a.slice(0, +(process.env.SHOW || 600))}`);
}

const b64 = (bytes) => Buffer.from(bytes).toString('base64');
const latin = (text) => Buffer.from(text, 'latin1');
const flashget = (address) => `Flashget://${b64(Buffer.concat([latin('[FLASHGET]'), address, latin('[FLASHGET]')]))}&18`;
const thunder = (address) => `thunder://${b64(Buffer.concat([latin('AA'), address, latin('ZZ')]))}`;
const qqdl = (address) => `qqdl://${b64(address)}`;
const gbk = Buffer.from('http://dl.example.cn/\xd6\xd0\xce\xc4.rar', 'latin1');  // 中文 in GBK
const http = latin('http://example.com/a.zip');

// Texts as users have them: a list one per line (LF and CRLF), a page with
// cut-short visible text, escapes, nesting, hostile addresses, and random
// links among noise.
const list = [flashget(http), thunder(gbk), qqdl(latin('magnet:?xt=urn:btih:abc')), thunder(latin(qqdl(http)))];
// Markup in a QQDL link is no address (cut short); in a whole Thunder frame it
// is what the link holds, listed as text.
const hostile = ['javascript:alert(1)', 'data:text/html,<script>alert(1)</script>', '<img src=x onerror=alert(1)>',
  '"><svg onload=alert(1)>'].map((a) => qqdl(latin(a)))
  .concat([thunder(latin('<img src=x onerror=alert(1)>')), thunder(latin('bb1dcfeeb503f267aee65427d9c1d72e'))]);
let random = '';
let seed = 7;
const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
for (let i = 0; i < 300; i++) {
  const address = latin(`http://h${next() % 97}.example/${'x'.repeat(next() % 40)}${i}`);
  const link = [flashget, thunder, qqdl][next() % 3](address);
  random += ['下载 ', '&nbsp;', '12:30 ', '50% ', 'https://x/?a=b&c=d '][next() % 5] + link + (next() % 4 ? ' ' : '\n');
}
// Task lists in each form, with hostile names, a broken one and a command.
const tasks = `{"taskGroupName":"第一季","referer":"https://s.example/p","tasks":[{"url":"${thunder(gbk)}","name":"第01集.mp4"},`
  + '{"url":"ftp://b.example/b.mkv","name":"../../x.mkv","dir":"C:\\\\花絮"},{"url":"ed2k://|file|a|1|h|/"},{"name":"none"}]}';
// A saved page of lists in the three forms, of a few tasks to a hundred, as
// it is written and minified onto one line.
const pageLists = [];
for (let n = 0; n < 12; n++) {
  const items = [];
  for (let i = 0; i < [1, 3, 15, 100][n % 4]; i++) {
    const address = latin(`http://dl${i % 7}.example/albums/${n}/IMG_${i}.jpg?token=${(i * 2654435761) % 65536}`);
    items.push(`{"url":"${i % 2 ? thunder(address) : address.toString('latin1')}","name":"第${i}张.jpg","size":${100000 + i}}`);
  }
  const json = `{"taskGroupName":"剧集${n}","referer":"https://v.example/show/${n}","tasks":[${items.join(',')}]}`;
  pageLists.push([`<p>一键下载：thunderx://${json}</p>`, `<p><a href="thunderx://${encodeURIComponent(json)}">迅雷</a></p>`,
    `<p><button data-clipboard-text="thunderx://${json.replace(/&/g, '&amp;').replace(/"/g, '&quot;')}">复制</button></p>`][n % 3]);
}
const texts = {
  'a page of task lists': pageLists.join('\n') + '\n',
  'a page of task lists on one line': pageLists.join(''),
  'task lists': `thunderx://${tasks}\n<a href="thunderx://${encodeURIComponent(tasks)}">x</a> `
    + `<b data-x="thunderx://${tasks.replace(/&/g, '&amp;').replace(/"/g, '&quot;')}">`
    + ` thunderx://${Buffer.from(tasks).toString('base64')}\nthunderx://{"opt":"web:open"} thunderx://{"tasks":[{"url":"http://a/1"}`,
  'a list, LF': list.join('\n') + '\n',
  'a list, CRLF': list.join('\r\n') + '\r\n',
  'a forum page': `<a href="${list[1]}">${list[1].slice(0, 20)}…</a>\n<p>${list[0]} &amp; thunder%3A%2F%2F${thunder(http).slice(10)}</p>`,
  'hostile addresses': hostile.join(' '),
  'links among noise': random,
};

function nativeScan(text) {
  const out = execFileSync(cli, ['--scan', '--utf8', '--json'], { input: Buffer.from(text, 'utf8'), stdio: ['pipe', 'pipe', 'ignore'] });
  return out.toString('utf8').trim().split('\n').filter((l) => l).map((l) => JSON.parse(l))
    .filter((o) => 'chain' in o)
    .map((o) => ({ kind: 'task' in o ? 'task' : 'list' in o ? 'list' : 'address' in o ? 'link' : 'unusable',
      line: o.line, column: o.column, chain: o.chain,
      ...Object.fromEntries(['list', 'task', 'name', 'folder', 'path', 'referer'].filter((k) => k in o).map((k) => [k, o[k]])),
      warnings: o.warnings, ...('address' in o ? { address: o.address } : { error: o.error }) }));
}

process.removeAllListeners('unhandledRejection');
QuenlowCore().then((core) => {
  const taken = (pointer) => Buffer.from(core.HEAPU8.subarray(pointer, pointer + core._quenlow_result_size())).toString('utf8');
  // The rows written since last asked, their address and link target read
  // from the bytes beside them, as text.
  function rows() {
    const text = taken(core._quenlow_scan_output());
    const bytes = core._quenlow_scan_bytes();
    return text.split('\n').filter((l) => l).map((l) => JSON.parse(l)).map((row) => {
      for (const key of ['address', 'href']) {
        if (key in row) row[key] = Buffer.from(core.HEAPU8.subarray(bytes + row[key][0], bytes + row[key][0] + row[key][1])).toString('utf8');
      }
      return row;
    });
  }
  function scanned(lines, text, piece = Infinity, shown = 1e9) {
    core._quenlow_scan_begin(lines, shown);
    const bytes = Buffer.from(text, 'utf8');
    const found = [];
    for (let at = 0; at < bytes.length; at += piece) {
      const part = bytes.subarray(at, at + piece);
      core.HEAPU8.set(part, core._quenlow_input(part.length));
      core._quenlow_scan_feed(part.length);
      found.push(...rows());
    }
    core._quenlow_scan_end();
    found.push(...rows());
    return found;
  }
  function pageScan(text, piece, chinese = false) {
    core._quenlow_language(chinese ? 1 : 0);
    // A list with only warnings has a row for the page, and none in JSON.
    // A task's list folder heads its group on the page, which quenlow-cli has not.
    return scanned(core.ScanMode.rows, text, piece).filter((r) => 'address' in r || 'error' in r)
      .map(({ href, listFolder, ...rest }) => rest);
  }
  // The modes are the core's table; a number that names none starts no scan.
  check('the scan modes', { rows: 0, text: 1, percent: 2, places: 3, aria2: 4 }, core.ScanMode);
  check('a mode that is none is refused, and nothing is scanned', [0, 0, ''], [-1, 5].map((mode) => {
    const begun = core._quenlow_scan_begin(mode, 1e9);
    const bytes = Buffer.from(list.join('\n'));
    core.HEAPU8.set(bytes, core._quenlow_input(bytes.length));
    core._quenlow_scan_feed(bytes.length);
    core._quenlow_scan_end();
    return begun;
  }).concat([taken(core._quenlow_scan_output())]));
  for (const [name, text] of Object.entries(texts)) {
    const expected = nativeScan(text);
    for (const piece of [1, 7, 4096, 1 << 20]) check(`${name}, pieces of ${piece}`, expected, pageScan(text, piece));
  }
  // Saving: the addresses alone, a line each, as quenlow-cli --scan --utf8 writes them.
  for (const [name, text] of Object.entries(texts)) {
    core._quenlow_scan_begin(core.ScanMode.text, 0);
    const bytes = Buffer.from(text, 'utf8');
    core.HEAPU8.set(bytes, core._quenlow_input(bytes.length));
    core._quenlow_scan_feed(bytes.length);
    let saved = taken(core._quenlow_scan_output());
    core._quenlow_scan_end();
    saved += taken(core._quenlow_scan_output());
    const native = execFileSync(cli, ['--scan', '--utf8'], { input: bytes, stdio: ['pipe', 'pipe', 'ignore'] }).toString();
    check(`${name}: saved as quenlow-cli --scan --utf8 writes it`, native, saved);
  }
  // Links and saving for downloaders: the address's own bytes, as
  // quenlow-cli --scan --percent writes them (a GBK address stays GBK).
  for (const [name, text] of Object.entries(texts)) {
    const bytes = Buffer.from(text, 'utf8');
    const native = execFileSync(cli, ['--scan', '--percent'], { input: bytes, stdio: ['pipe', 'pipe', 'ignore'] }).toString();
    core._quenlow_scan_begin(core.ScanMode.percent, 0);
    core.HEAPU8.set(bytes, core._quenlow_input(bytes.length));
    core._quenlow_scan_feed(bytes.length);
    core._quenlow_scan_end();
    check(`${name}: saved for downloaders as quenlow-cli --scan --percent writes it`, native, taken(core._quenlow_scan_output()));
    const listed = scanned(core.ScanMode.rows, text).filter((r) => 'address' in r);
    const percent = native.split('\n').filter((line) => line !== '');  // a rejected record is an empty line
    check(`${name}: each link's target is its address as --percent writes it`, [],
      listed.map((r, i) => [r.href, percent[i]]).filter(([href, line]) => href !== undefined && href !== line));
  }
  // aria2's input file, as quenlow-cli --scan --aria2 writes it.
  for (const [name, text] of Object.entries(texts)) {
    const bytes = Buffer.from(text, 'utf8');
    const native = execFileSync(cli, ['--scan', '--aria2'], { input: bytes, stdio: ['pipe', 'pipe', 'ignore'] }).toString();
    core._quenlow_scan_begin(core.ScanMode.aria2, 0);
    core.HEAPU8.set(bytes, core._quenlow_input(bytes.length));
    core._quenlow_scan_feed(bytes.length);
    core._quenlow_scan_end();
    check(`${name}: saved for aria2 as quenlow-cli --scan --aria2 writes it`, native, taken(core._quenlow_scan_output()));
  }
  check('a GBK address is a link to its own bytes', 'http://dl.example.cn/%D6%D0%CE%C4.rar',
    scanned(core.ScanMode.rows, thunder(gbk).toString())[0].href);
  // The list writes rows for the first links only and counts them all.
  const many = texts['links among noise'];
  const all = scanned(core.ScanMode.rows, many);
  check('rows for the first links, all counted', [all.slice(0, 7), all.length],
    [scanned(core.ScanMode.rows, many, 4096, 7), core._quenlow_scan_found()]);
  // Only web and download addresses are marked to become links.
  check('only web addresses are links (the others are text; two are no address at all)',
    [true, false, false, null, null, false, false, false],
    scanned(core.ScanMode.rows, [qqdl(http), ...hostile, qqdl(latin('C:\\Windows\\cmd.exe'))].join(' '))
      .map((r) => ('address' in r ? 'href' in r : null)));
  // The extension's scan: a page's texts, a line each, whose rows also say
  // where each link's text lies in the script's own string (UTF-16, past
  // Chinese and characters beyond U+FFFF) and whether aria2 may be sent it.
  const items = [`下载：${thunder(gbk)} 😀`, flashget(http), `𠀀${qqdl(latin('magnet:?xt=urn:btih:abc'))}`,
    `https://r.example/?u=thunder%3A%2F%2F${thunder(http).slice(10)}&amp;k=1`, qqdl(latin('ed2k://|file|a.zip|1|abc|/')),
    `😀😀 ${qqdl(latin('javascript:alert(1)'))}`];
  const joined = items.join('\n');
  const placed = scanned(core.ScanMode.places, joined);
  check('each link placed in the script\'s string',
    [thunder(gbk).toString(), flashget(http).replace('&18', ''), qqdl(latin('magnet:?xt=urn:btih:abc')),
      `thunder%3A%2F%2F${thunder(http).slice(10)}`, qqdl(latin('ed2k://|file|a.zip|1|abc|/')), qqdl(latin('javascript:alert(1)'))],
    placed.map((r) => joined.slice(r.at[0], r.at[1])));
  const notAria2 = 'aria2 downloads only http, https, ftp, sftp and magnet addresses';
  check('only what aria2 downloads may be sent to it', [true, true, true, true, notAria2, notAria2], placed.map((r) => r.aria2));
  check('placed rows are the list\'s rows', scanned(core.ScanMode.rows, joined), placed.map(({ at, aria2, out, ...rest }) => rest));
  check('aria2 is given a readable name where the address\'s own is not UTF-8', ['中文.rar', undefined],
    placed.slice(0, 2).map((r) => r.out));
  // A list's folder and each task's path come from the core: a group name of
  // two levels, and a list with no group name, whose tasks' own folders are
  // no folder of the list's.
  const nested = 'thunderx://{"taskGroupName":"剧集/第一季","referer":"https://s.example/p","tasks":['
    + '{"url":"http://a/1.mp4","name":"1.mp4"},{"url":"http://a/2.mp4","dir":"花絮","name":"2.mp4"}]}';
  const ungrouped = 'thunderx://{"tasks":[{"url":"http://a/3.mp4","dir":"花絮","name":"3.mp4"},{"url":"http://a/4.mp4"}]}';
  const groups = scanned(core.ScanMode.places, `${nested}\n${ungrouped}\n${qqdl(http)}`);
  check('a list\'s folder, its tasks\' paths', [
    ['剧集/第一季', ['剧集/第一季/1.mp4', '剧集/第一季/花絮/2.mp4']],
    [undefined, ['花絮/3.mp4', undefined]]],
  groups.slice(0, 2).map((row) => [row.folder, row.tasks.map((task) => task.path)]));
  check('a task\'s list folder, for the page\'s group heading', ['剧集/第一季', '剧集/第一季', undefined, undefined],
    scanned(core.ScanMode.rows, `${nested}\n${ungrouped}`).map((row) => row.listFolder));
  // The Referer: a list's own, else the page the text is on where it is a web page.
  const referers = (page) => {
    core._quenlow_scan_begin(core.ScanMode.places, 1e9);
    const bytes = Buffer.from(page, 'utf8');
    core.HEAPU8.set(bytes, core._quenlow_input(bytes.length));
    core._quenlow_scan_page(bytes.length);
    const text = Buffer.from(`${nested}\n${ungrouped}\n${qqdl(http)}`, 'utf8');
    core.HEAPU8.set(text, core._quenlow_input(text.length));
    core._quenlow_scan_feed(text.length);
    core._quenlow_scan_end();
    return rows().flatMap((row) => [row, ...(row.tasks ?? [])]).filter((row) => 'address' in row).map((row) => row.referer);
  };
  check('the referer is the list\'s, else a web page\'s', [
    ['https://s.example/p', 'https://s.example/p', 'https://p.example/x', 'https://p.example/x', 'https://p.example/x'],
    ['https://s.example/p', 'https://s.example/p', undefined, undefined, undefined]],
  [referers('https://p.example/x'), referers('file:///home/x/page.html')]);
  // Chinese messages when the page is Chinese.
  const unclosed = pageScan(`thunder://${b64(Buffer.concat([latin('AA'), http]))}\n`, 4096, true)[0];
  check('messages in Chinese', '迅雷文本不以“ZZ”结尾，已被截断', unclosed.error);
  // Writing links, as quenlow-cli --encode=all (and --gbk) writes them.
  for (const [address, useGbk] of [['http://example.com/a.zip', false], ['http://dl.example.cn/中文.rar', true],
    ['http://dl.example.cn/下载 € 𠀀 ①.rar', true], ['http://dl.example.cn/中文.rar', false]]) {
    const input = Buffer.from(address, 'utf8');
    core.HEAPU8.set(input, core._quenlow_input(input.length));
    const written = JSON.parse(taken(core._quenlow_encode(input.length, useGbk ? 1 : 0)));
    const native = execFileSync(cli, ['--encode=all', ...(useGbk ? ['--gbk'] : []), address]).toString().trim().split('\n');
    check(`links written for ${address}`, native, [written.flashget.link, written.thunder.link, written.qqdl.link]);
  }
  // Every character below U+10000, and some beyond, in GBK as the native
  // program writes them (the page's library cannot write GB18030 itself).
  // (GB18030-2005 has no code for 24 private-use code points, whose
  // characters it moved: both refuse them.)
  const moved = [0xe78d, 0xe78e, 0xe78f, 0xe790, 0xe791, 0xe792, 0xe793, 0xe794, 0xe795, 0xe796, 0xe816, 0xe817,
    0xe818, 0xe81e, 0xe826, 0xe82b, 0xe82c, 0xe831, 0xe832, 0xe83b, 0xe843, 0xe854, 0xe855, 0xe864];
  let every = '';
  for (let code = 0x80; code < 0x10000; code++) {
    if ((code < 0xd800 || code >= 0xe000) && !moved.includes(code)) every += String.fromCharCode(code);
  }
  every += '\u{20000}\u{2a6d6}\u{10ffff}';
  for (const code of [0xe78d, 0xe864]) {
    const one = Buffer.from(String.fromCharCode(code), 'utf8');
    core.HEAPU8.set(one, core._quenlow_input(one.length));
    check(`U+${code.toString(16)} has no GB18030-2005 code`, true, 'error' in JSON.parse(taken(core._quenlow_encode(one.length, 1))));
  }
  const input = Buffer.from(every, 'utf8');
  core.HEAPU8.set(input, core._quenlow_input(input.length));
  const page = JSON.parse(taken(core._quenlow_encode(input.length, 1))).qqdl.link;
  const native = execFileSync(cli, ['--encode=qqdl', '--gbk'], { input: every + '\n' }).toString().trim();
  check('every character written in GBK as the native program writes it', native, page);
  // Every two-byte code and every four-byte code below U+10000, each in an
  // address of its own, read as the native program reads it (the page's
  // library knows only part of GB18030, and its 2000 table).
  const codes = [];
  for (let lead = 0x81; lead <= 0xfe; lead++) {
    for (let trail = 0x40; trail <= 0xfe; trail++) if (trail !== 0x7f) codes.push(Buffer.from([lead, trail]));
  }
  for (let a = 0x81; a <= 0x84; a++) {
    for (let b = 0x30; b <= 0x39; b++) {
      for (let c = 0x81; c <= 0xfe; c++) for (let d = 0x30; d <= 0x39; d++) codes.push(Buffer.from([a, b, c, d]));
    }
  }
  codes.push(Buffer.from([0x80]), Buffer.from([0xff]), Buffer.from([0x95, 0x32, 0x82, 0x36]), Buffer.from([0x81, 0x30]));
  const lines = Buffer.from(codes.map((code) => qqdl(Buffer.concat([latin('http://x/'), code]))).join('\n') + '\n');
  const nativeRead = execFileSync(cli, ['--scan', '--utf8'], { input: lines, maxBuffer: 1 << 28 }).toString();
  core._quenlow_scan_begin(core.ScanMode.text, 0);
  let pageRead = '';
  for (let at = 0; at < lines.length; at += 1 << 20) {
    const piece = lines.subarray(at, at + (1 << 20));
    core.HEAPU8.set(piece, core._quenlow_input(piece.length));
    core._quenlow_scan_feed(piece.length);
    pageRead += taken(core._quenlow_scan_output());
  }
  core._quenlow_scan_end();
  pageRead += taken(core._quenlow_scan_output());
  const nativeLines = nativeRead.split('\n'), pageLines = pageRead.split('\n');
  check(`every GB18030 code read as the native program reads it (${codes.length} codes)`, [],
    codes.map((code, i) => [code.toString('hex'), nativeLines[i], pageLines[i]]).filter(([, a, b]) => a !== b).slice(0, 5));
  console.log(`${passes} passed, ${fails} failed`);
  process.exit(fails === 0 && passes > 0 ? 0 : 1);
}).catch((error) => {
  console.log(`FAIL: ${error.stack}`);
  process.exit(1);
});
