#!/usr/bin/python3
"""The page against native quenlow-cli, in one run, in headless Chromium:
each FILE opened in the page (as a user picks it) and scanned, timed from the
pick to the last row, beside `quenlow-cli --scan --utf8 FILE`, after checking
that both found as many links and the same first addresses; the time from
opening the page to the core being ready; the largest resident memory of the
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


try:
    readies = []
    for _ in range(5):
        driver.get("file://" + page)
        while not driver.execute_script("return document.documentElement.dataset.readyAt"):
            time.sleep(0.01)
        readies.append(float(driver.execute_script("return document.documentElement.dataset.readyAt")))
    print("page ready for input: %.0f ms after it was opened (median of 5)" % sorted(readies)[2])
    print("| text | page | quenlow-cli --scan | page / native | browser's peak memory (all its processes; idle page) |")
    print("|---|---|---|---|---|")
    for path in files:
        started = time.time()
        native = subprocess.run([cli, "--scan", path], capture_output=True).stdout.decode("utf-8", "replace")
        native_seconds = time.time() - started
        native_lines = native.splitlines()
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
        page_seconds = time.time() - started
        running[0] = False
        sampler.join()
        first = driver.execute_script("return [...document.querySelectorAll('#results .address')]"
                                      ".slice(0, 20).map((e) => e.textContent)")
        count = int(state[1].split()[0]) if state[1][0].isdigit() else 0
        same = count == len(native_lines) and first == [a if len(a) <= 400 else a[:200] + " … " + a[-200:]
                                                        for a in native_lines[:20]]
        if not same:
            print("DIFFERENT: %s: the page found %d links, quenlow-cli %d" % (path, count, len(native_lines)))
            sys.exit(1)
        print("| %s (%d MiB, %d links) | %.0f ms | %.0f ms | %.2f× | %d MiB (%d MiB) |" % (
            os.path.basename(path), os.path.getsize(path) >> 20, count, 1000 * page_seconds,
            1000 * native_seconds, page_seconds / native_seconds, peak[0] >> 10, baseline >> 10))
finally:
    driver.quit()
