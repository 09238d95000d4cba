"""A page of task lists for downloading with the browser, for the
extension's tests in both browsers: a list of five tasks in two folders, a
list whose files its host gives only with the list's referer, a hostile
list whose names try to leave the download folder, addresses no browser
downloads (magnet, ed2k, sftp), and one link; a file the server has not
comes first, before the rest (a start that fails at once must hold up no
other); with what must land where."""
import os

from download_site import HTML, attribute, task_list
from page_helpers import thunder

EPISODES = [("第%d集.mkv" % i, None) for i in (1, 2, 3)] + [("第%d集.srt" % i, "字幕") for i in (1, 2)]
HOSTILE_NAMES = ["../../up", "../../etc/passwd", "/etc/abs", "C:\\Windows\\x.dll", "CON", "a\x07b\x1bc",
                 "\u202egnp.exe", "~/.bashrc", "x\\..\\..\\y", ".."]


class ListPage:
    def __init__(self, server):
        self.base = base = "http://127.0.0.1:%d" % server.port
        self.page = base + "/lists.html"
        self.vip_referer = base + "/vip.html"
        files = {}
        tasks = []
        for i, (name, folder) in enumerate(EPISODES):
            path = "/ep/%d" % i
            files[path] = ("episode %d, %s\n" % (i, name)).encode() * 20
            task = {"url": thunder((base + path).encode()) if i % 2 else base + path, "name": name}
            if folder:
                task["dir"] = folder
            tasks.append(task)
        episodes = task_list(tasks, taskGroupName="剧集")
        # Where each lands, under the browser's download folder.
        self.episode_paths = {os.path.join("剧集", folder or "", name): files["/ep/%d" % i]
                              for i, (name, folder) in enumerate(EPISODES)}
        self.vip_path = "/vip/1.zip"
        files[self.vip_path] = b"members only\n" * 100
        server.guarded[self.vip_path.encode()] = self.vip_referer
        vip = task_list([{"url": base + self.vip_path, "name": "会员.zip"}], taskGroupName="会员",
                        referer=self.vip_referer)
        hostile_tasks = []
        self.hostile_bodies = []
        for i, name in enumerate(HOSTILE_NAMES):
            path = "/bad/%d" % i
            files[path] = ("hostile %d\n" % i).encode()
            self.hostile_bodies.append(files[path])
            hostile_tasks.append({"url": base + path, "name": name})
        hostile = task_list(hostile_tasks, taskGroupName="../..")
        self.single_path = "/one/single.zip"
        files[self.single_path] = b"a single file\n"
        self.single_link = thunder((base + self.single_path).encode())
        # One the server sends slowly, to be seen part-way; one it has not.
        self.slow_path = "/one/slow.bin"
        files[self.slow_path] = bytes(range(256)) * 1024
        server.slow[self.slow_path.encode()] = 0.15
        self.missing_link = thunder((base + "/one/missing.zip").encode())
        self.cannot = {"magnet:": thunder(b"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"),
                       "ed2k:": thunder(b"ed2k://|file|a.iso|1024|0123456789ABCDEF0123456789ABCDEF|/"),
                       "sftp:": thunder(b"sftp://127.0.0.1/x.zip")}
        # Served as file hosts serve files: Chromium gives a file served as
        # text a name ending in .txt.
        for path, body in files.items():
            server.files[path.encode()] = (body, {"Content-Type": "application/octet-stream"})
        self.files = files
        server.files[b"/lists.html"] = (("""<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8">
<title>任务列表</title></head><body>
<p><a id="missing" href="%s">没有的文件</a></p>
<p>剧集：<button id="episodes" type="button" data-list="%s">全部下载</button></p>
<p>会员：<button id="vip" type="button" data-list="%s">会员下载</button></p>
<p>坏名字：<button id="hostile" type="button" data-list="%s">下载</button></p>
<p>其他：%s</p>
<p><a id="single" href="%s">单个文件</a> <a id="slow" href="%s">慢的文件</a></p>
</body></html>""" % (self.missing_link, attribute(episodes), attribute(vip), attribute(hostile),
                     " ".join(self.cannot.values()), self.single_link,
                     thunder((base + self.slow_path).encode()))).encode(), HTML)


def landed(folder, count, partial=(".crdownload", ".part")):
    """The files under `folder` ({relative path: bytes}) once there are
    `count` and none is still being written; else None, to wait on."""
    found = {}
    for directory, _, names in os.walk(folder):
        for name in names:
            if name.endswith(partial):
                return None
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found if len(found) == count else None


def inside(folder, paths):
    """Whether every path lies inside `folder` once resolved."""
    root = os.path.realpath(folder)
    return all(os.path.realpath(os.path.join(folder, p)).startswith(root + os.sep) for p in paths)
