#!/usr/bin/python3
"""The extension's Firefox build in Debian's Firefox ESR, headless, installed
through Firefox's own WebDriver BiDi (webExtension.install): the forum page,
served with and without a strict Content-Security-Policy, converted as in
Chromium; hostile addresses inert; nothing in the console.
Usage: extension_firefox_test.py EXTENSION_BUILD_DIR"""
import asyncio
import json
import os
import sys

from firefox_bidi import Firefox
from forum_page import INERT_SCRIPT, TARGETS_SCRIPT, Forum
from page_helpers import Checks, FileServer

unpacked = os.path.join(os.path.abspath(sys.argv[1]), "firefox")
check = Checks()


async def main():
    with FileServer({}) as server:
        forum = Forum(server)
        expected = forum.targets()
        async with Firefox("zh-CN") as firefox:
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
            prompts = [e for e in firefox.events if e["method"] == "browsingContext.userPromptOpened"]
            check("no dialog", [], prompts)
            check("nothing in the console", [], firefox.console_errors())


asyncio.run(main())
sys.exit(check.summary())
