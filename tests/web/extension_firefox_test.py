#!/usr/bin/python3
"""The extension's Firefox build in Debian's Firefox ESR, headless, installed
through Firefox's own WebDriver BiDi (webExtension.install): the forum page,
served with and without a strict Content-Security-Policy, converted as in
Chromium; hostile addresses inert; a download site's page with links in
attributes, fields, frames of every kind and a shadow root, each marked with
its exact address and listed for the whole tab; a site's one-click button
caught once the user switches it on (Firefox grants the optional permission
without a prompt where its tests ask it to); nothing in the console.
Usage: extension_firefox_test.py EXTENSION_BUILD_DIR"""
import asyncio
import json
import os
import sys

from download_site import MARKS, DownloadSite, granted_copy
from firefox_bidi import Firefox
from forum_page import INERT_SCRIPT, TARGETS_SCRIPT, Forum
from page_helpers import Checks, FileServer

unpacked = os.path.join(os.path.abspath(sys.argv[1]), "firefox")
check = Checks()
# The extension's pages at an address known ahead, and optional
# permissions given as asked, with no prompt a headless browser cannot show.
UUID = "3d0c5b9e-6f6a-4a57-9d0e-5e1c0a0b7c11"
PREFS = {"extensions.webextensions.uuids": json.dumps({"quenlow@quenlow.invalid": UUID}),
         "extensions.webextOptionalPermissionPrompts": False}


async def main():
    with FileServer({}) as server, FileServer({}) as other:
        forum = Forum(server)
        expected = forum.targets()
        site = DownloadSite(server, other)
        base = site.base.decode()
        async with Firefox("zh-CN", PREFS) as firefox:
            installed = await firefox.command("webExtension.install",
                                              {"extensionData": {"type": "path", "path": unpacked}})
            check("the Firefox build installs", True, bool(installed.get("extension")))
            for path in (b"/strict/forum.html", b"/forum.html"):
                await firefox.command("browsingContext.navigate",
                                      {"context": firefox.context, "url": forum.url(path), "wait": "complete"})
                script = "return JSON.stringify(%s) === JSON.stringify((() => {%s})());" % (
                    json.dumps(expected), TARGETS_SCRIPT % json.dumps(list(expected)))
                await firefox.wait("(() => { %s })()" % script, 20)
                check("%s: every link's target is its address, web and download addresses only" % path.decode(),
                      expected, await firefox.run(TARGETS_SCRIPT % json.dumps(list(expected))))
                check("%s: no element made of a decoded address" % path.decode(), [0, 0, 0, False],
                      await firefox.run(INERT_SCRIPT))
                check("%s: still the page" % path.decode(), forum.url(path),
                      await firefox.run("return location.href;"))

            # The download site: every place a link is kept.
            await firefox.command("browsingContext.navigate",
                                  {"context": firefox.context, "url": site.url(b"/site.html"), "wait": "complete"})
            await firefox.wait("document.querySelectorAll('[role=img], a[aria-label]').length >= 10", 20)
            check("site: each element's and field's mark links to its exact address, GBK stays GBK, hostile ones inert",
                  site.mark_links, site.links_of(await firefox.run(MARKS)))
            frames = "return ['same-frame', 'srcdoc-frame', 'blank-frame'].map((id) => [...document.getElementById(id)" \
                ".contentDocument.querySelectorAll('a')].map((a) => a.getAttribute('href'))).concat([[...document" \
                ".getElementById('shadow-host').shadowRoot.querySelectorAll('a')].map((a) => a.getAttribute('href'))]);"
            expected_frames = [[base + "/dl/same.zip"], [base + "/dl/srcdoc.zip"], [base + "/dl/blank.zip"], [base + "/dl/shadow.zip"]]
            await firefox.wait("(() => { %s })().flat().every((h) => h && h.startsWith('http'))" % frames, 30)
            check("site: the same-origin, srcdoc and about:blank frames and the shadow root converted", expected_frames,
                  await firefox.run(frames))
            tree = await firefox.command("browsingContext.getTree", {"root": firefox.context})
            cross = [c["context"] for c in tree["contexts"][0]["children"] if c["url"].endswith("/cross.html")]
            check("site: the frame from another origin converted", [base + "/dl/cross.zip"], cross and await firefox.run(
                "await new Promise((r) => setTimeout(r, 500)); return [...document.querySelectorAll('a')].map((a) => a.getAttribute('href'));",
                context=cross[0]))
            prompts = [e for e in firefox.events if e["method"] == "browsingContext.userPromptOpened"]
            check("no dialog", [], prompts)
            check("nothing in the console", [], firefox.console_errors())

        # A one-click button, where the user switched catching them on: a
        # build whose permission is given at install, as the user's yes gives
        # it (BiDi does not reach the extension's own pages to click there).
        granted = granted_copy(unpacked)
        async with Firefox("zh-CN", PREFS) as firefox:
            await firefox.command("webExtension.install", {"extensionData": {"type": "path", "path": granted}})
            await firefox.command("browsingContext.navigate",
                                  {"context": firefox.context, "url": site.url(b"/oneclick-top.html"), "wait": "complete"})
            await firefox.click("#go")
            opened = []
            for _ in range(50):
                tree = await firefox.command("browsingContext.getTree", {"maxDepth": 0})
                opened = [c for c in tree["contexts"] if "popup.html?selection=" in c["url"]]
                if opened:
                    break
                await asyncio.sleep(0.2)
            check("a button's launch of a task list: its list opened beside the page",
                  ["moz-extension://%s/popup.html" % UUID], [c["url"].split("?")[0] for c in opened])
            shown = opened and await firefox.run(
                "await new Promise((r) => setTimeout(r, 500)); return [...document.querySelectorAll('#links .address')]"
                ".map((e) => e.textContent);", context=opened[0]["context"])
            check("its tasks listed, in their folder", [True, base + "/dl/oneclick-1.mkv", base + "/dl/oneclick-2.mkv"],
                  shown and [shown[0].endswith(" · 剧集")] + shown[1:])


asyncio.run(main())
sys.exit(check.summary())
