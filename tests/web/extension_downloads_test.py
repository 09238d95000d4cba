#!/usr/bin/python3
"""Downloading with the browser, in Debian's headless Chromium, where the user
gave the extension its downloads permission: a page's task lists fetched by
the browser, each file byte for byte under its list's folder in the browser's
download folder; a hostile list's files inside it; a file that is there
already kept, the new one beside it; a list whose host wants its referer
listed as needing aria2 before anything starts, and never asked for (the
browser's downloads cannot send a Referer, measured); magnet, ed2k and sftp
addresses listed with the reason; the popup following each download to its
end, with the badge; the context menu's entry on a link.
Usage: extension_downloads_test.py EXTENSION_BUILD_DIR SCREENSHOT_DIR"""
import json
import os
import sys
import tempfile

from devtools import evaluate_in, evaluate_in_worker
from download_site import granted_copy
from extension_driver import chromium, extension_id, fits, tab_id, wait
from list_page import EPISODES, HOSTILE_NAMES, ListPage, inside, landed
from page_helpers import Checks, FileServer
from selenium.webdriver.common.by import By

build, shots = os.path.abspath(sys.argv[1]), sys.argv[2]
os.makedirs(shots, exist_ok=True)
unpacked = granted_copy(os.path.join(build, "chromium"))
extension = extension_id(unpacked)
check = Checks()

STATUSES = ("return [...document.querySelectorAll('#links li:not(.group)')].map((li) => "
            "[li.querySelector('.address')?.textContent, li.querySelector('[role=status]').textContent])")
STATE_OF = ("return [...document.querySelectorAll('#links li:not(.group)')].find((li) => "
            "li.querySelector('.address')?.textContent === arguments[0])?.querySelector('[role=status]').dataset.state")
BADGE = "chrome.action.getBadgeText({tabId: arguments[0]}).then(arguments[1])"

