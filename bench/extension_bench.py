#!/usr/bin/python3
"""The extension's cost in the pages it converts, in headless Chromium, each
page loaded with and without the extension in one run (medians of RUNS
loads): a page of 5 MB of text and no link (its elements with attributes and
fields, none holding a link), a forum page with 1,000 links, a page with
10,000 (half in link targets, half in text) and a download site's page with
1,000 links kept in attributes and fields. For each: the time from
DOMContentLoaded to the links of the first screen converted, and to every
link converted (the page counts its links as they change, each made or
rewritten link, or mark linking to its address); the longest task on the
page's main thread from its first line to then (and 1 s on), with and
without the extension; the
longest time the extension's script ran within one task (it runs in the
page's own tasks too: its observer's callbacks within the parser's), and its
time in all (what a page without links pays); the main thread's whole busy time (Chromium's TaskDuration) with and
without.
The longest tasks are read from Chromium's trace, the extension's own time
being its script's outermost calls: the page's own
PerformanceObserver for 'longtask' sees no task here once an extension runs
in the page (nor any a driver's script runs), so it cannot tell.
With BASELINE_DIR (another build of the extension, an earlier commit's say),
that build is measured in the same run and gets a table of its own.
Usage: extension_bench.py EXTENSION_DIR [RUNS] [BASELINE_DIR]"""
import base64
import functools
import http.server
import json
import os
import random
import statistics
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

unpacked = os.path.join(os.path.abspath(sys.argv[1]), "chromium")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
baseline = os.path.join(os.path.abspath(sys.argv[3]), "chromium") if len(sys.argv) > 3 else None
folder = tempfile.mkdtemp(prefix="quenlow-extension-bench-")

# What the page measures, from its first line: when the last of its links was
# converted (a link element pointing at http, made or rewritten), counted
# from the changes as they come, and marked in the trace.
PROBE = """<script>
console.timeStamp('quenlow-start');
window.bench = {converted: 0, doneAt: null, dcl: null, links: %d, firstScreen: null};
const when = new Map();  // each converted link: when
document.addEventListener('DOMContentLoaded', () => { bench.dcl = performance.now(); console.timeStamp('quenlow-dcl'); });
new MutationObserver((records) => {
  const now = performance.now();
  for (const r of records) {
    if (r.type === 'attributes') {
      if ((r.target.getAttribute('href') || '').startsWith('http:')) { bench.converted++; when.set(r.target, now); }
    } else for (const n of r.addedNodes) {
      if (n.nodeName === 'A' && (n.getAttribute('href') || '').startsWith('http:')) { bench.converted++; when.set(n, now); }
    }
  }
  if (bench.doneAt === null && bench.links > 0 && bench.converted >= bench.links) {
    bench.doneAt = now;
    console.timeStamp('quenlow-converted');
    // The first screen's links: those the window shows at the top.
    let last = null;
    for (const [link, at] of when) {
      const top = link.getBoundingClientRect().top;
      if (top < innerHeight && link.getClientRects().length > 0) last = Math.max(last ?? 0, at);
    }
    bench.firstScreen = last;
  }
}).observe(document, {subtree: true, childList: true, attributes: true, attributeFilter: ['href']});
</script>"""

words = ("资源 分享 下载 地址 回复 楼主 谢谢 the file is here thanks for sharing mirror speed "
         "速度 很快 已经 测试 可用 解压 密码 版本 更新").split()
rng = random.Random(7)


def prose(size):
    """Paragraphs as a site writes them: classes, ids, data attributes (some
    with a ':' in a time or an image's address, which can hold a link and are
    read), styles, a search field now and then; none holding a link."""
    out, n = [], 0
    while n < size:
        p = " ".join(rng.choice(words) for _ in range(60))
        i = len(out)
        extra = ' data-time="2026-12-16 %02d:%02d"' % (i % 24, i % 60) if i % 3 == 0 else ""
        extra += ' data-src="https://img.example.com/%d.jpg"' % i if i % 5 == 0 else ""
        out.append('<p class="post c%d" id="p%d" data-pid="%d" style="color: #333"%s>%s</p>' % (i % 7, i, i, extra, p))
        if i % 20 == 0:
            out.append('<input type="text" name="q%d" value="搜索 %s" title="搜索">' % (i, rng.choice(words)))
        n += len(p.encode())
    return "\n".join(out)


