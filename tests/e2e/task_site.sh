# Sourced by the scripts that download task lists: a site of files, some
# refused without their list's Referer, a page of lists in every form (and a
# hostile list, a GBK Flashget link and a command to another program), and
# a real aria2 with its RPC on and a random secret.
#   task_site WORK: writes WORK/serve.py, routes.json, page.html and the
#     files; sets port, base, show, files (path|local|referer|landing), the
#     lists (copied, album, attribute, encoded, hostile, command).
#   task_site_routes: writes the files and routes.json again from $files.
#   task_site_serve: starts the server (its pid in $server).
#   task_site_landed FOLDER WHAT: checks FOLDER/got against the files.
#   aria2_rpc_start DIR / aria2_rpc_wait COUNT / aria2_rpc_stop: aria2c
#     as a JSON-RPC server downloading to DIR ($rpc, $secret).

task_site() {
work=$1
mkdir -p "$work/files"
# A server of files by the raw path asked for (GBK bytes included), each
# with the Referer it insists on, if any; it logs what it is asked.
cat > "$work/serve.py" <<'PY'
import http.server, json, os, re, sys, time

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        # Read at each request: a script may add routes as it goes.
        routes = json.load(open(sys.argv[1], encoding="utf-8"))
        route = routes.get(self.path)
        referer = self.headers.get("Referer")
        asked = self.headers.get("Range")
        with open(sys.argv[2], "a", encoding="utf-8") as log:
            log.write("GET %s referer=%s%s\n" % (self.path, referer, " range=" + asked if asked else ""))
        # A route whose file is not there yet is missing, as on a real site.
        if route is None or not os.path.exists(route["file"]):
            return self.send_error(404)
        if route["referer"] and referer != route["referer"]:
            return self.send_error(403)
        body = open(route["file"], "rb").read()
        start = 0
        ranged = re.fullmatch(r"bytes=(\d+)-(\d*)", asked or "")  # to its end, however asked
        if ranged and int(ranged.group(1)) < len(body):
            start = int(ranged.group(1))
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))
        else:
            self.send_response(200)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(len(body) - start))
        self.end_headers()
        # A slow route: 64 KiB every 0.1 s, so a download lasts long enough
        # to be seen part-way.
        step = 65536 if route.get("slow") else len(body)
        try:
            for at in range(start, len(body), max(step, 1)):
                self.wfile.write(body[at:at + step])
                if route.get("slow"):
                    time.sleep(0.1)
        except (BrokenPipeError, ConnectionResetError):
            pass
    def log_message(self, *args):
        pass

with http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3])), Handler) as httpd:
    print(httpd.server_address[1], flush=True)
    httpd.serve_forever()
PY

# The port is needed in the routes: take one the server then gets too.
port=$("$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port"
show="$base/show/42"
b64() { base64 -w0; }
thunder() { printf 'thunder://%s' "$(printf 'AA%sZZ' "$1" | b64)"; }
gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK; }

# path|local file|referer needed|where it must land under got/
files=(
  "/s1/e1.mp4|e1|$show|第一季/第01集.mp4"
  "/s1/e2.bin|e2|$show|第一季/花絮/第02集.mp4"
  "/album/default.jpeg|p1||相册/IMG_001.jpg"
  "/album/default.jpeg?n=2|p2||相册/IMG_002.jpg"
  "/attr/x.bin|a1|$show|属性/附件.zip"
  "/b64/y.bin|b1||编码/文件.bin"
  "/%B5%DA%D2%BB%BC%AF.rmvb|g1||第一集.rmvb"
  "/h/1|h1||_.._escape1.txt"
  "/h/2|h2||_work_abs.txt"
  "/h/3|h3||h/_CON"
  "/h/4|h4||h/evil_gpj.exe"
)
task_site_routes

