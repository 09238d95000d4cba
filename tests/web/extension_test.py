#!/usr/bin/python3
"""The extension in Debian's headless Chromium, driven by Selenium, on pages a
local server on 127.0.0.1 serves with and without a strict Content-Security-
Policy: every link found and its address right, targets rewritten only to
web and download addresses, hostile addresses left inert, links added later
converted, the site's switch putting the page back as it was, a click on a
GBK address fetching the file the server holds under those bytes; the popup
and the options page (axe-core finds no WCAG 2.1 A/AA violation, they fit
360 px); copying from the popup and, as the context menu has it done, in the
page; Chinese and English; and a real aria2 that downloads every file the page's links name,
byte for byte, and nothing else, with a wrong secret, a stopped aria2 and
something else at its address each said plainly.
Usage: extension_test.py EXTENSION_BUILD_DIR AXE_JS SCREENSHOT_DIR"""
import hashlib
import json
import os
import urllib.parse
import secrets
import sys
import tempfile
import time

from forum_page import ED2K, GBK_PATH, HOSTILE, INERT_SCRIPT, LATE, MARKUP, TARGETS_SCRIPT, Forum
from devtools import evaluate_in, evaluate_in_worker
from extension_driver import (aria2, chromium, extension_id, fits, free_port, give_host, landed, options_result, tab_id,
                              wait)
from page_helpers import Checks, FileServer, flashget, qqdl, thunder
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

build, axe_path, shots = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
os.makedirs(shots, exist_ok=True)
unpacked = os.path.join(build, "chromium")
extension = extension_id(unpacked)
browser = lambda *args: chromium(unpacked, *args)
axe = open(axe_path, encoding="utf-8").read()
check = Checks()

for package in ("quenlow-chromium.zip", "quenlow-firefox.xpi"):
    size = os.path.getsize(os.path.join(build, package))
    check("%s is at most 300 KB (%d bytes)" % (package, size), True, size <= 300 * 1000)

def targets(driver):
    return driver.execute_script(TARGETS_SCRIPT % json.dumps(list(expected.keys())))


def no_alert(driver):
    try:
        driver.switch_to.alert
        return False
    except NoAlertPresentException:
        return True


def original_body(driver):
    """The page's body as its HTML reads, before any script changed it."""
    return driver.execute_async_script("""
        const done = arguments[0];
        fetch(location.href).then((r) => r.text()).then((html) =>
          done(new DOMParser().parseFromString(html, 'text/html').body.innerHTML));""")


def extension_page(driver, path):
    driver.switch_to.new_window("tab")
    driver.get("chrome-extension://%s/%s" % (extension, path))
    time.sleep(0.3)


def axe_violations(driver):
    driver.execute_script(axe)
    return driver.execute_async_script("""
        const done = arguments[0];
        axe.run(document, {runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']})
          .then((r) => done(r.violations.map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '))));""")


