"""A download site's page, as the extension's tests open it: links where such
sites keep them (attributes their scripts read, a read-only field beside a
copy button, a textarea of links for batch download, a same-origin frame, a
frame from another port, an about:blank frame a script fills, a srcdoc frame,
an open shadow root, a task list in a button), hostile addresses in an
attribute and a field, and a password field holding a link, which is never
read. Also the pages whose buttons launch a download program's link by
script: a top-frame navigation to a thunderx:// task list, and a hidden frame
pointed at a thunder:// link."""
import json
import os
import shutil
import tempfile
import urllib.parse

from page_helpers import flashget, qqdl, thunder

HTML = {"Content-Type": "text/html; charset=utf-8"}
# The mark of an element that has none: what is never read.
UNREAD = "unread"
# Each mark the extension put in a document: the element before it, its
# target (null for no link) and the first line of its tooltip.
MARKS = """return [...document.querySelectorAll('[role=img], a[aria-label]')].map((m) =>
  [m.previousElementSibling ? m.previousElementSibling.id : null, m.getAttribute('href'), m.title.split('\\n')[0]]);"""


def granted_copy(unpacked, hosts=False):
    """A copy of an unpacked build whose optional permissions are given at
    install, as the user's yes to the prompt gives them (a headless browser
    shows no prompt), and with `hosts` its optional hosts too: its folder,
    named as the build's (the browser's)."""
    granted = os.path.join(tempfile.mkdtemp(prefix="quenlow-granted-"), os.path.basename(unpacked))
    shutil.copytree(unpacked, granted)
    with open(os.path.join(granted, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    manifest["permissions"] += manifest.pop("optional_permissions")
    if hosts:
        manifest["host_permissions"] = manifest.pop("optional_host_permissions")
    with open(os.path.join(granted, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f)
    return granted
def popup_beside(unpacked, page_suffix):
    """Makes the copy `unpacked` of the Firefox build open its popup beside
    each page whose address ends in `page_suffix`, for that page's tab, as
    the context menu's entry opens it: BiDi may not navigate to the
    extension's own pages."""
    with open(os.path.join(unpacked, "test-open.js"), "w") as f:
        f.write("""browser.tabs.onUpdated.addListener((id, change, tab) => {
  if (change.status === 'complete' && tab.url.endsWith(%s)) browser.tabs.create({url: `popup.html?tab=${id}`});
});""" % json.dumps(page_suffix))
    with open(os.path.join(unpacked, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    manifest["background"]["scripts"].append("test-open.js")
    with open(os.path.join(unpacked, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f)


GBK_NAME = "中文资源.rar"


def task_list(tasks, **fields):
    return "thunderx://" + json.dumps(dict(fields, tasks=tasks), ensure_ascii=False)


def attribute(text):
    return text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;")


class DownloadSite:
    def __init__(self, server, other):
        """`server` serves the page and its files, `other` (another port, so
        another origin) the cross-origin frame."""
        self.base = base = b"http://127.0.0.1:%d" % server.port
        at = lambda path: base + path
        self.gbk_path = b"/dl/" + GBK_NAME.encode("gb18030")
        names = ["attr-%d.zip" % i for i in range(4)] + ["field.zip", "area-%d.zip" % 0, "area-1.zip", "area-2.zip",
                                                        "same.zip", "cross.zip", "blank.zip", "srcdoc.zip", "shadow.zip",
                                                        "list-1.jpg", "list-2.jpg", "oneclick-1.mkv", "oneclick-2.mkv",
                                                        "hidden.zip", "password.zip"]
        self.files = {b"/dl/" + n.encode(): ("file " + n).encode() for n in names}
        self.files[self.gbk_path] = "GBK 文件".encode()
        server.files.update(self.files)
        # Every address the page holds (the password field's excepted), as
        # the list shows it.
        shown = lambda path: (base + path).decode("utf-8", "replace")
        self.addresses = {shown(b"/dl/" + n.encode()) for n in names if n not in
                          ("list-1.jpg", "list-2.jpg", "oneclick-1.mkv", "oneclick-2.mkv", "hidden.zip", "password.zip")}
        self.addresses.add(base.decode() + "/dl/" + GBK_NAME)
        self.listed_tasks = [(shown(b"/dl/list-1.jpg"), "相册/IMG_001.jpg"), (shown(b"/dl/list-2.jpg"), "相册/IMG_002.jpg")]
        # The GBK address is shown with its bytes escaped; its target keeps them.
        self.gbk_target = base.decode() + urllib.parse.quote_from_bytes(self.gbk_path, safe="/")
        listed = task_list([{"url": thunder(at(b"/dl/list-1.jpg")), "name": "IMG_001.jpg"},
                            {"url": at(b"/dl/list-2.jpg").decode(), "name": "IMG_002.jpg"}], taskGroupName="相册")
        other_base = b"http://127.0.0.1:%d" % other.port
        other.files[b"/cross.html"] = (("<!DOCTYPE html><meta charset='utf-8'><p id='cross'>另一站点：%s</p>"
                                        % qqdl(at(b"/dl/cross.zip"))).encode(), HTML)
        server.files[b"/same.html"] = (("<!DOCTYPE html><meta charset='utf-8'><p>同站框架：<a id='same' href='%s'>下载</a></p>"
                                        % thunder(at(b"/dl/same.zip"))).encode(), HTML)
        self.same_link = thunder(at(b"/dl/same.zip"))
        srcdoc = "<p>srcdoc：%s</p>" % flashget(at(b"/dl/srcdoc.zip"))
        self.hostile = [thunder(b"javascript:alert(1)"), qqdl(b"data:text/html,<script>alert(2)</script>")]
        self.hostile_shown = ["javascript:alert(1)", "data:text/html,<script>alert(2)</script>"]
        page = """<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8"><title>下载站</title></head><body>
<h1>高清资源下载</h1>
<p><a id="attr-href" href="#" data-url="%(attr0)s" onclick="return false">迅雷下载</a>
<button id="attr-copy" type="button" data-clipboard-text="%(attr1)s">复制链接</button>
<span id="attr-span" data-href="%(attr2)s" data-link="%(attr2)s">快车</span>
<select id="mirror"><option value="">选择镜像</option><option value="%(attr3)s">镜像一</option></select>
<button id="gbk" type="button" data-url="%(gbk)s">中文文件</button></p>
<p><input id="field" readonly value="%(field)s" size="40"> <button type="button">复制</button></p>
<textarea id="area" rows="4" cols="60">%(area)s</textarea>
<p><button id="list" type="button" data-list="%(list)s">全部下载（任务列表）</button></p>
<p><a id="hostile-attr" href="#" data-url="%(hostile0)s">看这里</a>
<input id="hostile-field" readonly value="%(hostile1)s">
<input id="password" type="password" value="%(password)s"></p>
<iframe id="same-frame" src="/same.html" width="400" height="60"></iframe>
<iframe id="cross-frame" src="%(cross)s" width="400" height="60"></iframe>
<iframe id="srcdoc-frame" srcdoc="%(srcdoc)s" width="400" height="60"></iframe>
<iframe id="blank-frame" width="400" height="60"></iframe>
<div id="shadow-host"></div>
<script>
const blank = document.getElementById('blank-frame').contentDocument;
blank.open(); blank.write('<!DOCTYPE html><meta charset="utf-8"><p id="blank">空白框架：%(blank)s</p>'); blank.close();
const shadow = document.getElementById('shadow-host').attachShadow({mode: 'open'});
shadow.innerHTML = '<p>影子：<a id="shadow" href="%(shadow)s">下载</a></p>';
</script>
</body></html>""" % {
            "attr0": thunder(at(b"/dl/attr-0.zip")), "attr1": attribute(flashget(at(b"/dl/attr-1.zip"))),
            "attr2": qqdl(at(b"/dl/attr-2.zip")), "attr3": thunder(at(b"/dl/attr-3.zip")),
            "gbk": thunder(at(self.gbk_path)), "field": qqdl(at(b"/dl/field.zip")),
            "area": "\n".join(thunder(at(b"/dl/area-%d.zip" % i)) for i in range(3)),
            "list": attribute(listed), "hostile0": self.hostile[0], "hostile1": self.hostile[1],
            "password": thunder(at(b"/dl/password.zip")),
            "cross": (other_base + b"/cross.html").decode(), "srcdoc": attribute(srcdoc),
            "blank": flashget(at(b"/dl/blank.zip")), "shadow": thunder(at(b"/dl/shadow.zip")),
        }
        server.files[b"/site.html"] = (page.encode(), HTML)
        # Where each element's and field's mark links, in every browser: its
        # exact address (GBK stays GBK); a hostile one's nowhere; a password
        # field is never read, so it has no mark.
        dl = lambda name: (base + b"/dl/" + name).decode()
        self.mark_links = {"attr-href": dl(b"attr-0.zip"), "attr-copy": dl(b"attr-1.zip"), "attr-span": dl(b"attr-2.zip"),
                           "mirror": dl(b"attr-3.zip"), "gbk": self.gbk_target, "field": dl(b"field.zip"),
                           "hostile-attr": None, "hostile-field": None, "password": UNREAD}
        # The one-click pages.
        self.oneclick_list = task_list([{"url": at(b"/dl/oneclick-1.mkv").decode(), "name": "第1集.mkv"},
                                        {"url": thunder(at(b"/dl/oneclick-2.mkv")), "name": "第2集.mkv"}],
                                       taskGroupName="剧集", referer=(base + b"/oneclick-top.html").decode())
        server.files[b"/oneclick-top.html"] = (("""<!DOCTYPE html><meta charset="utf-8"><title>一键下载</title>
<button id="go" type="button">迅雷一键下载全部</button>
<script>document.getElementById('go').onclick = () => { location.href = %s; };</script>""" % json.dumps(
            "thunderx://" + urllib.parse.quote(self.oneclick_list[len("thunderx://"):], safe=""))).encode(), HTML)
        self.hidden_link = thunder(at(b"/dl/hidden.zip"))
        server.files[b"/oneclick-frame.html"] = (("""<!DOCTYPE html><meta charset="utf-8"><title>一键下载</title>
<button id="go" type="button">迅雷下载</button>
<script>document.getElementById('go').onclick = () => {
  const f = document.createElement('iframe'); f.style.display = 'none'; f.src = %s; document.body.append(f); };</script>"""
                                                  % json.dumps(self.hidden_link)).encode(), HTML)

    def links_of(self, marks):
        """What `MARKS` found, as `mark_links` says it: each element's mark's link."""
        links = {m[0]: m[1] for m in marks}
        return {k: links.get(k, UNREAD) for k in self.mark_links}

    def url(self, path):
        return (self.base + path).decode()