def link(i):
    address = b"http://dl%d.example.com/files/%d/setup-%d.zip" % (i % 7, i, i)
    return "thunder://" + base64.b64encode(b"AA" + address + b"ZZ").decode()


def linked(count, per_post):
    posts = []
    for i in range(0, count, 2):
        posts.append('<div class="post"><p>%s</p><p><a href="%s">下载 %d</a> 或复制：%s</p></div>' % (
            " ".join(rng.choice(words) for _ in range(per_post)), link(i), i, link(i + 1)))
    return "\n".join(posts)


def kept(count):
    """A download site's list: each item's links in an anchor's data-url
    (its own href "#"), a copy button's data-clipboard-text, a read-only
    field and a span's data-href."""
    items = []
    for i in range(0, count, 4):
        items.append('<li><a href="#" data-url="%s">下载 %d</a> <button data-clipboard-text="%s">复制</button> '
                     '<input readonly size="30" value="%s"> <span data-href="%s">镜像</span> %s</li>' % (
                         link(i), i, link(i + 1), link(i + 2), link(i + 3),
                         " ".join(rng.choice(words) for _ in range(8))))
    return "<ul>%s</ul>" % "\n".join(items)


pages = {
    "5 MB of text, no link": (prose(5 * 1000 * 1000), 0),
    "forum, 1,000 links": (linked(1000, 80), 1000),
    "10,000 links": (linked(10000, 10), 10000),
    "1,000 links in attributes and fields": (kept(1000), 1000),
}
for index, (name, (body, count)) in enumerate(pages.items()):
    with open(os.path.join(folder, "%d.html" % index), "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE html><html><head><meta charset="utf-8">%s</head><body>%s</body></html>' % (PROBE % count, body))

handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
handler.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
threading.Thread(target=server.serve_forever, daemon=True).start()


def browser(extension):
    options = Options()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"):
        options.add_argument(argument)
    if extension:
        options.add_argument("--load-extension=" + extension)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    options.add_experimental_option("perfLoggingPrefs", {"traceCategories": "toplevel,devtools.timeline,v8", "enableNetwork": False,
                                                         "enablePage": False})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Performance.enable", {"timeDomain": "threadTicks"})
    return driver


def longest_tasks(driver):
    """The longest task on the page's main thread from its first line to its
    links converted (or 2 s after DOMContentLoaded where it has none) and 1 s more, the
    longest of those that ran the extension's script, and those tasks' time
    in all, in ms."""
    driver.get("about:blank")  # the trace so far is handed over
    events = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Tracing.dataCollected":
            events.append(message["params"])
    stamp = lambda name: [e for e in events if e.get("name") == "TimeStamp"
                          and e.get("args", {}).get("data", {}).get("message") == name]
    dcl = stamp("quenlow-dcl")
    if not dcl:
        return None, None, None
    pid, start = dcl[-1]["pid"], dcl[-1]["ts"]
    done = [e["ts"] for e in stamp("quenlow-converted") if e["pid"] == pid and e["ts"] >= start]
    end = (done[0] if done else start + 2000000) + 1000000
    # From the page's first line (the extension's script starts just before it).
    begun = [e["ts"] for e in stamp("quenlow-start") if e["pid"] == pid and e["ts"] <= start]
    start = (begun[-1] if begun else start) - 50000
    main = {e["tid"] for e in events if e.get("ph") == "M" and e.get("name") == "thread_name" and e["pid"] == pid
            and e["args"].get("name") == "CrRendererMain"}
    on_main = lambda e: e["pid"] == pid and e["tid"] in main
    tasks = [e for e in events if e.get("name") in ("RunTask", "ThreadControllerImpl::RunTask") and e.get("ph") == "X"
             and on_main(e) and e["ts"] + e["dur"] >= start and e["ts"] <= end]
    # The extension's script runs in a world of its own, which the trace
    # names (a call's script address is not always given).
    calls = [e for e in events if on_main(e) and e.get("ph") == "X" and (
        (e.get("name") == "v8.callFunction" and e.get("args", {}).get("worldName"))
        or (e.get("name") in ("FunctionCall", "EvaluateScript")
            and (e.get("args", {}).get("data", {}) or {}).get("url", "").startswith("chrome-extension://")))]
    # The script's own time in each task: its outermost calls (it runs in
    # the page's own tasks too, its observer's callbacks in the parser's).
    calls.sort(key=lambda c: (c["ts"], -c.get("dur", 0)))
    outer, reach = [], -1
    for c in calls:
        if c["ts"] >= reach:
            outer.append(c)
            reach = c["ts"] + c.get("dur", 0)
    extension = [sum(c.get("dur", 0) for c in outer if t["ts"] <= c["ts"] <= t["ts"] + t["dur"]) for t in tasks]
    return (max((t["dur"] for t in tasks), default=0) / 1000, max(extension, default=0) / 1000,
            sum(extension) / 1000)


def measure(driver, index, count, extension):
    driver.get("about:blank")
    driver.get_log("performance")
    before = {m["name"]: m["value"] for m in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
    driver.get("http://127.0.0.1:%d/%d.html" % (server.server_address[1], index))
    end = time.time() + 20
    while extension and count > 0 and time.time() < end:
        if driver.execute_script("return window.bench.doneAt") is not None:
            break
        time.sleep(0.05)
    time.sleep(2 if count == 0 else 1)  # what is left of the extension's work
    state = driver.execute_script("return window.bench")
    after = {m["name"]: m["value"] for m in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
    converted = None if state["doneAt"] is None else state["doneAt"] - state["dcl"]
    first = None if state["firstScreen"] is None else state["firstScreen"] - state["dcl"]
    busy = (after["TaskDuration"] - before.get("TaskDuration", 0)) * 1000
    longest, script, scripted = longest_tasks(driver)
    return converted, longest, busy, state["converted"], script, scripted, first


results = {}
builds = [("this build", unpacked)] + ([("baseline", baseline)] if baseline else [])
for extension in [None] + [path for _, path in builds]:
    driver = browser(extension)
    try:
        for index, (name, (_, count)) in enumerate(pages.items()):
            measure(driver, index, count, extension)  # warm: the page cached, the core instantiated
            results[(name, extension)] = [measure(driver, index, count, extension) for _ in range(runs)]
    finally:
        driver.quit()

median = lambda values: statistics.median([v for v in values if v is not None]) if any(v is not None for v in values) else None
fmt = lambda v: "—" if v is None else "%.0f ms" % v
header = ("| page | links converted | DOMContentLoaded → first screen converted | DOMContentLoaded → all converted "
          "| longest task, without · with the extension | the extension's script in one task, at most "
          "| its script in all | main thread busy, without · with (added) |\n" + "|---" * 8 + "|")
for title, path in builds:
    if baseline:
        print("\n%s (%s)\n" % (title, path))
    print(header)
    for name, (_, count) in pages.items():
        plain, ext = results[(name, None)], results[(name, path)]
        busy0, busy1 = median([r[2] for r in plain]), median([r[2] for r in ext])
        print("| %s | %d of %d | %s | %s | %s · %s | %s | %s | %s · %s (%+.0f ms) |" % (
            name, min(r[3] for r in ext), count, fmt(median([r[6] for r in ext])) if count else "—",
            fmt(median([r[0] for r in ext])) if count else "—",
            fmt(median([r[1] for r in plain])), fmt(median([r[1] for r in ext])), fmt(median([r[4] for r in ext])),
            fmt(median([r[5] for r in ext])), fmt(busy0), fmt(busy1), busy1 - busy0))