with FileServer({}) as server:
    forum = Forum(server)
    base, files, PLUS = forum.base, forum.files, forum.plus
    expected = forum.targets()
    driver = browser()
    try:
        for path in ("/strict/forum.html", "/forum.html"):
            driver.get((base + path.encode()).decode())
            now = wait(lambda: (lambda t: t if t == expected else None)(targets(driver))) or targets(driver)
            check("%s: every link's target is its address, web and download addresses only" % path, expected, now)
            check("%s: no element made of a decoded address, no script run" % path, [0, 0, 0, False, True],
                  driver.execute_script(INERT_SCRIPT) + [no_alert(driver)])
            check("%s: still the page" % path, (base + path.encode()).decode(), driver.current_url)
        driver.save_screenshot(os.path.join(shots, "extension-forum.png"))
        tooltips = driver.execute_script("return ['#href', '#gbk', '#text a'].map((s) => document.querySelector(s).title.split('\\n')[0])")
        check("tooltips tell the real address, GBK shown right",
              [(base + b"/files/a.zip").decode(), base.decode() + "/files/中文.rar", (base + b"/files/b.zip").decode()], tooltips)
        check("the text a link was read from stays as the page had it",
              flashget(base + b"/files/b.zip").split("&")[0], driver.execute_script("return document.querySelector('#text a').textContent"))

        # The popup, in a tab of its own: the list, the badge, the switch.
        forum_tab = driver.current_window_handle
        extension_page(driver, "options.html")
        check("the extension speaks Chinese", "Quenlow 设置", driver.find_element(By.TAG_NAME, "h1").text)
        tab = tab_id(driver)
        driver.get("chrome-extension://%s/popup.html?tab=%d" % (extension, tab))
        wait(lambda: driver.find_elements(By.CSS_SELECTOR, "#links li"))
        listed = driver.execute_script("return [...document.querySelectorAll('#links li')].map((li) => "
                                       "[li.querySelector('.address')?.textContent ?? null, li.querySelector('.error')?.textContent ?? null])")
        addresses = [a for a, _ in listed if a is not None]
        check("the popup lists each address once, as text, GBK shown right",
              sorted([(base + p).decode() for p in (b"/files/a.zip", b"/files/b.zip", b"/files/c.zip", b"/files/d.zip", PLUS)]
                     + [base.decode() + "/files/中文.rar", ED2K.decode(), MARKUP.decode()] + [h.decode() for h in HOSTILE]),
              sorted(addresses))
        check("a cut-short link is noted", True, any(e is not None and "截断" in e for _, e in listed))
        check("the count", "找到 %d 个链接" % len(listed), driver.find_element(By.ID, "status").text)
        check("the badge counts the page's links", str(len(listed)), driver.execute_async_script(
            "chrome.action.getBadgeText({tabId: arguments[0]}).then(arguments[1])", tab))
        check("the popup: no WCAG 2.1 A/AA violation", [], axe_violations(driver))
        check("the popup fits 360 px", True, fits(driver))
        driver.set_window_size(520, 900)
        driver.save_screenshot(os.path.join(shots, "extension-popup.png"))
        driver.set_window_size(1280, 900)

        # Copying: one address from the popup; from the context menu, the link
        # it was opened on, as the page's content script read it, copied there
        # (what the background asks of it on a menu click).
        driver.execute_cdp_cmd("Emulation.setFocusEmulationEnabled", {"enabled": True})
        driver.execute_cdp_cmd("Browser.grantPermissions", {"origin": "chrome-extension://" + extension,
                                                            "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        clipboard = lambda: driver.execute_async_script("navigator.clipboard.readText().then(arguments[0], String)")
        driver.find_element(By.CSS_SELECTOR, "#links li .row-actions button").click()
        check("the popup copies an address", addresses[0], wait(lambda: (lambda t: t if t == addresses[0] else None)(clipboard()), 5))
        popup_tab = driver.current_window_handle
        driver.switch_to.window(forum_tab)
        gbk_link = driver.find_element(By.ID, "gbk")
        ActionChains(driver).context_click(gbk_link).perform()
        opened_on = driver.execute_script("return arguments[0].href", gbk_link)  # the menu's linkUrl
        driver.switch_to.window(popup_tab)
        ask = lambda message: driver.execute_async_script(
            "chrome.tabs.sendMessage(arguments[0], arguments[1], {frameId: 0}).then(arguments[2], (e) => arguments[2](String(e)))",
            tab, message)
        row = ask({"type": "contextLink", "linkUrl": opened_on})["row"]
        check("the context menu's link, as it was read", [base.decode() + "/files/中文.rar", expected["#gbk"], True],
              [row["address"], row["href"], row["aria2"]])
        check("copied in the page without a click of its own", {"done": True}, ask({"type": "copy", "text": row["address"]}))
        check("the real address on the clipboard", row["address"], clipboard())

        driver.find_element(By.ID, "siteOn").click()
        driver.switch_to.window(forum_tab)
        original = original_body(driver)
        restored = wait(lambda: driver.execute_script("return document.body.innerHTML") == original)
        check("switched off for the site: the page is as it was", True, restored)
        driver.switch_to.window(popup_tab)
        driver.find_element(By.ID, "siteOn").click()
        driver.switch_to.window(forum_tab)
        now = wait(lambda: (lambda t: t if t == expected else None)(targets(driver))) or targets(driver)
        check("switched on again: converted again", expected, now)

        # Text a page's script adds after it loaded.
        driver.execute_script("const p = document.createElement('p'); p.id = 'late';"
                              "p.textContent = '后来加入：' + arguments[0]; document.body.append(p);"
                              "const a = document.createElement('a'); a.id = 'late-href'; a.textContent = 'x';"
                              "a.href = arguments[1]; document.body.append(a);", qqdl(base + LATE), thunder(base + b"/files/b.zip"))
        late = wait(lambda: driver.execute_script(
            "const a = document.querySelector('#late a'); const b = document.getElementById('late-href');"
            "return a && b.getAttribute('href').startsWith('http') ? [a.getAttribute('href'), b.getAttribute('href')] : null"))
        check("links added after load are converted", [(base + LATE).decode(), (base + b"/files/b.zip").decode()], late)

        # The options page and a real aria2.
        driver.switch_to.window(popup_tab)
        driver.get("chrome-extension://%s/options.html" % extension)
        check("the options: no WCAG 2.1 A/AA violation", [], axe_violations(driver))
        check("the options fit 360 px", True, fits(driver))
        driver.save_screenshot(os.path.join(shots, "extension-options.png"))
        check("the host permission given", "ok", give_host(driver, extension, "http://127.0.0.1/*"))
        driver.get("chrome-extension://%s/options.html" % extension)
        port, secret = free_port(), secrets.token_hex(16)
        rpc = "http://127.0.0.1:%d/jsonrpc" % port
        folder = tempfile.mkdtemp(prefix="quenlow-aria2-")
        process = aria2(port, secret, folder)
        try:
            check("a wrong secret is said", "密钥不对：aria2 拒绝了这个密钥。", options_result(driver, rpc, "wrong"))
            said = options_result(driver, rpc, secret)
            check("connected, with aria2's version", True, said is not None and said.startswith("已连接：aria2 1."))
            options_result(driver, rpc, secret, "save")
            check("saved", "已保存。", driver.find_element(By.ID, "result").text)
            server.asked.clear()
            server.referers.clear()
            driver.switch_to.window(forum_tab)
            page = driver.current_url
            driver.switch_to.window(popup_tab)
            driver.get("chrome-extension://%s/popup.html?tab=%d" % (extension, tab))
            wait(lambda: driver.find_elements(By.CSS_SELECTOR, "#links li"))
            tab_listed = driver.execute_script("return [...document.querySelectorAll('#links li .address')].map((a) => a.textContent)")
            driver.find_element(By.ID, "sendAll").click()
            summary = wait(lambda: driver.find_element(By.ID, "allResult").text)
            sent = list(files)
            check("send all: each address aria2 downloads sent and accepted", "已发送 %d 个，被拒绝 0 个" % len(sent), summary)
            notes = driver.execute_script("return [...document.querySelectorAll('#links li')].map((li) => li.querySelector('[role=status]').textContent)")
            check("the others listed with the reason", 4, sum(1 for n in notes if n.startswith("未发送：aria2 只下载")))
            def downloaded():
                names = os.listdir(folder)
                if len(names) < len(sent) or any(n.endswith(".aria2") for n in names):
                    return None
                return sorted(hashlib.sha256(open(os.path.join(folder, n), "rb").read()).hexdigest() for n in names)
            check("aria2 downloaded every file byte for byte, and nothing else",
                  sorted(hashlib.sha256(files[p]).hexdigest() for p in sent), wait(downloaded, 30))
            check("the server was asked for those files only", sorted(sent), sorted(set(server.asked_for())))
            check("each with its page as the Referer", {p: page for p in sent},
                  {p: r for p, r in server.referers if p in sent})
            check("the GBK file saved under its readable name, not its escapes", [True, False],
                  ["中文.rar" in os.listdir(folder), any("%" in n for n in os.listdir(folder))])
            # The context menu's handlers, called in the background's worker
            # as the browser calls them. The page first sends its own
            # right-click on another link: what the browser reports decides.
            driver.switch_to.window(forum_tab)
            forum_url = driver.current_url
            driver.execute_script("document.getElementById('href').dispatchEvent("
                                  "new MouseEvent('contextmenu', {bubbles: true, cancelable: true}))")
            gbk_href = driver.execute_script("return document.getElementById('gbk').href")
            driver.switch_to.window(popup_tab)
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
            server.asked.clear()
            server.referers.clear()
            def menu(info):
                info = dict({"frameId": 0, "pageUrl": forum_url}, **info)
                return evaluate_in_worker(driver, "chrome-extension://%s/" % extension,
                                          "onMenuClicked(%s, {id: %d, index: 0, url: %s}).then(() => 'done')"
                                          % (json.dumps(info), tab, json.dumps(forum_url)))
            check("the menu's send runs", "done", menu({"menuItemId": "send", "linkUrl": gbk_href}))
            check("send: aria2 downloads the link the menu was opened on, not the page's pick",
                  ([GBK_PATH], [forum_url]), wait(lambda: (lambda a: a if a else None)(
                      ([p for p in server.asked_for()], [r for _, r in server.referers])), 30))
            check("under its readable name", ["中文.rar"], wait(lambda: (lambda n: n if n == ["中文.rar"] else None)(
                sorted(n for n in os.listdir(folder) if not n.endswith(".aria2"))), 30))
            menu({"menuItemId": "copy", "linkUrl": gbk_href})
            check("copy: the real address on the clipboard", base.decode() + "/files/中文.rar",
                  wait(lambda: (lambda t: t if t.endswith("中文.rar") else None)(clipboard()), 5))
            # The list pages these open are tabs of their own, read where they
            # are (this one shows the options meanwhile, no list of its own).
            listed_in = lambda query: evaluate_in(
                driver, "page", "chrome-extension://%s/popup.html?%s" % (extension, query),
                "[...document.querySelectorAll('#links li .address')].map((a) => a.textContent)")
            menu({"menuItemId": "selection", "selectionText": "看这个 " + thunder(base + b"/files/a.zip") + " 谢谢"})
            check("convert the selection: its links listed", [(base + b"/files/a.zip").decode()],
                  wait(lambda: listed_in("selection=")))
            driver.get("chrome-extension://%s/options.html" % extension)
            menu({"menuItemId": "page"})
            check("list the page: its links listed, as the popup lists the tab", tab_listed,
                  wait(lambda: (lambda l: l if l == tab_listed else None)(listed_in("tab=%d" % tab))) or listed_in("tab=%d" % tab))
            driver.switch_to.window(popup_tab)

            # A page with a task list, as copied into a post and in a
            # button's link: one mark each, its tooltip the tasks; the popup
            # lists each list as a group and sends its tasks whole, each file
            # under its folder and name with the list's referer.
            show = (base + b"/show/42").decode()
            task_list = ('{"taskGroupName":"相册","referer":"%s","tasks":[{"url":"%s","name":"IMG_001.jpg"},'
                         '{"url":"%s","name":"IMG_002.jpg","dir":"花絮"},{"url":"ed2k://|file|x|1|h|/"}]}'
                         % (show, thunder(base + b"/album/default.jpeg"), (base + b"/album/default.jpeg?n=2").decode()))
            server.files[b"/album/default.jpeg"] = b"the first photo\n"
            server.files[b"/album/default.jpeg?n=2"] = b"the second photo\n"
            server.files[b"/lists.html"] = (("<!DOCTYPE html><html><head><meta charset='utf-8'><title>lists</title></head>"
                                            "<body><p id='copied'>thunderx://%s</p><p><a id='button' href='thunderx://%s'>"
                                            "download all</a></p></body></html>"
                                            % (task_list.replace("&", "&amp;"), urllib.parse.quote(task_list, safe=""))).encode(),
                                           {"Content-Type": "text/html; charset=utf-8"})
            driver.switch_to.window(forum_tab)
            driver.get((base + b"/lists.html").decode())
            marks = wait(lambda: (lambda t: t if len(t) == 2 else None)(driver.execute_script(
                "return [...document.querySelectorAll('span[role=img]')].map((m) => m.title)")))
            check("a task list: one mark each, its tooltip its tasks", [
                "Quenlow：任务列表，3 个任务\n相册/IMG_001.jpg: %s\n相册/花絮/IMG_002.jpg: %s\n相册: ed2k://|file|x|1|h|/"
                % ((base + b"/album/default.jpeg").decode(), (base + b"/album/default.jpeg?n=2").decode())] * 2, marks)
            check("the list's text stays as the page had it", "thunderx://" + task_list,
                  driver.execute_script("return document.getElementById('copied').textContent"))
            server.asked.clear()
            server.referers.clear()
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
            driver.switch_to.window(popup_tab)
            driver.get("chrome-extension://%s/popup.html?tab=%d" % (extension, tab))
            wait(lambda: driver.find_elements(By.CSS_SELECTOR, "#links li.group"))
            check("the popup: the list once (the page shows it twice), a group of its tasks, counted as tasks", [
                ["任务列表（3 个任务） · 相册", "相册/IMG_001.jpg", "相册/花絮/IMG_002.jpg", "相册"], "找到 3 个链接"],
                driver.execute_script("return [...document.querySelectorAll('#links li.group')].map((g) => "
                                      "[g.querySelector('.address').textContent, ...[...g.querySelectorAll('li .meta:first-child')]"
                                      ".map((m) => m.textContent)]).concat([document.getElementById('status').textContent])"))
            driver.save_screenshot(os.path.join(shots, "extension-popup-list.png"))
            driver.find_element(By.ID, "sendAll").click()
            summary = wait(lambda: driver.find_element(By.ID, "allResult").text)
            check("send all: every task aria2 downloads sent and accepted", "已发送 2 个，被拒绝 0 个", summary)
            check("each task's file under its folder and name", ["相册/IMG_001.jpg", "相册/花絮/IMG_002.jpg"],
                  wait(lambda: landed(folder, 2), 30))
            check("byte for byte", [b"the first photo\n", b"the second photo\n"],
                  [open(os.path.join(folder, p), "rb").read() for p in ("相册/IMG_001.jpg", "相册/花絮/IMG_002.jpg")])
            check("with the list's referer", {show}, {r for p, r in server.referers if p.startswith(b"/album/")})
            # A list's own folder heads its group however deep it is; a list
            # without one has none, whatever its tasks' folders.
            deep = ('thunderx://{"taskGroupName":"剧集/第一季","tasks":[{"url":"http://a.example/1.mp4","name":"1.mp4",'
                    '"dir":"花絮"}]}\nthunderx://{"tasks":[{"url":"http://a.example/2.mp4","name":"2.mp4","dir":"花絮"}]}')
            listed = evaluate_in_worker(driver, "chrome-extension://%s/" % extension,
                                        "coreReady.then(() => remember({ rows: scan(%s, '') }))" % json.dumps(deep))
            driver.get("chrome-extension://%s/popup.html?selection=%s" % (extension, listed))
            check("the popup heads each list with its own folder: two levels, and none", [
                ["任务列表（1 个任务） · 剧集/第一季", "剧集/第一季/花絮/1.mp4"], ["任务列表（1 个任务）", "花絮/2.mp4"]],
                wait(lambda: driver.execute_script(
                    "const g = [...document.querySelectorAll('#links li.group')]; return g.length === 2 ? g.map((l) => "
                    "[l.querySelector('.address').textContent, ...[...l.querySelectorAll('li .meta:first-child')]"
                    ".map((m) => m.textContent)]) : null")))
            driver.switch_to.window(forum_tab)
            driver.get((base + b"/forum.html").decode())
            wait(lambda: (lambda t: t if t == expected else None)(targets(driver)))
            driver.switch_to.window(popup_tab)
        finally:
            process.terminate()
            process.wait()
        driver.get("chrome-extension://%s/options.html" % extension)
        check("a stopped aria2 is said", "无法连接：%s 没有响应。aria2 是否在运行，并带有 --enable-rpc？" % rpc,
              options_result(driver, rpc, secret))
        check("something other than aria2 is said", "这个地址上的不是 aria2。",
              options_result(driver, "http://127.0.0.1:%d/jsonrpc" % server.port, secret))
        # A click on the GBK address's link fetches the file held under its bytes.
        driver.switch_to.window(forum_tab)
        driver.find_element(By.ID, "gbk").click()
        wait(lambda: GBK_PATH in server.asked)
        check("a click on a GBK address asks for its own bytes", True, GBK_PATH in server.asked)
        wait(lambda: driver.current_url.endswith(".rar"))
        body = wait(lambda: driver.execute_script("return document.body && document.body.innerText"))
        check("and receives that file", True, body is not None and body.startswith("GBK 文件"))

        errors = [e["message"] for e in driver.get_log("browser")
                  if e["level"] == "SEVERE" and "chrome-extension://" in e["message"]]
        check("no error in the extension's pages", [], errors)
    finally:
        driver.quit()

    # English where the browser's language is English, the core's messages too.
    driver = browser("en-US")
    try:
        driver.get(forum.url(b"/forum.html"))
        wait(lambda: targets(driver) == expected)
        extension_page(driver, "options.html")
        driver.get("chrome-extension://%s/popup.html?tab=%d" % (extension, tab_id(driver)))
        wait(lambda: driver.find_elements(By.CSS_SELECTOR, "#links li"))
        check("English: the popup", "Links on this page", driver.find_element(By.TAG_NAME, "h1").text)
        check("English: the core's messages", True, any(
            e.text.endswith("cut short") for e in driver.find_elements(By.CSS_SELECTOR, "#links .error")))
    finally:
        driver.quit()

sys.exit(check.summary())
