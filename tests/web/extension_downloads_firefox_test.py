#!/usr/bin/python3
"""Downloading with the browser in Firefox ESR, headless, where the user gave
the extension its downloads permission: the page's task lists fetched by the
browser, each file byte for byte under its list's folder in the download
folder; a hostile list's files inside it; a file that is there already
kept; the list whose host wants its referer fetched with it (Firefox's
downloads take a Referer), and the server saw exactly that referer; magnet,
ed2k and sftp addresses listed with the reason; the popup following each
download to its end.
Usage: extension_downloads_firefox_test.py EXTENSION_BUILD_DIR"""
import asyncio
import json
import os
import sys
import tempfile

from download_site import granted_copy, popup_beside
from firefox_bidi import Firefox
from list_page import EPISODES, HOSTILE_NAMES, ListPage, inside, landed
from page_helpers import Checks, FileServer

unpacked = granted_copy(os.path.join(os.path.abspath(sys.argv[1]), "firefox"))
popup_beside(unpacked, "/lists.html")
check = Checks()
UUID = "3d0c5b9e-6f6a-4a57-9d0e-5e1c0a0b7c11"
# Each row's address, the state of its download and what it says (Firefox
# here may speak the extension's English).
STATUSES = ("return [...document.querySelectorAll('#links li:not(.group)')].map((li) => "
            "[li.querySelector('.address')?.textContent, li.querySelector('[role=status]').dataset.state ?? null, "
            "li.querySelector('[role=status]').textContent]);")


async def main():
    folder = tempfile.mkdtemp(prefix="quenlow-browser-")
    os.makedirs(os.path.join(folder, "剧集"))
    with open(os.path.join(folder, "剧集", "第1集.mkv"), "wb") as f:
        f.write(b"mine, not to be overwritten\n")
    prefs = {"extensions.webextensions.uuids": json.dumps({"quenlow@quenlow.invalid": UUID}),
             "extensions.webextOptionalPermissionPrompts": False,
             "browser.download.dir": folder, "browser.download.folderList": 2, "browser.download.useDownloadDir": True,
             "browser.download.start_downloads_in_tmp_dir": False, "browser.download.alwaysOpenPanel": False}
    with FileServer({}) as server:
        page = ListPage(server)
        async with Firefox("zh-CN", prefs) as firefox:
            await firefox.command("webExtension.install", {"extensionData": {"type": "path", "path": unpacked}})
            await firefox.command("browsingContext.navigate", {"context": firefox.context, "url": page.page, "wait": "complete"})
            await firefox.wait("document.querySelectorAll('[role=img], a[aria-label]').length >= 3", 20)
            popup = await firefox.context_at("/popup.html?tab=")
            check("the popup opened beside the page", True, popup is not None)
            await firefox.wait("document.querySelectorAll('#links li').length > 0", 20, context=popup)
            server.asked.clear()
            server.referers.clear()
            await firefox.click("#downloadAll", context=popup)
            started = len(EPISODES) + len(HOSTILE_NAMES) + 4  # the lists', the members' one and the page's three links
            expected_count = started - 1 + 1  # less the missing one, and the file that was there
            saved = {}
            for _ in range(600):
                saved = landed(folder, expected_count) or {}
                if saved:
                    break
                await asyncio.sleep(0.1)
            check("every file the browser can fetch lands, and nothing else", expected_count, len(saved))
            check("the file that was there is kept", b"mine, not to be overwritten\n",
                  saved.get(os.path.join("剧集", "第1集.mkv")))
            first = page.episode_paths[os.path.join("剧集", "第1集.mkv")]
            check("the new one beside it, under a name of its own", 1,
                  sum(1 for p, b in saved.items() if p.startswith("剧集" + os.sep) and b == first))
            others = {p: b for p, b in page.episode_paths.items() if p != os.path.join("剧集", "第1集.mkv")}
            check("each task byte for byte under its list's folder and its own", others, {p: saved.get(p) for p in others})
            hostile = [p for p, b in saved.items() if b in page.hostile_bodies]
            check("a hostile list's files all land, inside the download folder", (len(HOSTILE_NAMES), True),
                  (len(hostile), inside(folder, hostile)))
            check("the members' file lands, under its list's folder", page.files[page.vip_path],
                  saved.get(os.path.join("会员", "会员.zip")))
            check("asked for with the list's referer", [page.vip_referer],
                  [r for p, r in server.referers if p == page.vip_path.encode()])
            statuses = []
            for _ in range(100):
                statuses = await firefox.run(STATUSES, context=popup)
                if sum(1 for _, state, _ in statuses if state == "done") == started - 1:
                    break
                await asyncio.sleep(0.1)
            check("the popup follows each to its end", started - 1, sum(1 for _, state, _ in statuses if state == "done"))
            check("a file the server has not: failed", ["failed"],
                  [state for a, state, _ in statuses if a == page.base + "/one/missing.zip"])
            cannot = sorted((a.split(":")[0], scheme in t) for a, _, t in statuses for scheme in ("magnet:", "ed2k:", "sftp:")
                            if a.startswith(scheme))
            check("magnet, ed2k and sftp addresses listed with the reason",
                  [("ed2k", True), ("magnet", True), ("sftp", True)], cannot)
            check("nothing in the console", [], firefox.console_errors())


asyncio.run(main())
sys.exit(check.summary())
