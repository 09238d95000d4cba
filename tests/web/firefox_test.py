#!/usr/bin/python3
"""The page in Debian's Firefox ESR, headless, driven through Firefox's own
WebDriver BiDi (no separate driver): pasting and the list of links, hostile
addresses kept inert, a whole link holding markup shown as text, writing
links in GBK, a file opened through the file input, a large paste counted
while the page answers, no request made and nothing in the console, a click
on a GBK address that fetches the file a local server holds under those
bytes, and English.
Usage: firefox_test.py QUENLOW_HTML"""
import asyncio
import os
import shutil
import sys
import tempfile
import time

from firefox_bidi import Firefox
from page_helpers import GBK, HTTP, Checks, FileServer, flashget, qqdl, thunder

page = os.path.abspath(sys.argv[1])
url = "file://" + page
check = Checks()


class PageFirefox(Firefox):
    """Firefox on the page."""

    async def open(self, address):
        await self.command("browsingContext.navigate", {"context": self.context, "url": address, "wait": "complete"})
        await self.wait("document.documentElement.dataset.readyAt")

    async def paste(self, text):
        """Puts `text` in the box as typing does, and waits for the list."""
        await self.run("""
            const text = JSON.parse(args[0]);
            document.getElementById('summary').textContent = '';
            document.getElementById('results').replaceChildren();
            const box = document.getElementById('input');
            box.value = text;
            box.dispatchEvent(new Event('input', {bubbles: true}));""", text)
        return await self.rows()

    async def rows(self):
        await self.wait("document.getElementById('busy').hidden && "
                        "document.getElementById('summary').textContent !== ''")
        return await self.run("""
            return [...document.querySelectorAll('#results li')].map((li) => ({
              address: li.querySelector('.address') ? li.querySelector('.address').textContent : null,
              link: li.querySelector('a.address') ? li.querySelector('a.address').getAttribute('href') : null,
              notes: [...li.querySelectorAll('.warning, .error')].map((n) => n.textContent)}));""")


http, gbk = HTTP, GBK


