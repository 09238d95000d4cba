"""The forum page the extension's tests open: links as people meet them (in
link targets and in text, percent-encoded in a redirect, nested, GBK, with
"&#43;" for '+', cut short, hostile), the files they name on a local server,
and what each link's target must become."""
import secrets
import urllib.parse

from page_helpers import flashget, qqdl, thunder

GBK_PATH = b"/files/" + "中文.rar".encode("gb18030")
LATE = b"/files/late.zip"
HOSTILE = [b"javascript:alert(1)", b"data:text/html,<script>alert(2)</script>"]
MARKUP = b"<img src=x onerror=alert(3)>"
ED2K = b"ed2k://|file|a.zip|1|abc|/"
# The page's own policy where it is served strictly, as many sites do: no
# WebAssembly, no inline script.
STRICT = "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'"


class Forum:
    def __init__(self, server):
        self.base = base = b"http://127.0.0.1:%d" % server.port
        # The files the page's links name, each with bytes of its own.
        self.files = {b"/files/%s.zip" % name: secrets.token_bytes(3000) for name in (b"a", b"b", b"c", b"d")}
        self.files[GBK_PATH] = ("GBK 文件 " + secrets.token_hex(1000)).encode("utf-8")  # text, which a click shows
        self.files[LATE] = secrets.token_bytes(500)
        # A name whose link has a '+' in its Base64, which a forum shows as "&#43;".
        self.plus = next(p for p in (b"/files/e%d~.zip" % i for i in range(10000)) if "+" in qqdl(base + p))
        self.files[self.plus] = secrets.token_bytes(1000)
        server.files.update(self.files)
        html = {"Content-Type": "text/html; charset=utf-8"}
        server.files[b"/forum.html"] = (self.page(), html)
        server.files[b"/strict/forum.html"] = (self.page(), dict(html, **{"Content-Security-Policy": STRICT}))

    def url(self, path):
        return (self.base + path).decode()

    def page(self):
        at = lambda path: self.base + path
        return ("""<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8"><title>论坛</title></head><body>
<h1>资源分享</h1>
<p>迅雷：<a id="href" href="%s">点击下载</a></p>
<p id="text">快车地址：%s 复制即可</p>
<p><a id="redirect" href="https://go.example/out?url=%s&amp;from=forum">跳转下载</a></p>
<p id="nested">嵌套：%s</p>
<p><a id="gbk" href="%s">中文文件名</a></p>
<p id="mangled">%s</p>
<p id="ed2k">电驴：%s</p>
<p id="cut">%s…</p>
<p><a id="hostile" href="%s">看这里</a></p>
<p id="hostile-text">%s %s</p>
</body></html>""" % (
            thunder(at(b"/files/a.zip")), flashget(at(b"/files/b.zip")),
            urllib.parse.quote(qqdl(at(b"/files/c.zip")), safe=""), thunder(qqdl(at(b"/files/d.zip")).encode()),
            thunder(at(GBK_PATH)), qqdl(at(self.plus)).replace("+", "&amp;#43;"), qqdl(ED2K),
            thunder(at(b"/files/a.zip"))[:40], qqdl(HOSTILE[0]), qqdl(HOSTILE[1]), thunder(MARKUP))).encode("utf-8")

    def targets(self):
        """Each link's target once converted: the address's bytes, percent-encoded."""
        url = lambda path: self.base.decode() + urllib.parse.quote_from_bytes(path, safe="/~")
        return {
            "#href": url(b"/files/a.zip"), "#text a": url(b"/files/b.zip"), "#redirect": url(b"/files/c.zip"),
            "#nested a": url(b"/files/d.zip"), "#gbk": url(GBK_PATH), "#mangled a": url(self.plus),
            "#ed2k a": "ed2k://%7Cfile%7Ca.zip%7C1%7Cabc%7C/", "#hostile": qqdl(HOSTILE[0]),
        }


# Reads, in the page, each of the targets' selectors' link target.
TARGETS_SCRIPT = """
    const out = {};
    for (const selector of %s) {
      const element = document.querySelector(selector);
      out[selector] = element ? element.getAttribute('href') : null;
    }
    return out;"""
# Counts, in the page, what a decoded address must never become.
INERT_SCRIPT = """
    return [document.images.length, document.querySelectorAll('svg, script').length,
            document.querySelectorAll('a[href^=javascript], a[href^=data]').length,
            document.body.innerHTML.includes('<img src=x')];"""