with FileServer({}) as server:
    page = ListPage(server)
    folder = tempfile.mkdtemp(prefix="quenlow-browser-")
    # A file of the list's that is there already: kept as it is.
    os.makedirs(os.path.join(folder, "剧集"))
    with open(os.path.join(folder, "剧集", "第1集.mkv"), "wb") as f:
        f.write(b"mine, not to be overwritten\n")
    driver = chromium(unpacked, downloads=folder)
    try:
        driver.get(page.page)
        wait(lambda: driver.execute_script("return document.querySelectorAll('[role=img], a[aria-label]').length >= 3"))
        page_tab = driver.current_window_handle
        driver.switch_to.new_window("tab")
        driver.get("chrome-extension://%s/options.html" % extension)
        tab = tab_id(driver)
        driver.get("chrome-extension://%s/popup.html?tab=%d" % (extension, tab))
        wait(lambda: driver.find_elements(By.CSS_SELECTOR, "#links li"))
        server.asked.clear()
        driver.find_element(By.ID, "downloadAll").click()
        # Part-way: the slow file under way, said in the popup and on the badge.
        slow = page.base + page.slow_path
        check("part-way, a file under way is said so", "downloading",
              wait(lambda: (lambda s: s if s == "downloading" else None)(driver.execute_script(STATE_OF, slow)), 20))
        check("the badge counts what is under way", True, driver.execute_async_script(BADGE, tab).startswith("↓"))
        driver.execute_script("[...document.querySelectorAll('#links li')].find((li) => li.querySelector('.address')"
                              "?.textContent === arguments[0]).scrollIntoView({block: 'center'})", slow)
        driver.save_screenshot(os.path.join(shots, "extension-downloads-partway.png"))
        started = len(EPISODES) + len(HOSTILE_NAMES) + 3  # the lists' and the page's three links
        expected_count = started - 1 + 1  # less the missing one, and the file that was there
        saved = wait(lambda: landed(folder, expected_count), 60)
        check("every file the browser can fetch lands, and nothing else", expected_count, len(saved or {}))
        saved = saved or {}
        check("the file that was there is kept", b"mine, not to be overwritten\n", saved.get(os.path.join("剧集", "第1集.mkv")))
        renamed = [p for p in saved if p.startswith(os.path.join("剧集", "第1集 ("))]
        check("the new one beside it, under a name of its own", [page.episode_paths[os.path.join("剧集", "第1集.mkv")]],
              [saved[p] for p in renamed])
        others = {p: b for p, b in page.episode_paths.items() if p != os.path.join("剧集", "第1集.mkv")}
        check("each task byte for byte under its list's folder and its own", others, {p: saved.get(p) for p in others})
        hostile = [p for p, b in saved.items() if b in page.hostile_bodies]
        check("a hostile list's files all land, inside the download folder", (len(HOSTILE_NAMES), True),
              (len(hostile), inside(folder, hostile)))
        check("the list that wants its referer: never asked for", [], [p for p in server.asked if p.startswith(b"/vip/")])
        statuses = dict(wait(lambda: (lambda s: s if sum(1 for _, t in s if t == "已完成") == started - 1 else None)(
            driver.execute_script(STATUSES)), 20) or driver.execute_script(STATUSES))
        check("the popup follows each to its end", started - 1, sum(1 for t in statuses.values() if t == "已完成"))
        vip = page.base + page.vip_path
        check("the list that wants its referer is said to need aria2, and why",
              "需要 aria2：这个清单要求带上来源页 %s，Chromium 的下载带不上它" % page.vip_referer, statuses.get(vip))
        check("a file the server has not: failed, and why", "出错：服务器上没有这个文件",
              statuses.get(page.base + "/one/missing.zip"))
        cannot = {k: v for k, v in statuses.items() if k and k.split(":")[0] + ":" in page.cannot}
        check("magnet, ed2k and sftp addresses listed with the reason",
              {k.split(":")[0] + ":": "浏览器下载不了 %s 地址" % (k.split(":")[0] + ":") for k in cannot},
              {k.split(":")[0] + ":": v for k, v in cannot.items()})
        check("all three of them", 3, len(cannot))
        check("what was started and what was not, said once",
              "已开始下载 %d 个，另有 4 个浏览器下载不了" % started,
              driver.find_element(By.ID, "allResult").text)
        check("a finished one can be shown in its folder", True,
              driver.execute_script("return document.querySelectorAll('#links button.show').length") == started - 1)
        check("the badge is the page's count again once all are done", True,
              wait(lambda: driver.execute_async_script(BADGE, tab).isdigit(), 10))
        driver.save_screenshot(os.path.join(shots, "extension-downloads.png"))
        check("the popup with its downloads fits 360 px", True, fits(driver))
        driver.set_window_size(360, 900)
        driver.save_screenshot(os.path.join(shots, "extension-downloads-360.png"))
        driver.set_window_size(1280, 900)

        # Opened again, the popup shows what became of them.
        driver.get("chrome-extension://%s/popup.html?tab=%d" % (extension, tab))
        again = wait(lambda: (lambda s: s if sum(1 for _, t in s if t == "已完成") == started - 1 else None)(
            driver.execute_script(STATUSES)), 10)
        check("opened again, the popup still knows them", True, bool(again))

        # The context menu's entry on a link, as the browser calls it.
        driver.switch_to.window(page_tab)
        href = driver.execute_script("return document.getElementById('single').href")
        check("the link points to its address", page.base + page.single_path, href)
        said = evaluate_in_worker(driver, "chrome-extension://%s/" % extension,
                                  "onMenuClicked(%s, {id: %d, index: 0, url: %s}).then(() => 'done')" % (
                                      json.dumps({"menuItemId": "download", "linkUrl": href, "frameId": 0,
                                                  "pageUrl": page.page}), tab, json.dumps(page.page)))
        check("the menu's download runs", "done", said)
        singles = lambda: sorted(n for n in os.listdir(folder) if n.startswith("single"))
        wait(lambda: singles() == ["single (1).zip", "single.zip"], 30)
        check("the link's file lands under its own name, beside the one before", ["single (1).zip", "single.zip"],
              singles())
        check("byte for byte", True, wait(lambda: os.path.exists(os.path.join(folder, "single (1).zip")) and open(
            os.path.join(folder, "single (1).zip"), "rb").read() == b"a single file\n", 10))
    finally:
        driver.quit()

    # Where the user has not given the permission yet, the menu's entry (in
    # the background, where the browser may refuse to ask) opens the link's
    # list beside the page, whose button asks.
    plain = os.path.join(build, "chromium")
    plain_id = extension_id(plain)
    driver = chromium(plain, downloads=tempfile.mkdtemp(prefix="quenlow-browser-"))
    try:
        driver.get(page.page)
        wait(lambda: driver.execute_script("return document.getElementById('single').href.startsWith('http')"))
        href = driver.execute_script("return document.getElementById('single').href")
        driver.switch_to.new_window("tab")
        driver.get("chrome-extension://%s/options.html" % plain_id)
        tab = tab_id(driver)
        evaluate_in_worker(driver, "chrome-extension://%s/" % plain_id,
                           "onMenuClicked(%s, {id: %d, index: 0, url: %s}).then(() => 'done')" % (
                               json.dumps({"menuItemId": "download", "linkUrl": href, "frameId": 0, "pageUrl": page.page}),
                               tab, json.dumps(page.page)))
        listed = wait(lambda: evaluate_in(driver, "page", "chrome-extension://%s/popup.html?selection=" % plain_id,
                                          "[...document.querySelectorAll('#links .address')].map((a) => a.textContent)"), 10)
        check("without the permission: the link's list opens beside the page", [page.base + page.single_path], listed)
    finally:
        driver.quit()

sys.exit(check.summary())
