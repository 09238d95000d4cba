"""What the extension's Chromium tests share: the browser with the unpacked
extension loaded, the extension's id, waiting, the page's tab, a real aria2
with a secret, and the options' connection test."""
import hashlib
import os
import socket
import subprocess
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By


def extension_id(unpacked):
    """Chromium names an unpacked extension after its folder's path."""
    return "".join(chr(ord("a") + int(c, 16)) for c in hashlib.sha256(unpacked.encode()).hexdigest()[:32])


def chromium(unpacked, language="zh-CN", width=1280, height=900, downloads=None):
    """`downloads`: the browser's download folder, where a test reads what it saved."""
    options = Options()
    if downloads is not None:
        options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                                  "download.prompt_for_download": False})
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=%d,%d" % (width, height), "--lang=" + language, "--load-extension=" + unpacked):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # Chromium on Linux takes its interface language from the environment.
    environment = dict(os.environ, LANGUAGE=language.replace("-", "_"), LANG=language.replace("-", "_") + ".UTF-8")
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver", env=environment), options=options)


def wait(condition, seconds=20):
    end = time.time() + seconds
    while True:
        value = condition()
        if value or time.time() > end:
            return value
        time.sleep(0.1)


def fits(driver, width=360):
    """Whether the page fits a phone's width without scrolling sideways."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": 700, "deviceScaleFactor": 1, "mobile": True})
    time.sleep(0.2)
    wide = driver.execute_script("return document.documentElement.scrollWidth")
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    return wide <= width


def tab_id(driver):
    """The id of the page's tab (the one that is no page of the extension's)."""
    return driver.execute_async_script("""
        const done = arguments[0];
        chrome.tabs.query({}).then((tabs) => done(tabs.find((t) => t.url === undefined || !t.url.startsWith('chrome-extension:')).id));""")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def aria2(port, secret, folder):
    process = subprocess.Popen(["aria2c", "--no-conf", "--enable-rpc", "--rpc-listen-port=%d" % port,
                                "--rpc-secret=" + secret, "--dir=" + folder, "--quiet", "--allow-overwrite=false",
                                "--auto-file-renaming=false", "--max-tries=1"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    def listening():
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", port)) == 0
    wait(listening, 10)
    return process


def landed(folder, count):
    """The files aria2 saved under `folder` (relative paths, sorted) once
    there are `count` and none is still being written; else None, to wait on."""
    paths = sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, fs in os.walk(folder) for f in fs)
    return paths if len(paths) == count and not any(p.endswith(".aria2") for p in paths) else None


def options_result(driver, rpc, secret, button="test"):
    for field, value in (("rpc", rpc), ("secret", secret)):
        element = driver.find_element(By.ID, field)
        element.clear()
        element.send_keys(value)
    driver.execute_script("document.getElementById('result').textContent = ''")
    driver.find_element(By.ID, button).click()
    return wait(lambda: (lambda t: t if t not in ("", "正在连接…") else None)(
        driver.find_element(By.ID, "result").text), 15)


def give_host(driver, extension, pattern):
    """The user lets the extension reach a host, as the browser's own
    extensions page does (a headless browser shows no prompt to answer)."""
    driver.get("chrome://extensions")
    return driver.execute_async_script(
        "const done = arguments[2]; chrome.developerPrivate.addHostPermission(arguments[0], arguments[1])"
        ".then(() => done('ok'), (e) => done(String(e)))", extension, pattern)
