#!/usr/bin/env bash
# Task lists piped into a real aria2c, as users feed it:
#   quenlow-cli --scan --aria2 page.html | aria2c -i - -d FOLDER
# A saved page holds lists in each form they come in, a plain GBK Flashget
# link, a hostile list and a program's command. The files are served from
# 127.0.0.1; some are refused without the list's Referer. Every file must
# arrive byte for byte under its folder and name (the GBK one under its
# readable name), and nothing may land outside the download folder.
# Then a list of 100,000 tasks on one line, within quenlow-cli's memory bound.
# Usage: task_lists.sh QUENLOW-CLI
set -u
here=$(dirname "$0")
. "$here/../checks.sh"
cli=$1
python=/usr/bin/python3
export LC_ALL=C.UTF-8 LANGUAGE=
downloader_work
mkdir -p "$work/files" "$work/down/got"

# A server of files by the raw path asked for (GBK bytes included), each
# with the Referer it insists on, if any; it logs what it is asked.
cat > "$work/serve.py" <<'PY'
import http.server, json, sys

routes = json.load(open(sys.argv[1], encoding="utf-8"))

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        route = routes.get(self.path)
        referer = self.headers.get("Referer")
        with open(sys.argv[2], "a", encoding="utf-8") as log:
            log.write("GET %s referer=%s\n" % (self.path, referer))
        if route is None:
            return self.send_error(404)
        if route["referer"] and referer != route["referer"]:
            return self.send_error(403)
        body = open(route["file"], "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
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
declare -a files=(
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

"$cli" --scan --aria2 "$work/page.html" > "$work/input.txt" 2> "$work/warnings"
check "the scan's status (a command is no task list)" 1 "$?"
check "aria2's input: a GBK name in UTF-8" "  out=第一集.rmvb" "$(grep -F -A1 '%AF.rmvb' "$work/input.txt" | sed -n 2p)"
check "the command to another program is reported, not followed" 1 \
  "$(grep -c 'asks a program to act ("opt"), not to download' "$work/warnings")"
check "nothing of the command is written" 0 "$(grep -c /never "$work/input.txt")"
check "the hostile list's referer is not sent" 0 "$(grep -c 'referer=file' "$work/input.txt")"

coproc SERVE { exec "$python" "$work/serve.py" "$work/routes.json" "$work/requests.log" "$port"; }
server=$SERVE_PID
read -r -t 20 _ <&"${SERVE[0]}" || { echo "FAIL: the local HTTP server did not start"; exit 1; }

(cd "$work/down/got" && timeout 120 aria2c --no-conf --quiet=true --input-file=- --max-tries=1 \
  --connect-timeout=10 --timeout=30 --allow-overwrite=false --auto-file-renaming=false \
  --no-netrc=true --all-proxy="" --dir="$work/down/got" < "$work/input.txt")
check "aria2c's status" 0 "$?"

got=0
for entry in "${files[@]}"; do
  IFS='|' read -r _ local _ landed <<< "$entry"
  cmp -s "$work/files/$local" "$work/down/got/$landed" && got=$((got + 1)) || echo "  not there, or not the same bytes: $landed"
done
check "every file byte for byte, under its folder and name" "${#files[@]}" "$got"
check "nothing else in the download folder" "${#files[@]}" "$(find "$work/down/got" -type f | wc -l)"
check "nothing outside it" "" "$(find "$work/down" -mindepth 1 -not -path "$work/down/got*")"
check "each file asked for once, with its referer where the list gives one" \
  "$(for entry in "${files[@]}"; do
      IFS='|' read -r path _ referer _ <<< "$entry"
      echo "GET $path referer=$([ -n "$referer" ] && echo "$referer" || echo None)"
    done | LC_ALL=C sort)" "$(LC_ALL=C sort "$work/requests.log")"

# A list as exporters write it: 100,000 tasks on one line, half of them
# Thunder links, with the fields such lists carry besides (tens of MB).
# Tasks are written as they are read, in bounded memory.
"$python" - "$work/big.txt" <<'PY'
import base64, sys
with open(sys.argv[1], "w") as out:
    out.write('thunderx://{"taskGroupName":"big","tasks":[')
    for i in range(100000):
        url = "http://dl.example.com/photos/2026/album-%06d/original/default.jpeg?token=%040x" % (i, i * 7919)
        if i % 2:
            url = "thunder://" + base64.b64encode(("AA" + url + "ZZ").encode()).decode()
        out.write('%s{"url":"%s","name":"IMG_%06d.jpg","size":%d,"gcid":"%040X","cid":"%040X","thumb":"%s"}'
                  % ("," if i else "", url, i, 1000 + i, i * 31, i * 37, url))
    out.write("]}\n")
PY
/usr/bin/time -f %M -o "$work/peak" "$cli" --scan --aria2 "$work/big.txt" > "$work/big-input.txt"
check "a list of 100,000 tasks: its status" 0 "$?"
check "every task written" 100000 "$(grep -c '^  out=big/IMG_' "$work/big-input.txt")"
check "the last task last" "  out=big/IMG_099999.jpg" "$(tail -n 1 "$work/big-input.txt")"
peak=$(cat "$work/peak")
echo "  peak memory: $((peak / 1024)) MiB for $(($(stat -c %s "$work/big.txt") / 1048576)) MiB of list"
if [ -z "${QUENLOW_SANITIZED:-}" ]; then
  check "peak memory within 64 MiB" yes "$([ "$peak" -le 65536 ] && echo yes || echo "no: $peak KiB")"
fi

summary
