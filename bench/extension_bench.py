#!/usr/bin/python3
"""The extension's cost in the pages it converts, in headless Chromium, each
page loaded with and without the extension in one run (medians of RUNS
loads): a page of 5 MB of text and no link, a forum page with 1,000 links and
a page with 10,000 (half in link targets, half in text). For each: the time
from DOMContentLoaded to every link converted (the page counts its links as
they change), the longest main-thread task (PerformanceObserver, longtask)
with and without, and the main thread's whole busy time (Chromium's
TaskDuration) with and without.
Usage: extension_bench.py EXTENSION_DIR [RUNS]"""
import base64
import functools
import http.server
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
folder = tempfile.mkdtemp(prefix="quenlow-extension-bench-")

# What the page measures, from its first line: the longest task, and when the
# last of its links was converted (a link element pointing at http, made or
# rewritten), counted from the changes as they come.
PROBE = """<script>
window.bench = {longest: 0, converted: 0, doneAt: null, dcl: null, links: %d};
new PerformanceObserver((list) => { for (const e of list.getEntries()) bench.longest = Math.max(bench.longest, e.duration); })
  .observe({type: 'longtask', buffered: true});
document.addEventListener('DOMContentLoaded', () => { bench.dcl = performance.now(); });
new MutationObserver((records) => {
  for (const r of records) {
    if (r.type === 'attributes') { if (r.target.getAttribute('href').startsWith('http:')) bench.converted++; }
    else for (const n of r.addedNodes) if (n.nodeName === 'A' && n.getAttribute('href').startsWith('http:')) bench.converted++;
  }
  if (bench.doneAt === null && bench.converted >= bench.links) bench.doneAt = performance.now();
}).observe(document, {subtree: true, childList: true, attributes: true, attributeFilter: ['href']});
</script>"""

words = ("资源 分享 下载 地址 回复 楼主 谢谢 the file is here thanks for sharing mirror speed "
         "速度 很快 已经 测试 可用 解压 密码 版本 更新").split()
rng = random.Random(7)


def prose(size):
    out, n = [], 0
    while n < size:
        p = " ".join(rng.choice(words) for _ in range(60))
        out.append("<p>%s</p>" % p)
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


pages = {
    "5 MB of text, no link": (prose(5 * 1000 * 1000), 0),
    "forum, 1,000 links": (linked(1000, 80), 1000),
    "10,000 links": (linked(10000, 10), 10000),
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
        options.add_argument("--load-extension=" + unpacked)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Performance.enable", {"timeDomain": "threadTicks"})
    return driver


def measure(driver, index, count):
    driver.get("about:blank")
    before = {m["name"]: m["value"] for m in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
    driver.get("http://127.0.0.1:%d/%d.html" % (server.server_address[1], index))
    end = time.time() + 20
    while time.time() < end:
        state = driver.execute_script("return window.bench")
        if count == 0 or state["doneAt"] is not None:
            break
        time.sleep(0.05)
    time.sleep(1.5)  # what is left of the extension's work, and its last long task
    state = driver.execute_script("return window.bench")
    after = {m["name"]: m["value"] for m in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
    converted = None if state["doneAt"] is None else state["doneAt"] - state["dcl"]
    return converted, state["longest"], (after["TaskDuration"] - before.get("TaskDuration", 0)) * 1000, state["converted"]


results = {}
for extension in (False, True):
    driver = browser(extension)
    try:
        for index, (name, (_, count)) in enumerate(pages.items()):
            measure(driver, index, count)  # warm: the page cached, the core instantiated
            results[(name, extension)] = [measure(driver, index, count) for _ in range(runs)]
    finally:
        driver.quit()

median = lambda values: statistics.median(values) if all(v is not None for v in values) else None
fmt = lambda v: "—" if v is None else "%.0f ms" % v
print("| page | links converted | DOMContentLoaded → all converted | longest task without · with | main thread busy without · with (added) |")
print("|---|---|---|---|---|")
for name, (_, count) in pages.items():
    plain, ext = results[(name, False)], results[(name, True)]
    busy0, busy1 = median([r[2] for r in plain]), median([r[2] for r in ext])
    print("| %s | %d of %d | %s | %s · %s | %s · %s (%+.0f ms) |" % (
        name, min(r[3] for r in ext), count, fmt(median([r[0] for r in ext])) if count else "—",
        fmt(median([r[1] for r in plain])), fmt(median([r[1] for r in ext])), fmt(busy0), fmt(busy1), busy1 - busy0))
