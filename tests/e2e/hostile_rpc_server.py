# What may listen at aria2's address while aria2 is down: a hostile answer
# for each path (see do_POST), aria2's own for /record. Writes its port to
# PORT_FILE and every request (path, body) to LOG.
# Usage: hostile_rpc_server.py PORT_FILE LOG
import http.server, json, sys, time

def aria2(result):
    return json.dumps({"jsonrpc": "2.0", "id": "quenlow", "result": result}).encode()

def queued(body):
    calls = json.loads(body)["params"][0]
    return aria2([["%016x" % (i + 1)] for i in range(len(calls))])

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(sys.argv[2], "ab") as log:
            log.write(self.path.encode() + b" " + body + b"\n")
        path = self.path
        if path == "/deep":
            self.answer(200, b'{"jsonrpc":"2.0","id":"q","result":' + b"[" * 200000 + b"]" * 200000 + b"}")
        elif path == "/wide":
            self.answer(200, b'{"jsonrpc":"2.0","id":"q","result":[0' + b",0" * 10000000 + b"]}")
        elif path == "/redirect":
            self.answer(302, queued(body), [("Location", "http://127.0.0.1:1/elsewhere")])
        elif path == "/login":
            self.answer(401, b"<html>Log in first</html>", [("WWW-Authenticate", 'Basic realm="x"')])
        elif path == "/error":
            self.answer(500, b"Internal Server Error")
        elif path == "/forged":
            refusal = {"code": 1, "message": "x\nqueued\tdeadbeefdeadbeef\thttp://forged.example/\x1b[2J\x1b]0;t\x07"}
            calls = json.loads(body)["params"][0]
            self.answer(200, aria2([refusal for _ in calls]))
        elif path == "/huge":
            self.send_response(200)
            self.send_header("Content-Length", str(65 << 20))
            self.end_headers()
            chunk = b" " * (1 << 20)
            try:
                for _ in range(65):
                    self.wfile.write(chunk)
            except OSError:
                pass
        elif path == "/trickle":
            reply = queued(body)
            self.send_response(200)
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            try:
                for byte in reply:
                    self.wfile.write(bytes([byte]))
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass
        else:  # /record and anything else: aria2's answer
            self.answer(200, queued(body))

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
open(sys.argv[1], "w").write(str(server.server_address[1]))
server.serve_forever()
