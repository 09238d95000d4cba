"""Chromium's DevTools protocol over its WebSocket, for what Selenium's own
commands do not reach: an extension's service worker, whose functions a test
calls as the browser would, and the tabs it opens, which Selenium does not
list (Target and Runtime domains)."""
import asyncio
import json
import urllib.request

import websockets


def evaluate_in_worker(driver, url_prefix, expression, timeout=30):
    """Evaluates `expression` (awaiting a promise) in the service worker whose
    script's URL starts with `url_prefix`; returns its value."""
    return evaluate_in(driver, "service_worker", url_prefix, expression, timeout)


def evaluate_in(driver, kind, url_prefix, expression, timeout=30):
    """The same in the first target of `kind` ("page", "service_worker")
    whose URL starts with `url_prefix`; None when there is none."""
    address = driver.capabilities["goog:chromeOptions"]["debuggerAddress"]
    version = json.load(urllib.request.urlopen("http://%s/json/version" % address))
    return asyncio.run(_evaluate(version["webSocketDebuggerUrl"], kind, url_prefix, expression, timeout))


async def _evaluate(endpoint, kind, url_prefix, expression, timeout):
    async with websockets.connect(endpoint, max_size=None) as socket:
        next_id = 0

        async def command(method, params, session=None):
            nonlocal next_id
            next_id += 1
            message = {"id": next_id, "method": method, "params": params}
            if session:
                message["sessionId"] = session
            await socket.send(json.dumps(message))
            while True:
                answer = json.loads(await asyncio.wait_for(socket.recv(), timeout))
                if answer.get("id") == next_id:
                    if "error" in answer:
                        raise RuntimeError("%s: %s" % (method, answer["error"]))
                    return answer["result"]

        targets = (await command("Target.getTargets", {}))["targetInfos"]
        target = next((t for t in targets if t["type"] == kind and t["url"].startswith(url_prefix)), None)
        if target is None:
            return None
        session = (await command("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True}))["sessionId"]
        result = await command("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                    "returnByValue": True}, session)
        if "exceptionDetails" in result:
            raise RuntimeError(json.dumps(result["exceptionDetails"])[:600])
        return result["result"].get("value")
