#!/usr/bin/python3
"""The page in a real browser (Debian's headless Chromium, driven by Selenium),
opened straight from disk: pasting and the list of links, hostile addresses
kept inert, copying, writing links, a 64 MiB paste that keeps the page
answering, no request made at all, a click on a GBK address that fetches the
file a local server holds under those bytes, Chinese and English, and
screenshots at a desktop's and a phone's width; task lists shown as groups,
hostile names as text, and aria2's input file saved as quenlow-cli writes it.
Usage: browser_test.py QUENLOW_HTML SCREENSHOT_DIR QUENLOW_CLI"""
import json
import os
import subprocess
import sys
import time

from page_helpers import GBK, HTTP, Checks, FileServer, flashget, qqdl, thunder
from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

page, shots, cli = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
os.makedirs(shots, exist_ok=True)
url = "file://" + page
check = Checks()


def browser(language, width=1280, height=900):
    options = Options()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=%d,%d" % (width, height), "--lang=" + language):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    if width < 500:  # a headless window is no narrower than 500 px: a phone's screen, emulated
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": True})
    driver.execute_cdp_cmd("Browser.grantPermissions",
                           {"permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
    driver.get(url)
    return driver


def paste(driver, text):
    """Puts `text` in the box as a paste does, and waits for the list."""
    driver.execute_script("""
        document.getElementById('summary').textContent = '';
        document.getElementById('results').replaceChildren();
        const box = document.getElementById('input');
        box.value = arguments[0];
        box.dispatchEvent(new Event('input', {bubbles: true}));""", text)
    return wait_rows(driver)


def written(driver, before):
    """The three written links, once they are no longer `before`."""
    end = time.time() + 20
    while True:
        now = [driver.find_element(By.ID, "link-" + s).get_attribute("value") for s in ("flashget", "thunder", "qqdl")]
        if now != before or time.time() > end:
            return now
        time.sleep(0.05)


def wait_rows(driver, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        done = driver.execute_script("return document.getElementById('busy').hidden && "
                                     "document.getElementById('summary').textContent !== ''")
        if done:
            break
        time.sleep(0.05)
    return driver.execute_script("""
        return [...document.querySelectorAll('#results li')].map((li) => ({
          address: li.querySelector('.address') ? li.querySelector('.address').textContent : null,
          link: li.querySelector('a.address') ? li.querySelector('a.address').getAttribute('href') : null,
          rel: li.querySelector('a.address') ? li.querySelector('a.address').rel : null,
          notes: [...li.querySelectorAll('.warning, .error')].map((n) => n.textContent)}));""")


def requests(driver):
    """What the browser asked the network for, besides the page itself."""
    asked = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            asked.append(message["params"]["request"]["url"])
    return [u for u in asked if u != url and not u.startswith(("blob:", "data:"))]


http, gbk = HTTP, GBK

size = os.path.getsize(page)
check("one file of at most 300 KiB (%d bytes)" % size, True, size <= 300 * 1024)
driver = browser("zh-CN")
try:
    check("Chinese by default", "Quenlow 链接转换", driver.title)
    check("the input box has its name", "文本或链接", driver.execute_script(
        "return document.querySelector('label[for=input]').textContent"))

    # A list of links, one per line, as users paste it.
    rows = paste(driver, "\r\n".join([flashget(http), thunder(gbk), qqdl(b"ftp://mirror.example.org/a.iso")]) + "\r\n")
    check("a pasted list: one row for each link, addresses as text",
          [http.decode(), "http://dl.example.cn/中文.rar", "ftp://mirror.example.org/a.iso"],
          [r["address"] for r in rows])
    check("web addresses are links that open nothing else",
          [(http.decode(), "noopener noreferrer")] * 1,
          [(r["link"], r["rel"]) for r in rows[:1]])

    # A forum page: a cut-short visible text is a note, not an address.
    rows = paste(driver, '<a href="%s">%s…</a>' % (thunder(http), thunder(http)[:20]))
    check("a cut-short visible text", [http.decode(), None], [r["address"] for r in rows])
    check("its note says why", ["迅雷文本不以“ZZ”结尾，已被截断"], rows[1]["notes"])

    # Hostile addresses stay text: no element, no script, no navigation.
    # Markup inside a whole Thunder frame is what that link holds: listed, as text.
    hostile = [b"javascript:alert(1)", b"data:text/html,<script>alert(2)</script>",
               b"http://x/<img src=x onerror=alert(3)>", b'http://x/"><svg onload=alert(4)>']
    markup = b"<img src=x onerror=alert(5)>"
    rows = paste(driver, " ".join([qqdl(a) for a in hostile] + [thunder(markup)]))
    check("hostile addresses shown as text", [a.decode() for a in hostile + [markup]], [r["address"] for r in rows])
    check("only web addresses are links, to their bytes percent-encoded",
          [None, None, "http://x/%3Cimg%20src=x%20onerror=alert(3)%3E", "http://x/%22%3E%3Csvg%20onload=alert(4)%3E",
           None], [r["link"] for r in rows])
    check("markup in a whole link: said to hold no network address", ["链接中没有网络地址"], rows[4]["notes"])
    check("no element made of an address", [0, 0, 0],
          driver.execute_script("return ['img', 'svg', 'main script'].map((s) => "
                                "document.querySelectorAll('#results ' + s).length)"))
    try:
        driver.switch_to.alert
        alerted = True
    except NoAlertPresentException:
        alerted = False
    check("no script ran, no dialog", False, alerted)
    check("still the page", url, driver.current_url)

    # Copying one address and all of them.
    rows = paste(driver, "\n".join([qqdl(http), thunder(b"http://b.example/2.zip")]))
    driver.find_element(By.CSS_SELECTOR, "#results li button").click()
    time.sleep(0.3)
    read = "const done = arguments[0]; navigator.clipboard.readText().then(done, (e) => done('error: ' + e));"
    check("copy one address", http.decode(), driver.execute_async_script(read))
    driver.find_element(By.ID, "copy-all").click()
    time.sleep(0.5)
    check("copy all, one per line", http.decode() + "\nhttp://b.example/2.zip\n", driver.execute_async_script(read))
    paste(driver, "\n".join([thunder(gbk), qqdl(http)]))
    driver.find_element(By.ID, "percent").click()
    driver.find_element(By.ID, "copy-all").click()
    time.sleep(0.5)
    check("copy all for downloaders: the bytes percent-encoded", "http://dl.example.cn/%D6%D0%CE%C4.rar\n" +
          http.decode() + "\n", driver.execute_async_script(read))
    driver.find_element(By.ID, "percent").click()

    # Writing links, with the GBK choice.
    box = driver.find_element(By.ID, "address")
    box.send_keys("http://dl.example.cn/中文.rar")
    utf8 = "http://dl.example.cn/中文.rar".encode()
    check("links written from an address", [flashget(utf8)[:-3], thunder(utf8), qqdl(utf8)],
          written(driver, ["", "", ""]))
    driver.find_element(By.ID, "gbk").click()
    started = time.time()
    check("links written from an address, in GBK", [flashget(gbk)[:-3], thunder(gbk), qqdl(gbk)],
          written(driver, [flashget(utf8)[:-3], thunder(utf8), qqdl(utf8)]))
    print("  (GBK links written %.2f s after the click)" % (time.time() - started))
    driver.find_element(By.ID, "copy-thunder").click()
    time.sleep(0.3)
    check("copy a written link", thunder(gbk), driver.execute_async_script(read))

    # Task lists: each a group (its folder, then each task's name and
    # address); hostile names as text, made safe; saved for aria2 as
    # quenlow-cli --scan --aria2 writes it.
    lists = ('<p>thunderx://{"taskGroupName":"第一季","referer":"https://site.example/show/42","tasks":['
             '{"url":"%s","name":"第01集.mp4"},{"url":"ftp://b.example/b.mkv","name":"第02集.mp4","dir":"花絮"}]}</p>\n'
             '<p>%s</p>\n<p>thunderx://{"taskGroupName":"../../<b>x</b>","tasks":[{"url":"http://h.example/1",'
             '"name":"<img src=x onerror=alert(9)>.mp4"},{"url":"javascript:alert(8)"}]}</p>\n'
             '<p>thunderx://{"opt":"web:open","params":{"url":"http://never.example/"}}</p>\n'
             % (thunder(b"http://a.example/1.mp4"), flashget(gbk)))
    paste(driver, lists)
    groups = driver.execute_script("""
        return [...document.querySelectorAll('#results li.group')].map((g) => ({
          head: g.querySelector('.meta').textContent,
          notes: [...g.children].filter((n) => n.matches('.warning, .error')).map((n) => n.textContent),
          tasks: [...g.querySelectorAll('ol li')].map((li) => [li.querySelector('.meta').textContent,
            li.querySelector('.address') ? li.querySelector('.address').textContent : null])}))""")
    check("each task list a group: its folder, its tasks' names and addresses", [
        {"head": "第 1 行第 4 列 · 任务列表 · 第一季", "notes": [],
         "tasks": [["第一季/第01集.mp4 · thunderx → thunder", "http://a.example/1.mp4"],
                   ["第一季/花絮/第02集.mp4 · thunderx", "ftp://b.example/b.mkv"]]},
        {"head": "第 3 行第 4 列 · 任务列表 · _b_x_/b_", "notes": ["文件夹中会通向下载文件夹以外的部分已被去掉"],
         "tasks": [["_b_x_/b_/_img src=x onerror=alert(9)_.mp4 · thunderx", "http://h.example/1"],
                   ["_b_x_/b_ · thunderx", "javascript:alert(8)"]]},
        {"head": "第 4 行第 4 列 · 任务列表", "notes": [
            "这个“thunderx://”对象是让程序执行操作（“opt”），不是下载：其中的内容都不会被采用"], "tasks": []}],
        groups)
    check("a list's names made no element", [0, 0], driver.execute_script(
        "return ['img', 'b'].map((s) => document.querySelectorAll('#results ' + s).length)"))
    driver.execute_script("""
        window.savedBlob = null;
        const create = URL.createObjectURL;
        URL.createObjectURL = (blob) => { window.savedBlob = blob; return create(blob); };
        HTMLAnchorElement.prototype.click = function () {};""")
    driver.find_element(By.ID, "save-aria2").click()
    saved = driver.execute_async_script("""
        const done = arguments[0];
        const wait = () => window.savedBlob ? window.savedBlob.text().then(done) : setTimeout(wait, 50);
        wait();""")
    native = subprocess.run([cli, "--scan", "--aria2"], input=lists.encode(), capture_output=True).stdout.decode()
    check("saved for aria2 as quenlow-cli --scan --aria2 writes it", native, saved)
    check("which names each task's file", True, "  out=第一季/花絮/第02集.mp4\n" in saved and "  out=中文.rar\n" in saved)
    driver.save_screenshot(os.path.join(shots, "page-lists.png"))

    driver.save_screenshot(os.path.join(shots, "page-desktop.png"))

    # 64 MiB pasted: progress shows, the page answers while the worker reads.
    line = "[12:00] 下载：%s 谢谢\n" % thunder(http)
    count = (64 << 20) // len(line.encode())
    driver.execute_script("""
        document.getElementById('summary').textContent = '';
        const data = new DataTransfer();
        data.setData('text/plain', arguments[0].repeat(arguments[1]));
        document.getElementById('input').dispatchEvent(
            new ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true}));""", line, count)
    slowest, saw_progress, end = 0, False, time.time() + 120
    while time.time() < end:
        started = time.time()
        state = driver.execute_script("return [document.getElementById('busy').hidden, "
                                      "document.getElementById('summary').textContent]")
        slowest = max(slowest, time.time() - started)
        saw_progress = saw_progress or (not state[0] and "%" in state[1])
        if state[0] and state[1].startswith("找到"):
            break
        time.sleep(0.1)
    check("64 MiB: every link counted", "找到 %d 个链接，列出前 1000 个。" % count, state[1])
    check("64 MiB: progress shown while reading", True, saw_progress)
    # A page busy with the scan would answer only at its end; a loaded
    # machine may still keep one answer waiting for a while.
    check("64 MiB: the page answered throughout (slowest %.3f s)" % slowest, True, slowest < 1.5)

    # Cancelling a large paste while it is read (at its first progress, which
    # a fast scan could otherwise outrun): the page is free at once, and the
    # next paste works.
    driver.execute_script("""
        const summary = document.getElementById('summary');
        summary.textContent = '';
        new MutationObserver((changes, observer) => {
          if (!summary.textContent.includes('%')) return;
          observer.disconnect();
          window.cancelledAt = summary.textContent;
          document.getElementById('cancel').click();
        }).observe(summary, {childList: true, characterData: true, subtree: true});
        const data = new DataTransfer();
        data.setData('text/plain', arguments[0].repeat(arguments[1]));
        document.getElementById('input').dispatchEvent(
            new ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true}));""", line, count)
    end = time.time() + 60
    while time.time() < end and not driver.execute_script("return window.cancelledAt"):
        time.sleep(0.02)
    time.sleep(0.3)  # a scan not cancelled would say what it found by now
    check("cancelled while reading: nothing is read on", [True, True, ""], driver.execute_script(
        "return [Boolean(window.cancelledAt), document.getElementById('busy').hidden, "
        "document.getElementById('summary').textContent]"))
    check("after cancelling, the next paste is read", [http.decode()], [r["address"] for r in paste(driver, qqdl(http))])

    # A file opened as a user picks it.
    listed = os.path.join(shots, "links.txt")
    with open(listed, "w", encoding="utf-8") as f:
        f.write("\n".join([thunder(gbk), qqdl(http)]) + "\n")
    driver.execute_script("document.getElementById('summary').textContent = ''")
    driver.find_element(By.ID, "file").send_keys(listed)
    check("a file opened: its links", ["http://dl.example.cn/中文.rar", http.decode()],
          [r["address"] for r in wait_rows(driver)])
    os.remove(listed)

    check("no request made", [], requests(driver))
    errors = [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]
    check("no error in the console", [], errors)

    # A click on a GBK address's link asks a server for the file it holds
    # under those bytes, and the file's bytes arrive.
    with FileServer({"/files/中文.rar".encode("gb18030"): b"the file held under its GBK name\n"}) as server:
        address = ("http://127.0.0.1:%d/files/中文.rar" % server.port).encode("gb18030")
        rows = paste(driver, thunder(address))
        check("a GBK address shown as text", ["http://127.0.0.1:%d/files/中文.rar" % server.port],
              [r["address"] for r in rows])
        before = set(driver.window_handles)
        driver.find_element(By.CSS_SELECTOR, "#results a.address").click()
        end = time.time() + 20
        while time.time() < end and len(driver.window_handles) == len(before):
            time.sleep(0.05)
        opened = [h for h in driver.window_handles if h not in before]
        body = None
        if opened:
            driver.switch_to.window(opened[0])
            while time.time() < end and not body:
                body = driver.execute_script("return document.body ? document.body.innerText : ''")
                time.sleep(0.05)
            driver.close()
            driver.switch_to.window(list(before)[0])
        check("the click asked for the GBK bytes", ["/files/中文.rar".encode("gb18030")],
              server.asked_for())
        check("and received the file", "the file held under its GBK name", (body or "").strip())
finally:
    driver.quit()

# A phone: nothing wider than the screen, even with a long address.
driver = browser("zh-CN", 360, 780)
try:
    paste(driver, "\n".join([qqdl(b"http://dl.example.com/" + b"x" * 3000 + b".zip"), thunder(gbk)]))
    driver.find_element(By.ID, "address").send_keys("http://dl.example.cn/中文.rar")
    time.sleep(0.5)
    check("360 px: nothing wider than the screen", [360, True], driver.execute_script(
        "return [window.innerWidth, document.documentElement.scrollWidth <= window.innerWidth]"))
    driver.save_screenshot(os.path.join(shots, "page-360.png"))
finally:
    driver.quit()

driver = browser("en-US")
try:
    check("English when the browser prefers it", "Quenlow link converter", driver.title)
    rows = paste(driver, thunder(http)[:30])
    check("messages in English", ['the Thunder text does not end with "ZZ", cut short'], rows[0]["notes"])
    check("one link is one", "1 link found.", driver.find_element(By.ID, "summary").text)
    paste(driver, thunder(http) + "\n" + qqdl(http))
    check("two are links", "2 links found.", driver.find_element(By.ID, "summary").text)
finally:
    driver.quit()

sys.exit(check.summary())
