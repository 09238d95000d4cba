#!/usr/bin/python3
"""The extension on a download site's page in Debian's headless Chromium:
links kept in attributes, fields, frames (same origin, another origin,
about:blank, srcdoc) and an open shadow root, all listed and counted for the
tab, each marked beside its element with a link to its exact address (GBK
stays GBK), hostile ones inert, fields never changed, a password never read,
and everything put back when switched off; the popup with them at desktop
size and 360 px; sending them to a real aria2, each with the page it was
found on as its Referer. Then sites' one-click buttons: a top-frame launch
of a thunderx:// task list and a hidden frame's thunder:// link, caught only
where the user gave the permission, listed and sent whole.
Usage: extension_site_test.py EXTENSION_BUILD_DIR SCREENSHOT_DIR"""
import os
import secrets
import sys
import tempfile

from devtools import evaluate_in
from download_site import MARKS, DownloadSite, granted_copy
from extension_driver import (aria2, chromium, extension_id, fits, free_port, give_host, landed, options_result, tab_id,
                              wait)
from page_helpers import Checks, FileServer
from selenium.webdriver.common.by import By

build, shots = os.path.abspath(sys.argv[1]), sys.argv[2]
os.makedirs(shots, exist_ok=True)
unpacked = os.path.join(build, "chromium")
extension = extension_id(unpacked)
check = Checks()

LISTED = ("return [...document.querySelectorAll('#links li')].map((li) => li.querySelector('.address')?.textContent)"
          ".filter(Boolean)")


def listed_in_popup(driver, tab):
    driver.get("chrome-extension://%s/popup.html?tab=%d" % (extension, tab))
    wait(lambda: driver.find_elements(By.CSS_SELECTOR, "#links li"))
    return driver.execute_script(LISTED)


def frames_marks(driver):
    """Every document's marks, the frames' by their element's id."""
    marks = {"top": driver.execute_script(MARKS)}
    marks["shadow"] = driver.execute_script(MARKS.replace("document.", "document.getElementById('shadow-host').shadowRoot."))
    for frame in ("same-frame", "cross-frame", "srcdoc-frame", "blank-frame"):
        driver.switch_to.frame(driver.find_element(By.ID, frame))
        marks[frame] = driver.execute_script("return [...document.querySelectorAll('a')].map((a) => a.getAttribute('href'))"
                                             ".concat([...document.querySelectorAll('[role=img], a[aria-label]')].length)")
        driver.switch_to.default_content()
    return marks


