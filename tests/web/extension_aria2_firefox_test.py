#!/usr/bin/python3
"""The extension and a real aria2 in Firefox ESR, headless, where the user
switched on cookies for aria2 and gave the permissions: a file host that
serves only a logged-in visitor serves aria2; each file goes with its own
site's cookies, never another's, and Firefox's user agent once; the popup
follows both to their end.
Usage: extension_aria2_firefox_test.py EXTENSION_BUILD_DIR"""
import asyncio
import json
import os
import secrets
import shutil
import sys
import tempfile

from download_site import HTML, granted_copy, popup_beside
from extension_driver import aria2, free_port, landed
from firefox_bidi import Firefox
from page_helpers import Checks, FileServer, thunder

unpacked = granted_copy(os.path.join(os.path.abspath(sys.argv[1]), "firefox"), hosts=True)
popup_beside(unpacked, "/members.html")
check = Checks()
UUID = "3d0c5b9e-6f6a-4a57-9d0e-5e1c0a0b7c11"
PREFS = {"extensions.webextensions.uuids": json.dumps({"quenlow@quenlow.invalid": UUID}),
         "extensions.webextOptionalPermissionPrompts": False}
STATES = "return [...document.querySelectorAll('#links li [role=status]')].map((s) => s.dataset.state ?? null);"


async def main():
    with FileServer({}) as server, FileServer({}) as other:
        here = "http://127.0.0.1:%d" % server.port
        there = "http://localhost:%d" % other.port
        for site in (server, other):
            site.files[b"/login.html"] = (b"<!DOCTYPE html><title>login</title>", HTML)
        server.files[b"/vip/a.zip"] = b"members' file\n" * 50
        server.logged_in[b"/vip/a.zip"] = "sid=s3cr3t"
        other.files[b"/mine/b.zip"] = b"the other site's file\n" * 50
        other.logged_in[b"/mine/b.zip"] = "other=o"
        server.files[b"/members.html"] = (("""<!DOCTYPE html><html lang="zh-CN"><meta charset="utf-8"><title>会员</title>
<p><a id="a" href="%s">a.zip</a> <a id="b" href="%s">b.zip</a></p>""" % (
            thunder((here + "/vip/a.zip").encode()), thunder((there + "/mine/b.zip").encode()))).encode(), HTML)
        folder = tempfile.mkdtemp(prefix="quenlow-aria2-")
        port, secret = free_port(), secrets.token_hex(16)
        rpc = "http://127.0.0.1:%d/jsonrpc" % port
        process = aria2(port, secret, folder)
        try:
            async with Firefox("zh-CN", PREFS) as firefox:
                await firefox.command("webExtension.install", {"extensionData": {"type": "path", "path": unpacked}})
                # The user is logged in on both sites.
                for address, cookie in ((there, "other=o"), (here, "sid=s3cr3t")):
                    await firefox.command("browsingContext.navigate", {
                        "context": firefox.context, "url": address + "/login.html", "wait": "complete"})
                    await firefox.run("document.cookie = %s; return true;" % json.dumps(cookie + "; path=/"))
                user_agent = await firefox.run("return navigator.userAgent;")
                await firefox.command("browsingContext.navigate", {
                    "context": firefox.context, "url": here + "/members.html", "wait": "complete"})
                await firefox.wait("document.getElementById('b').href.startsWith('http')", 20)
                popup = await firefox.context_at("/popup.html?tab=")
                check("the popup opened beside the page", True, popup is not None)
                # The options as the user set them: aria2's address and secret, cookies on.
                await firefox.run("await browser.storage.local.set({rpc: %s, secret: %s, cookies: true}); "
                                  "location.reload(); return true;" % (json.dumps(rpc), json.dumps(secret)), context=popup)
                await asyncio.sleep(0.5)
                await firefox.wait("document.querySelectorAll('#links li').length === 2 && !document.getElementById('cookieNote').hidden",
                                   20, context=popup)
                await firefox.click("#sendAll", context=popup)
                saved = None
                for _ in range(300):
                    saved = landed(folder, 2)
                    if saved:
                        break
                    await asyncio.sleep(0.1)
                check("both files land", ["a.zip", "b.zip"], saved)
                headers = lambda site, path, name: [[v for k, v in h if k.lower() == name] for p, h in site.requests if p == path]
                check("each file with its own site's cookie, never another's", ([["sid=s3cr3t"]], [["other=o"]]),
                      (headers(server, b"/vip/a.zip", "cookie"), headers(other, b"/mine/b.zip", "cookie")))
                check("Firefox's user agent, once", ([[user_agent]], [[user_agent]]),
                      (headers(server, b"/vip/a.zip", "user-agent"), headers(other, b"/mine/b.zip", "user-agent")))
                states = []
                for _ in range(100):
                    states = await firefox.run(STATES, context=popup)
                    if states == ["done", "done"]:
                        break
                    await asyncio.sleep(0.1)
                check("the popup follows both to their end", ["done", "done"], states)
                check("nothing in the console", [], firefox.console_errors())
        finally:
            process.terminate()
            process.wait()
            shutil.rmtree(folder, ignore_errors=True)


asyncio.run(main())
sys.exit(check.summary())
