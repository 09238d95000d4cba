#!/usr/bin/python3
"""The extension and a real aria2, in Debian's headless Chromium. Cookies: a
file host that serves only a logged-in visitor (its cookie) serves aria2
once the user switches cookies on, and refuses it with them off; each file
goes with its own site's cookies and never another's, in one Cookie line,
with the browser's user agent once; an RPC address that is neither this
computer nor https is said not to get them; the popup says what goes where.
Following: the rows aria2 took show its progress while the popup is open
(a throttled file part-way, then done), and a download aria2 no longer knows
is said so.
Usage: extension_aria2_test.py EXTENSION_BUILD_DIR SCREENSHOT_DIR"""
import os
import secrets
import shutil
import sys
import tempfile

from download_site import HTML, granted_copy
from extension_driver import aria2, chromium, extension_id, free_port, landed, options_result, tab_id, wait
from page_helpers import Checks, FileServer, thunder
from selenium.webdriver.common.by import By

build, shots = os.path.abspath(sys.argv[1]), sys.argv[2]
os.makedirs(shots, exist_ok=True)
unpacked = granted_copy(os.path.join(build, "chromium"), hosts=True)
extension = extension_id(unpacked)
check = Checks()

with FileServer({}) as server, FileServer({}) as other:
    # Two sites: 127.0.0.1 and localhost (another host, so another site's cookies).
    here = "http://127.0.0.1:%d" % server.port
    there = "http://localhost:%d" % other.port
    server.files[b"/vip/a.zip"] = b"members' file\n" * 50
    server.logged_in[b"/vip/a.zip"] = "sid=s3cr3t; theme=dark"
    other.files[b"/mine/b.zip"] = b"the other site's file\n" * 50
    other.logged_in[b"/mine/b.zip"] = "other=o"
    other.files[b"/login.html"] = (b"<!DOCTYPE html><title>other</title>", HTML)
    server.files[b"/big/slow.bin"] = bytes(range(256)) * 2048
    server.slow[b"/big/slow.bin"] = 0.1
    server.files[b"/members.html"] = (("""<!DOCTYPE html><html lang="zh-CN"><meta charset="utf-8"><title>会员</title>
<p>会员下载：<a id="a" href="%s">a.zip</a> <a id="b" href="%s">b.zip</a></p>""" % (
        thunder((here + "/vip/a.zip").encode()), thunder((there + "/mine/b.zip").encode()))).encode(), HTML)
    slow_address = here + "/big/slow.bin"
    server.files[b"/big.html"] = (("""<!DOCTYPE html><html lang="zh-CN"><meta charset="utf-8"><title>大文件</title>
<p><a id="slow" href="%s">slow.bin</a></p>""" % thunder(slow_address.encode())).encode(), HTML)
    folder = tempfile.mkdtemp(prefix="quenlow-aria2-")
    port, secret = free_port(), secrets.token_hex(16)
    rpc = "http://127.0.0.1:%d/jsonrpc" % port
    process = aria2(port, secret, folder)
    driver = chromium(unpacked)
    try:
        # The user is logged in on both sites.
        driver.get(there + "/login.html")
        driver.add_cookie({"name": "other", "value": "o", "path": "/"})
        driver.get(here + "/members.html")
        driver.add_cookie({"name": "sid", "value": "s3cr3t", "path": "/"})
        driver.add_cookie({"name": "theme", "value": "dark", "path": "/"})
        driver.refresh()
        wait(lambda: driver.execute_script("return document.getElementById('b').href.startsWith('http')"))
        user_agent = driver.execute_script("return navigator.userAgent")
        driver.switch_to.new_window("tab")
        driver.get("chrome-extension://%s/options.html" % extension)
        tab = tab_id(driver)
        options_result(driver, rpc, secret, "save")

        def send_all():
            server.requests.clear()
            other.requests.clear()
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
            driver.get("chrome-extension://%s/popup.html?tab=%d" % (extension, tab))
            wait(lambda: driver.find_elements(By.CSS_SELECTOR, "#links li"))
            driver.find_element(By.ID, "sendAll").click()
            return wait(lambda: driver.find_element(By.ID, "allResult").text)

        def headers(site, path, name):
            return [[v for k, v in h if k.lower() == name] for p, h in site.requests if p == path]

        # Off, as it is at first: no cookie goes, and the host refuses aria2.
        check("off at first", False, driver.find_element(By.ID, "cookies").is_selected())
        send_all()
        wait(lambda: server.requests and other.requests, 20)
        check("off: no cookie goes to either site", ([[]], [[]]),
              (headers(server, b"/vip/a.zip", "cookie")[:1], headers(other, b"/mine/b.zip", "cookie")[:1]))
        check("off: the host refuses aria2, nothing lands", [], [n for n in os.listdir(folder) if not n.endswith(".aria2")])

        # On: each file with its own site's cookies and the browser's user agent.
        driver.get("chrome-extension://%s/options.html" % extension)
        driver.find_element(By.ID, "cookies").click()
        check("switched on", True, wait(lambda: driver.find_element(By.ID, "cookies").is_selected(), 5))
        check("nothing said against the local RPC address", "", driver.find_element(By.ID, "cookiesResult").text)
        said = send_all()
        check("on: both sent and accepted", "已发送 2 个，被拒绝 0 个", said)
        check("on: the popup says what goes where", "发送到 aria2（%s）时带上每个文件自己网站的 Cookie 和浏览器的 User-Agent。" % rpc,
              driver.find_element(By.ID, "cookieNote").text)
        driver.save_screenshot(os.path.join(shots, "extension-cookies-popup.png"))
        saved = wait(lambda: landed(folder, 2), 30)
        check("on: both files land", ["a.zip", "b.zip"], saved)
        check("each file with its own site's cookies, in one line, never another's",
              ([["sid=s3cr3t; theme=dark"]], [["other=o"]]),
              (headers(server, b"/vip/a.zip", "cookie"), headers(other, b"/mine/b.zip", "cookie")))
        check("the browser's user agent, once", ([[user_agent]], [[user_agent]]),
              (headers(server, b"/vip/a.zip", "user-agent"), headers(other, b"/mine/b.zip", "user-agent")))

        # A file of the site whose address redirects to another host (an
        # open redirect): aria2 would repeat its headers there, so it goes
        # with no cookie, and the other host sees none of the site's.
        server.redirects[b"/go/c.zip"] = there + "/mine/c.zip"
        other.files[b"/mine/c.zip"] = b"the moved file\n" * 50
        server.files[b"/moved.html"] = (("""<!DOCTYPE html><html lang="zh-CN"><meta charset="utf-8"><title>转址</title>
<p><a id="c" href="%s">c.zip</a></p>""" % thunder((here + "/go/c.zip").encode())).encode(), HTML)
        driver.switch_to.window(driver.window_handles[0])
        driver.get(here + "/moved.html")
        wait(lambda: driver.execute_script("return document.getElementById('c').href.startsWith('http')"))
        driver.switch_to.window(driver.window_handles[1])
        check("redirected: sent", "已发送 1 个，被拒绝 0 个", send_all())
        check("redirected: the file lands", ["c.zip"], wait(lambda: landed(folder, 1), 30))
        check("redirected: asked first, by the browser, whether it moves", True, b"/go/c.zip" in server.heads)
        check("redirected: no cookie, at the site or where it led", ([[]], [[]]),
              (headers(server, b"/go/c.zip", "cookie"), headers(other, b"/mine/c.zip", "cookie")))
        driver.switch_to.window(driver.window_handles[0])
        driver.get(here + "/members.html")
        driver.switch_to.window(driver.window_handles[1])

        # An RPC address elsewhere over http: said, in the options and the popup.
        driver.get("chrome-extension://%s/options.html" % extension)
        field = driver.find_element(By.ID, "rpc")
        field.clear()
        field.send_keys("http://192.0.2.7:6800/jsonrpc")
        check("an RPC address elsewhere: the option says why none go",
              "不会发送 Cookie：RPC 地址 http://192.0.2.7:6800/jsonrpc 既不在本机也不是 https，Cookie 会以明文经过网络。",
              driver.find_element(By.ID, "cookiesResult").text)
        driver.save_screenshot(os.path.join(shots, "extension-cookies-options.png"))

        # Off again: the host refuses aria2 again.
        driver.get("chrome-extension://%s/options.html" % extension)
        driver.find_element(By.ID, "cookies").click()
        check("switched off", True, wait(lambda: not driver.find_element(By.ID, "cookies").is_selected(), 5))
        send_all()
        wait(lambda: server.requests and other.requests, 20)
        check("off again: no cookie goes", ([[]], [[]]),
              (headers(server, b"/vip/a.zip", "cookie")[:1], headers(other, b"/mine/b.zip", "cookie")[:1]))

        # Following what aria2 took: a throttled file part-way, then done.
        driver.get("chrome-extension://%s/options.html" % extension)
        options_result(driver, rpc, secret, "save")
        driver.switch_to.window(driver.window_handles[0])
        driver.get(here + "/big.html")
        wait(lambda: driver.execute_script("return document.getElementById('slow').href.startsWith('http')"))
        driver.switch_to.window(driver.window_handles[1])
        send_all()
        state = lambda: driver.execute_script("return document.querySelector('#links li [role=status]').dataset.state ?? null")
        text = lambda: driver.find_element(By.CSS_SELECTOR, "#links li [role=status]").text
        check("part-way: the row says aria2 is downloading it", "downloading",
              wait(lambda: (lambda s: s if s == "downloading" else None)(state()), 20))
        check("with its bytes so far and its speed", True, text().startswith("下载中：") and "/ 512.0 KiB，" in text()
              and text().endswith("/s"))
        driver.save_screenshot(os.path.join(shots, "extension-aria2-partway.png"))
        driver.set_window_size(360, 700)
        driver.save_screenshot(os.path.join(shots, "extension-aria2-partway-360.png"))
        driver.set_window_size(1280, 900)
        check("then done", "done", wait(lambda: (lambda s: s if s == "done" else None)(state()), 30))
        check("said as the hand-over window says it", "已完成", text())
        driver.save_screenshot(os.path.join(shots, "extension-aria2-done.png"))
        driver.set_window_size(360, 700)
        driver.save_screenshot(os.path.join(shots, "extension-aria2-done-360.png"))
        driver.set_window_size(1280, 900)
        # aria2 forgets it: the popup opened again says so.
        gid = driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            chrome.storage.session.get('aria2Sent').then((s) => done(s.aria2Sent.at(-1).gid));""")
        forget = driver.execute_async_script("""
            const [rpc, secret, gid, done] = arguments;
            fetch(rpc, {method: 'POST', body: JSON.stringify({jsonrpc: '2.0', id: '1', method: 'aria2.removeDownloadResult',
              params: ['token:' + secret, gid]})}).then((r) => r.json()).then((a) => done(a.result), (e) => done(String(e)));""",
                                             rpc, secret, gid)
        check("aria2 forgets the download", "OK", forget)
        driver.get("chrome-extension://%s/popup.html?tab=%d" % (extension, tab))
        check("opened again: a download aria2 no longer knows is said so", "aria2 已不知道这个下载",
              wait(lambda: (lambda t: t if t == "aria2 已不知道这个下载" else None)(text()), 10))
    finally:
        driver.quit()
        process.terminate()
        process.wait()
        shutil.rmtree(folder, ignore_errors=True)

sys.exit(check.summary())