with FileServer({}) as server, FileServer({}) as other:
    site = DownloadSite(server, other)
    base = site.base.decode()
    page = site.url(b"/site.html")
    folder = tempfile.mkdtemp(prefix="quenlow-aria2-")
    port, secret = free_port(), secrets.token_hex(16)
    rpc = "http://127.0.0.1:%d/jsonrpc" % port
    process = aria2(port, secret, folder)
    driver = chromium(unpacked)
    try:
        driver.get(page)
        original = {
            "field": driver.execute_script("return document.getElementById('field').value"),
            "area": driver.execute_script("return document.getElementById('area').value"),
        }
        wait(lambda: len(driver.execute_script(MARKS)) >= 10)
        marks = {m[0]: m for m in driver.execute_script(MARKS)}
        check("a mark beside each element and field holding a link, linking to its exact address (GBK stays GBK), "
              "hostile ones inert, a password unread", site.mark_links, site.links_of(marks.values()))
        check("its tooltip the readable address", base + "/dl/" + "中文资源.rar", marks.get("gbk", [None] * 3)[2])
        check("a textarea of links: one mark for them all; a task list in a button: one mark",
              [["area", None, "Quenlow：3 个链接"], ["list", None, "Quenlow：任务列表，2 个任务"]],
              [marks.get("area"), marks.get("list")])
        check("hostile addresses in an attribute and a field: marks without a link, shown as text",
              [["hostile-attr", None, "javascript:alert(1)"], ["hostile-field", None, "data:text/html,<script>alert(2)</script>"]],
              [marks.get("hostile-attr"), marks.get("hostile-field")])
        check("a password field is never read", None, marks.get("password"))
        check("the fields' values unchanged", original, {
            "field": driver.execute_script("return document.getElementById('field').value"),
            "area": driver.execute_script("return document.getElementById('area').value")})
        wait(lambda: all(len(v) > 0 and v[0] and v[0].startswith("http") for k, v in frames_marks(driver).items()
                         if k.endswith("frame")))
        converted = frames_marks(driver)
        check("every frame's link and the shadow root's converted", {
            "same-frame": [base + "/dl/same.zip", 1], "cross-frame": [base + "/dl/cross.zip", 1],
            "srcdoc-frame": [base + "/dl/srcdoc.zip", 1], "blank-frame": [base + "/dl/blank.zip", 1],
            "shadow": [["shadow", None, base + "/dl/shadow.zip"]]},
            {k: v for k, v in converted.items() if k != "top"})
        driver.save_screenshot(os.path.join(shots, "extension-site.png"))
        driver.set_window_size(360, 900)
        driver.save_screenshot(os.path.join(shots, "extension-site-360.png"))
        driver.set_window_size(1280, 900)

        # The popup lists the whole tab, each once; the badge counts it.
        driver.switch_to.new_window("tab")
        driver.get("chrome-extension://%s/options.html" % extension)
        tab = tab_id(driver)
        listed = listed_in_popup(driver, tab)
        every = sorted(site.addresses | {a for a, _ in site.listed_tasks} | set(site.hostile_shown) | {"任务列表（2 个任务） · 相册"})
        check("the popup lists every link of the tab, frames included, once", every, sorted(listed))
        count = len(every) - 1  # the list's heading is no link
        check("the count and the badge are the whole tab's", ["找到 %d 个链接" % count, str(count)], [
            driver.find_element(By.ID, "status").text,
            driver.execute_async_script("chrome.action.getBadgeText({tabId: arguments[0]}).then(arguments[1])", tab)])
        check("the popup fits 360 px", True, fits(driver))
        driver.set_window_size(520, 1400)
        driver.save_screenshot(os.path.join(shots, "extension-popup-site.png"))
        driver.set_window_size(360, 1400)
        driver.save_screenshot(os.path.join(shots, "extension-popup-site-360.png"))
        driver.set_window_size(1280, 900)

        # Sent to aria2: each file with the page it was found on as its Referer.
        popup = driver.current_window_handle
        check("the host permission given", "ok", give_host(driver, extension, "http://127.0.0.1/*"))
        driver.get("chrome-extension://%s/options.html" % extension)
        options_result(driver, rpc, secret, "save")
        listed_in_popup(driver, tab)
        server.referers.clear()
        driver.find_element(By.ID, "sendAll").click()
        sendable = len(site.addresses) + len(site.listed_tasks)
        check("send all: every address sent and accepted", "已发送 %d 个，被拒绝 0 个" % sendable,
              wait(lambda: driver.find_element(By.ID, "allResult").text, 30))
        files = wait(lambda: landed(folder, sendable), 30) or []
        check("aria2 saved each file, the GBK one under its readable name, the list's in its folder",
              sorted(["attr-0.zip", "attr-1.zip", "attr-2.zip", "attr-3.zip", "中文资源.rar", "field.zip", "area-0.zip",
                      "area-1.zip", "area-2.zip", "same.zip", "cross.zip", "blank.zip", "srcdoc.zip", "shadow.zip",
                      "相册/IMG_001.jpg", "相册/IMG_002.jpg"]), files)
        referers = dict((p.decode("utf-8", "replace"), r) for p, r in server.referers if p.startswith(b"/dl/"))
        check("each with its page as the Referer: the frame's own, an about:blank or srcdoc frame's parent's",
              {"/dl/cross.zip": "http://127.0.0.1:%d/cross.html" % other.port,
               "/dl/same.zip": site.url(b"/same.html"), "/dl/blank.zip": page, "/dl/srcdoc.zip": page, "/dl/field.zip": page},
              {k: referers.get(k) for k in ("/dl/cross.zip", "/dl/same.zip", "/dl/blank.zip", "/dl/srcdoc.zip", "/dl/field.zip")})

        # Switched off for the site: the page, its fields and frames as they were.
        driver.get("chrome-extension://%s/popup.html?tab=%d" % (extension, tab))
        wait(lambda: driver.find_element(By.ID, "siteOn").is_displayed())
        driver.find_element(By.ID, "siteOn").click()
        driver.switch_to.window(driver.window_handles[0])
        wait(lambda: driver.execute_script(MARKS) == [])
        check("switched off: no mark left, in the page, its shadow root or its frames", {
            "top": [], "shadow": [], "same-frame": [site.same_link, 0], "cross-frame": [0], "srcdoc-frame": [0], "blank-frame": [0]},
            wait(lambda: (lambda m: m if m["same-frame"] == [site.same_link, 0] and m["cross-frame"] == [0] else None)(
                frames_marks(driver)), 10)
            or frames_marks(driver))
        check("the fields' values as they were", original, {
            "field": driver.execute_script("return document.getElementById('field').value"),
            "area": driver.execute_script("return document.getElementById('area').value")})
        driver.switch_to.window(popup)
        driver.find_element(By.ID, "siteOn").click()  # on again for what follows
        errors = [e["message"] for e in driver.get_log("browser")
                  if e["level"] == "SEVERE" and "chrome-extension://" in e["message"]]
        check("no error in the extension's pages", [], errors)
    finally:
        driver.quit()

    # One-click buttons. Without the permission (the options' switch off),
    # nothing happens and nothing is asked.
    def caught(driver, ext):
        """What the list a caught launch opened shows, or None where none is open."""
        try:
            return evaluate_in(driver, "page", "chrome-extension://%s/popup.html?selection=" % ext, (
                "new Promise((r) => setTimeout(r, 300)).then(() => [document.title].concat("
                "[...document.querySelectorAll('#links .address, #links li .meta:first-child')].map((e) => e.textContent)))"), 10)
        except RuntimeError:  # a list page closing
            return None
    driver = chromium(unpacked)
    try:
        for path in (b"/oneclick-top.html", b"/oneclick-frame.html"):
            driver.get(site.url(path))
            driver.find_element(By.ID, "go").click()
            wait(lambda: caught(driver, extension), 3)
            check("%s without the permission: nothing listed" % path.decode(), None, caught(driver, extension))
        driver.get("chrome-extension://%s/options.html" % extension)
        check("and no permission asked or held", [False, False], [
            driver.find_element(By.ID, "oneClick").is_selected(),
            driver.execute_async_script("chrome.permissions.contains({permissions: ['webNavigation']}).then(arguments[0])")])
    finally:
        driver.quit()

    # With it: a build whose permission is given at install.
    granted = granted_copy(unpacked)
    granted_id = extension_id(granted)
    # Chromium lets a tab launch one program's link until the user next
    # interacts with it, which a driver's click does not count as: one
    # browser for each launch.
    driver = chromium(granted)
    try:
        check("the host permission given", "ok", give_host(driver, granted_id, "http://127.0.0.1/*"))
        driver.get("chrome-extension://%s/options.html" % granted_id)
        check("the options show the switch on", True, wait(lambda: driver.find_element(By.ID, "oneClick").is_selected(), 5))
        options_result(driver, rpc, secret, "save")
        driver.get(site.url(b"/oneclick-frame.html"))
        driver.find_element(By.ID, "go").click()
        shown = wait(lambda: caught(driver, granted_id), 10)
        check("a hidden frame's thunder:// link: its address shown", ["下载按钮发出的链接", base + "/dl/hidden.zip"], shown)
    finally:
        driver.quit()
    driver = chromium(granted)
    try:
        give_host(driver, granted_id, "http://127.0.0.1/*")
        driver.get("chrome-extension://%s/options.html" % granted_id)
        options_result(driver, rpc, secret, "save")
        driver.get(site.url(b"/oneclick-top.html"))
        driver.find_element(By.ID, "go").click()
        shown = wait(lambda: caught(driver, granted_id), 10)
        check("a button's launch of a task list: the list shown, each task's name and address", [
            "下载按钮发出的链接", "任务列表（2 个任务） · 剧集", "剧集/第1集.mkv", base + "/dl/oneclick-1.mkv",
            "剧集/第2集.mkv", base + "/dl/oneclick-2.mkv"], shown)
        server.referers.clear()
        check("send all from there: the list sent whole", "已发送 2 个，被拒绝 0 个", evaluate_in(
            driver, "page", "chrome-extension://%s/popup.html?selection=" % granted_id,
            "document.getElementById('sendAll').click(); new Promise((r) => { const t = setInterval(() => {"
            " const s = document.getElementById('allResult').textContent; if (s) { clearInterval(t); r(s); } }, 100); })", 30))
        def series():
            names = sorted(os.listdir(os.path.join(folder, "剧集"))) if os.path.isdir(os.path.join(folder, "剧集")) else []
            return names if names == ["第1集.mkv", "第2集.mkv"] else None
        check("each episode in its folder under its name, with the list's referer",
              [["第1集.mkv", "第2集.mkv"], {site.url(b"/oneclick-top.html")}],
              [wait(series, 30), {r for p, r in server.referers if p.startswith(b"/dl/oneclick")}])
    finally:
        driver.quit()
        process.terminate()
        process.wait()

sys.exit(check.summary())
