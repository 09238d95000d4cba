"""What the page's browser tests share: a counter of checks, the links they
paste, and a local server of files named by exact bytes."""
import base64
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Checks:
    def __init__(self):
        self.passes = self.fails = 0

    def __call__(self, name, expected, actual):
        if expected == actual:
            self.passes += 1
            print("ok: " + name)
        else:
            self.fails += 1
            print("FAIL: %s\n  expected %r\n  got      %r" % (name, expected, actual))

    def summary(self):
        """Prints the closing line; the exit status."""
        print("%d passed, %d failed" % (self.passes, self.fails))
        return 0 if self.fails == 0 and self.passes > 0 else 1


def b64(data):
    return base64.b64encode(data).decode()


def flashget(address):
    return "Flashget://" + b64(b"[FLASHGET]" + address + b"[FLASHGET]") + "&18"


def thunder(address):
    return "thunder://" + b64(b"AA" + address + b"ZZ")


def qqdl(address):
    return "qqdl://" + b64(address)


HTTP = b"http://dl.example.com/files/setup-1.2.exe"
GBK = "http://dl.example.cn/中文.rar".encode("gb18030")


class FileServer:
    """Files on 127.0.0.1, named by the exact bytes of their path; it keeps
    the paths asked for. A file may be (body, headers): a page, with the
    headers it is served with. A path in `guarded` is refused (403) to a
    request without the Referer it names, as file hosts do, and one in
    `logged_in` to a request without the Cookie it names; one in `slow` is
    sent 16 KiB at a time, that many seconds apart; one in `redirects` is
    sent elsewhere (302, to the address it names). `requests` keeps each GET's
    path and headers, `heads` each HEAD's path."""

    def __init__(self, files):
        self.files, self.asked, self.referers, self.guarded, self.slow = files, [], [], {}, {}
        self.logged_in, self.requests, self.redirects, self.heads = {}, [], {}, []

    def __enter__(self):
        server = self

        class Handler(BaseHTTPRequestHandler):
            timeout = 10  # a connection the browser opens ahead and never uses

            def do_HEAD(self):
                path = urllib.parse.unquote_to_bytes(self.path)
                server.heads.append(path)
                self.send_response(302 if path in server.redirects else 200 if path in server.files else 404)
                if path in server.redirects:
                    self.send_header("Location", server.redirects[path])
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_GET(self):
                path = urllib.parse.unquote_to_bytes(self.path)
                if path in server.redirects:
                    server.requests.append((path, list(self.headers.items())))
                    self.send_response(302)
                    self.send_header("Location", server.redirects[path])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                server.asked.append(path)
                server.referers.append((path, self.headers.get("Referer")))
                server.requests.append((path, list(self.headers.items())))
                body = server.files.get(path)
                if (path in server.guarded and self.headers.get("Referer") != server.guarded[path]
                        or path in server.logged_in and self.headers.get_all("Cookie") != [server.logged_in[path]]):
                    body = None
                    status = 403
                else:
                    status = 200 if body is not None else 404
                headers = {"Content-Type": "text/plain; charset=utf-8"}
                if isinstance(body, tuple):
                    body, more = body
                    headers.update(more)
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body or b"")))
                self.end_headers()
                body = body or b""
                pause = server.slow.get(path)
                if pause is None:
                    self.wfile.write(body)
                    return
                for at in range(0, len(body), 16384):
                    self.wfile.write(body[at:at + 16384])
                    self.wfile.flush()
                    time.sleep(pause)

            def log_message(self, *args):
                pass

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()

    def asked_for(self):
        """The paths asked for, less the icon a browser asks for by itself."""
        return [p for p in self.asked if p != b"/favicon.ico"]
