#!/usr/bin/python3
"""The page against native quenlow-cli, in one run, in headless Chromium:
each FILE opened in the page (as a user picks it) and scanned, timed from the
pick to the last row, beside `quenlow-cli --scan FILE` (each the median of
three runs, the file read once before), after checking
that both found as many links and the same first addresses; the time from
opening the page to the core being ready, beside the same for a blank page
that starts a Blob worker (the floor); the time the browser takes only to
read each file in a worker (the floor of scanning it); the largest resident
memory of the
browser's processes while a file is scanned.
Usage: web_bench.py QUENLOW_HTML QUENLOW_CLI FILE..."""
import os
import subprocess
import sys
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

page, cli, files = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:]
options = Options()
for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--lang=en-US"):
    options.add_argument(argument)
options.add_experimental_option("prefs", {"intl.accept_languages": "en-US"})
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def browser_rss_kib():
    total = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if b"chrom" not in f.read():
                    continue
            with open("/proc/%s/status" % pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


# The floor of being ready: a blank page that starts a worker from a Blob, as
# the page does, and marks when the worker first answers.
floor_page = os.path.join(os.path.dirname(page), "blank-worker.html")
with open(floor_page, "w") as f:
    f.write("<!DOCTYPE html><meta charset=utf-8><title>floor</title><script>"
            "const w = new Worker(URL.createObjectURL(new Blob(['postMessage(0)'], {type: 'text/javascript'})));"
            "w.onmessage = () => { document.documentElement.dataset.readyAt = performance.now().toFixed(1); };"
            "</script>")


# The floor of reading: a page whose worker only reads a picked file, as the
# page's worker reads it, and says when it is done.
read_page = os.path.join(os.path.dirname(page), "read-floor.html")
with open(read_page, "w") as f:
    f.write("<!DOCTYPE html><meta charset=utf-8><title>read</title><input type=file id=file><p id=done></p><script>"
            "const w = new Worker(URL.createObjectURL(new Blob([`onmessage = async (e) => {"
            " const reader = e.data.stream().getReader({mode: 'byob'}); let buffer = new ArrayBuffer(4 << 20);"
            " for (;;) { const next = await reader.read(new Uint8Array(buffer)); if (next.done) break;"
            " buffer = next.value.buffer; } postMessage(0); };`], {type: 'text/javascript'})));"
            "w.onmessage = () => { document.getElementById('done').textContent = 'done'; };"
            "document.getElementById('file').onchange = (e) => w.postMessage(e.target.files[0]);"
            "</script>")


def read_floor(path):
    """The time the browser takes to read `path` in a worker, and nothing else."""
    driver.get("file://" + read_page)
    started = time.time()
    driver.find_element(By.ID, "file").send_keys(os.path.abspath(path))
    while driver.find_element(By.ID, "done").text != "done":
        time.sleep(0.01)
    return time.time() - started


def ready_ms(url, runs=7):
    """The median time from opening `url` to its readyAt mark."""
    readies = []
    for _ in range(runs):
        driver.get(url)
        while not driver.execute_script("return document.documentElement.dataset.readyAt"):
            time.sleep(0.005)
        readies.append(float(driver.execute_script("return document.documentElement.dataset.readyAt")))
    return sorted(readies)[runs // 2]


def page_scan(path):
    """One scan of `path` in a fresh page: its time, the browser's peak and
    idle memory, the final state and the first addresses listed."""
    driver.get("file://" + page)
    while not driver.execute_script("return document.documentElement.dataset.readyAt"):
        time.sleep(0.01)
    baseline = browser_rss_kib()
    peak = [baseline]
    running = [True]

    def sample():
        while running[0]:
            peak[0] = max(peak[0], browser_rss_kib())
            time.sleep(0.05)
    sampler = threading.Thread(target=sample)
    sampler.start()
    driver.execute_script("document.getElementById('summary').textContent = ''")
    started = time.time()
    driver.find_element(By.ID, "file").send_keys(os.path.abspath(path))
    while True:
        state = driver.execute_script("return [document.getElementById('busy').hidden, "
                                      "document.getElementById('summary').textContent]")
        if state[0] and state[1]:
            break
        time.sleep(0.01)
    seconds = time.time() - started
    running[0] = False
    sampler.join()
    first = driver.execute_script("return [...document.querySelectorAll('#results .address')]"
                                  ".slice(0, 20).map((e) => e.textContent)")
    return seconds, peak[0], baseline, state, first


try:
    # Side by side, alternating, so that both see the same machine.
    page_ready, floor_ready = [], []
    for _ in range(3):
        page_ready.append(ready_ms("file://" + page))
        floor_ready.append(ready_ms("file://" + floor_page))
    ready, floor = sorted(page_ready)[1], sorted(floor_ready)[1]
    print("page ready for input: %.0f ms after it was opened; a blank page with a Blob worker: %.0f ms; "
          "%.2f× that floor (medians)" % (ready, floor, ready / floor))
    os.remove(floor_page)
    print("| text | page | quenlow-cli --scan | page / native | the browser only reading it | page / reading | "
          "browser's peak memory (all its processes; idle page) |")
    print("|---|---|---|---|---|---|---|")
    for path in files:
        # The file in the page cache first, for both; then the median of three runs.
        native = subprocess.run([cli, "--scan", path], capture_output=True).stdout.decode("utf-8", "replace")
        native_lines = native.splitlines()
        times = []
        for _ in range(3):
            started = time.time()
            subprocess.run([cli, "--scan", path], stdout=subprocess.DEVNULL)
            times.append(time.time() - started)
        native_seconds = sorted(times)[1]
        page_times = []
        for _ in range(3):
            page_times.append(page_scan(path))
        page_seconds, peak, baseline, state, first = sorted(page_times)[1]
        reading = sorted(read_floor(path) for _ in range(3))[1]
        count = int(state[1].split()[0]) if state[1][0].isdigit() else 0
        same = count == len(native_lines) and first == [a if len(a) <= 400 else a[:200] + " … " + a[-200:]
                                                        for a in native_lines[:20]]
        if not same:
            print("DIFFERENT: %s: the page found %d links, quenlow-cli %d" % (path, count, len(native_lines)))
            sys.exit(1)
        print("| %s (%d MiB, %d links) | %.0f ms | %.0f ms | %.2f× | %.0f ms | %.2f× | %d MiB (%d MiB) |" % (
            os.path.basename(path), os.path.getsize(path) >> 20, count, 1000 * page_seconds,
            1000 * native_seconds, page_seconds / native_seconds, 1000 * reading, page_seconds / reading,
            peak >> 10, baseline >> 10))
finally:
    driver.quit()
    os.remove(read_page)