async def chinese():
    async with PageFirefox("zh-CN") as firefox:
        await firefox.open(url)
        check("Chinese by default", "Quenlow 链接转换", await firefox.run("return document.title;"))

        rows = await firefox.paste("\r\n".join([flashget(http), thunder(gbk), qqdl(b"ftp://mirror.example.org/a.iso")]))
        check("a pasted list: one row for each link, addresses as text",
              [http.decode(), "http://dl.example.cn/中文.rar", "ftp://mirror.example.org/a.iso"],
              [r["address"] for r in rows])
        check("links to the addresses' own bytes (GBK stays GBK)",
              [http.decode(), "http://dl.example.cn/%D6%D0%CE%C4.rar", "ftp://mirror.example.org/a.iso"],
              [r["link"] for r in rows])

        rows = await firefox.paste('<a href="%s">%s…</a>' % (thunder(http), thunder(http)[:20]))
        check("a cut-short visible text is a note", [[], ["迅雷文本不以“ZZ”结尾，已被截断"]], [r["notes"] for r in rows])

        hostile = [b"javascript:alert(1)", b"data:text/html,<script>alert(2)</script>",
                   b"http://x/<img src=x onerror=alert(3)>"]
        markup = b"<img src=x onerror=alert(5)>"
        rows = await firefox.paste(" ".join([qqdl(a) for a in hostile] + [thunder(markup)]))
        check("hostile addresses shown as text", [a.decode() for a in hostile + [markup]], [r["address"] for r in rows])
        check("only web addresses are links", [None, None, "http://x/%3Cimg%20src=x%20onerror=alert(3)%3E", None],
              [r["link"] for r in rows])
        check("markup in a whole link: said to hold no network address", ["链接中没有网络地址"], rows[3]["notes"])
        check("no element made of an address", [0, 0], await firefox.run(
            "return ['img', 'script'].map((s) => document.querySelectorAll('#results ' + s).length);"))

        await firefox.run("""
            const box = document.getElementById('address');
            box.value = JSON.parse(args[0]);
            box.dispatchEvent(new Event('input', {bubbles: true}));
            document.getElementById('gbk').click();""", "http://dl.example.cn/中文.rar")
        await firefox.wait("document.getElementById('link-thunder').value.startsWith('thunder://QUFod')")
        check("links written from an address, in GBK", [flashget(gbk)[:-3], thunder(gbk), qqdl(gbk)], await firefox.run(
            "return ['flashget', 'thunder', 'qqdl'].map((s) => document.getElementById('link-' + s).value);"))

        # A file picked through the file input.
        listed = os.path.join(tempfile.mkdtemp(), "links.txt")
        with open(listed, "w", encoding="utf-8") as f:
            f.write("\n".join([thunder(gbk), qqdl(http)]) + "\n")
        await firefox.run("document.getElementById('summary').textContent = ''; return 0;")
        found = await firefox.command("script.evaluate", {
            "expression": "document.getElementById('file')", "target": {"context": firefox.context},
            "awaitPromise": False})
        await firefox.command("input.setFiles", {"context": firefox.context,
                                                 "element": {"sharedId": found["result"]["sharedId"]}, "files": [listed]})
        check("a file opened: its links", ["http://dl.example.cn/中文.rar", http.decode()],
              [r["address"] for r in await firefox.rows()])
        shutil.rmtree(os.path.dirname(listed))

        # 16 MiB pasted for real (through the clipboard and Ctrl+V): every
        # link counted, the page answering meanwhile.
        line = "[12:00] 下载：%s 谢谢\n" % thunder(http)
        count = (16 << 20) // len(line.encode())
        await firefox.run("""
            await navigator.clipboard.writeText(JSON.parse(args[0]).repeat(JSON.parse(args[1])));
            document.getElementById('summary').textContent = '';
            document.getElementById('input').focus();""", line, count)
        control = "\ue009"
        await firefox.command("input.performActions", {"context": firefox.context, "actions": [
            {"type": "key", "id": "keyboard", "actions": [
                {"type": "keyDown", "value": control}, {"type": "keyDown", "value": "v"},
                {"type": "keyUp", "value": "v"}, {"type": "keyUp", "value": control}]}]})
        slowest, end, summary = 0, time.time() + 120, ""
        while time.time() < end:
            started = time.time()
            summary = await firefox.run("return document.getElementById('busy').hidden ? "
                                        "document.getElementById('summary').textContent : '';")
            slowest = max(slowest, time.time() - started)
            if summary.startswith("找到"):
                break
            await asyncio.sleep(0.1)
        check("16 MiB: every link counted", "找到 %d 个链接，列出前 1000 个。" % count, summary)
        check("16 MiB: the page answered throughout (slowest %.3f s)" % slowest, True, slowest < 1.5)

        check("no request made", [], [u for u in firefox.requested() if u != url])
        check("no error in the console", [], firefox.console_errors())
        check("no dialog", [], [e for e in firefox.events if e["method"] == "browsingContext.userPromptOpened"])

        # A click on a GBK address's link fetches the file the server holds
        # under those bytes.
        with FileServer({"/files/中文.rar".encode("gb18030"): b"the file held under its GBK name\n"}) as server:
            address = ("http://127.0.0.1:%d/files/中文.rar" % server.port).encode("gb18030")
            await firefox.paste(thunder(address))
            before = len(firefox.events)
            await firefox.click("#results a.address")
            opened, end = None, time.time() + 20
            while opened is None and time.time() < end:
                await firefox.run("return 0;")  # lets the events in
                created = [e for e in firefox.events[before:] if e["method"] == "browsingContext.contextCreated"]
                opened = created[0]["params"]["context"] if created else None
            body = ""
            while opened and not body.strip() and time.time() < end:
                try:
                    body = await firefox.run("return document.body ? document.body.textContent : '';", context=opened)
                except RuntimeError:
                    pass
                await asyncio.sleep(0.1)
            check("the click asked for the GBK bytes", ["/files/中文.rar".encode("gb18030")],
                  server.asked_for())
            check("and received the file", "the file held under its GBK name", body.strip())


async def english():
    async with PageFirefox("en-US") as firefox:
        await firefox.open(url)
        check("English when the browser prefers it", "Quenlow link converter", await firefox.run("return document.title;"))
        rows = await firefox.paste(thunder(http)[:30])
        check("messages in English", ['the Thunder text does not end with "ZZ", cut short'], rows[0]["notes"])
        check("one link is one", "1 link found.", await firefox.run("return document.getElementById('summary').textContent;"))


asyncio.run(chinese())
asyncio.run(english())
sys.exit(check.summary())