# The page: a list as copied in a post, one percent-encoded in an href, one
# with references in an attribute, one in Base64, a GBK Flashget link, a
# hostile list and a command to another program.
copied='{"taskGroupName":"第一季","referer":"'$show'","tasks":[{"url":"'$(thunder "$base/s1/e1.mp4")'","name":"第01集.mp4"},{"url":"'$base'/s1/e2.bin","name":"第02集.mp4","dir":"花絮"}]}'
album='{"taskGroupName":"相册","tasks":[{"url":"'$base'/album/default.jpeg","name":"IMG_001.jpg"},{"url":"'$base'/album/default.jpeg?n=2","name":"IMG_002.jpg"}]}'
attribute='{"downloadDir":"属性","referer":"'$show'","tasks":[{"url":"'$base'/attr/x.bin","name":"附件.zip"}]}'
encoded='{"taskGroupName":"编码","tasks":[{"url":"'$base'/b64/y.bin","name":"文件.bin"}]}'
hostile='{"taskGroupName":"../../..","referer":"file:///etc/passwd","tasks":[{"url":"'$base'/h/1","name":"../../escape1.txt"},{"url":"'$base'/h/2","name":"/work/abs.txt","dir":"/"},{"url":"'$base'/h/3","name":"CON","dir":"..\\\\..\\\\h"},{"url":"'$base'/h/4","name":"evil\u202egpj.exe","dir":"C:\\\\h"}]}'
command='{"opt":"web:open","params":{"url":"'$base'/never"}}'
percent=$("$python" -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$album")
references=$(printf '%s' "$attribute" | sed 's/&/\&amp;/g; s/"/\&quot;/g')
{
  echo '<html><head><meta charset="utf-8"><title>整季下载</title></head><body>'
  printf '<p>复制到迅雷：thunderx://%s</p>\n' "$copied"
  printf '<p><a href="thunderx://%s">相册一键下载</a></p>\n' "$percent"
  printf '<p><button data-tasks="thunderx://%s">下载</button></p>\n' "$references"
  printf '<p>thunderx://%s</p>\n' "$(printf '%s' "$encoded" | b64)"
  printf '<p>单个文件 Flashget://%s</p>\n' "$({ printf '[FLASHGET]%s/' "$base"; gbk "第一集"; printf '.rmvb[FLASHGET]'; } | b64)"
  printf '<p>thunderx://%s</p>\n' "$hostile"
  printf '<p><a href="thunderx://%s">打开</a></p>\n' "$command"
  echo '</body></html>'
} > "$work/page.html"

}

# The files and the server's routes, from $files (a script may add its own
# before serving).
task_site_routes() {
  local i path local referer
  {
    echo "{"
    for i in "${!files[@]}"; do
      IFS='|' read -r path local referer _ <<< "${files[$i]}"
      head -c $((500 + i * 3000)) /dev/urandom > "$work/files/$local"
      printf '  "%s": {"file": "%s", "referer": "%s"}%s\n' "$path" "$work/files/$local" "$referer" \
        "$([ "$i" -lt $((${#files[@]} - 1)) ] && echo ,)"
    done
    echo "}"
  } > "$work/routes.json"
}

task_site_serve() {
  coproc SERVE { exec "$python" "$work/serve.py" "$work/routes.json" "$work/requests.log" "$port"; }
  server=$SERVE_PID
  read -r -t 20 _ <&"${SERVE[0]}" || { echo "FAIL: the local HTTP server did not start"; exit 1; }
}

task_site_landed() {
  local down=$1 what=$2 got=0 entry local landed path referer
  for entry in "${files[@]}"; do
    IFS='|' read -r _ local _ landed <<< "$entry"
    cmp -s "$work/files/$local" "$down/got/$landed" && got=$((got + 1)) || echo "  not there, or not the same bytes: $landed"
  done
  check "$what: every file byte for byte, under its folder and name" "${#files[@]}" "$got"
  check "$what: nothing else in the download folder" "${#files[@]}" "$(find "$down/got" -type f | wc -l)"
  check "$what: nothing outside it" "" "$(find "$down" -mindepth 1 -not -path "$down/got*")"
  check "$what: each file asked for once, with its referer where the list gives one" \
    "$(for entry in "${files[@]}"; do
        IFS='|' read -r path _ referer _ <<< "$entry"
        echo "GET $path referer=$([ -n "$referer" ] && echo "$referer" || echo None)"
      done | LC_ALL=C sort)" "$(LC_ALL=C sort "$work/requests.log")"
}

aria2_rpc_start() {
  local rpc_port
  secret=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
  rpc_port=$("$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  rpc="http://127.0.0.1:$rpc_port/jsonrpc"
  aria2c --no-conf --quiet=true --enable-rpc --rpc-listen-port="$rpc_port" --rpc-secret="$secret" \
    --dir="$1" --max-tries=1 --connect-timeout=10 --timeout=30 --allow-overwrite=false \
    --auto-file-renaming=false --no-netrc=true --all-proxy="" &
  aria2_pid=$!
  for _ in $(seq 100); do
    "$python" -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$rpc_port" \
      2>/dev/null && return 0
    sleep 0.1
  done
  echo "FAIL: aria2c's RPC did not start"
  exit 1
}

# Waits until aria2 has finished COUNT downloads (or 60 s).
aria2_rpc_wait() {
  "$python" - "$rpc" "$secret" "$1" <<'PY'
import json, sys, time, urllib.request
rpc, secret, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
def call(method, *params):
    body = json.dumps({"jsonrpc": "2.0", "id": "t", "method": method, "params": ["token:" + secret, *params]})
    request = urllib.request.Request(rpc, body.encode(), {"Content-Type": "application/json"})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    return json.load(opener.open(request, timeout=5))["result"]
for _ in range(600):
    stat = call("aria2.getGlobalStat")
    if int(stat["numActive"]) == 0 and int(stat["numWaiting"]) == 0 and int(stat["numStopped"]) >= count:
        break
    time.sleep(0.1)
PY
}

aria2_rpc_stop() {
  kill "$aria2_pid" 2>/dev/null
  wait "$aria2_pid" 2>/dev/null
}
