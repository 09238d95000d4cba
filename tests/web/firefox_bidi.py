"""Firefox ESR, headless, spoken to through its own WebDriver BiDi over a
WebSocket (no separate driver): what the page's and the extension's Firefox
tests share."""
import asyncio
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

import websockets


class Firefox:
    """A headless Firefox with a profile of its own, spoken to over BiDi."""

    def __init__(self, language, prefs=None):
        self.language = language
        self.prefs = prefs or {}
        self.events = []
        self.next_id = 0

    async def __aenter__(self):
        self.profile = tempfile.mkdtemp()
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            f.write('user_pref("intl.accept_languages", "%s");\n' % self.language)
            f.write('user_pref("intl.locale.requested", "%s");\n' % self.language)
            for name, value in self.prefs.items():
                f.write('user_pref("%s", %s);\n' % (name, json.dumps(value)))
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.process = subprocess.Popen(
            ["firefox-esr", "--headless", "--no-remote", "--remote-debugging-port=%d" % port,
             "--profile", self.profile], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.time() + 60
        while True:
            try:
                self.socket = await websockets.connect("ws://127.0.0.1:%d/session" % port, max_size=None)
                break
            except OSError:
                if time.time() > end:
                    raise
                await asyncio.sleep(0.2)
        await self.command("session.new", {"capabilities": {}})
        await self.command("session.subscribe", {"events": [
            "log.entryAdded", "network.beforeRequestSent", "browsingContext.userPromptOpened",
            "browsingContext.contextCreated"]})
        tree = await self.command("browsingContext.getTree", {})
        self.context = tree["contexts"][0]["context"]
        return self

    async def __aexit__(self, *exc):
        try:
            await asyncio.wait_for(self.command("session.end", {}), 10)
        except Exception:
            pass
        self.process.terminate()
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
        shutil.rmtree(self.profile, ignore_errors=True)

    async def command(self, method, params):
        self.next_id += 1
        await self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(await self.socket.recv())
            if message.get("type") == "event":
                self.events.append(message)
            elif message.get("id") == self.next_id:
                if message.get("type") == "error":
                    raise RuntimeError("%s: %s" % (method, message.get("message") or message.get("error")))
                return message["result"]

    async def run(self, body, *args, context=None):
        """Runs `body` (a function's body, its arguments as `args`) in the page;
        what it returns comes back through JSON."""
        result = await self.command("script.callFunction", {
            "functionDeclaration": "async (...args) => JSON.stringify(await (async () => { %s })())" % body,
            "arguments": [{"type": "string", "value": json.dumps(a)} for a in args],
            "target": {"context": context or self.context}, "awaitPromise": True, "userActivation": True})
        if result["type"] != "success":
            raise RuntimeError(result["exceptionDetails"]["text"])
        value = result["result"].get("value")
        return None if value is None else json.loads(value)

    async def wait(self, expression, seconds=30, context=None):
        end = time.time() + seconds
        while time.time() < end:
            if await self.run("return Boolean(%s);" % expression, context=context):
                return True
            await asyncio.sleep(0.05)
        return False

    async def context_at(self, part, seconds=20):
        """The first top-level browsing context whose address holds `part`,
        once one does; None after `seconds`."""
        end = time.time() + seconds
        while time.time() < end:
            tree = await self.command("browsingContext.getTree", {"maxDepth": 0})
            found = next((c["context"] for c in tree["contexts"] if part in c["url"]), None)
            if found:
                return found
            await asyncio.sleep(0.2)
        return None

    async def click(self, selector, context=None):
        """A real click (with the user's activation) on the element `selector` names."""
        found = await self.command("script.evaluate", {
            "expression": "document.querySelector(%s)" % json.dumps(selector),
            "target": {"context": context or self.context}, "awaitPromise": False})
        element = {"sharedId": found["result"]["sharedId"]}
        await self.command("input.performActions", {"context": context or self.context, "actions": [{
            "type": "pointer", "id": "mouse", "actions": [
                {"type": "pointerMove", "x": 0, "y": 0, "origin": {"type": "element", "element": element}},
                {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})

    def requested(self):
        return [e["params"]["request"]["url"] for e in self.events if e["method"] == "network.beforeRequestSent"]

    def console_errors(self):
        return [e["params"].get("text") for e in self.events
                if e["method"] == "log.entryAdded" and e["params"].get("level") == "error"]
