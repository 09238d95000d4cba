#!/usr/bin/env bash
# A saved forum page scanned and piped into a real downloader, as users do:
#   quenlow-cli --scan --utf8 --percent -u page.html | aria2c -i -
# The files are served from 127.0.0.1. Each must arrive byte for byte, each
# asked for once, and nothing else asked for: the page's cut-short visible
# texts and its repeated links must reach aria2c neither as addresses nor
# as second downloads.
# Usage: downloader.sh QUENLOW-CLI
set -u
here=$(dirname "$0")
. "$here/../checks.sh"
cli=$1
python=/usr/bin/python3
export LC_ALL=C.UTF-8 LANGUAGE=  # English warnings, counted below
downloader_work
mkdir -p "$work/served/files" "$work/got"

# Files of every kind of name a link carries: plain, a space, Chinese (its
# link holds GBK bytes, as Chinese sites write them), a query string.
names=("setup-1.2.exe" "files/read me.txt" "files/中文 说明.rar" "archive.7z")
for i in "${!names[@]}"; do
  head -c $((1000 + i * 70000)) /dev/urandom > "$work/served/${names[$i]}"
done

# A server that logs each path it is asked for and says its port.
cat > "$work/serve.py" <<'PY'
import http.server, socketserver, sys, functools

class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        with open(sys.argv[2], "a", encoding="utf-8") as log:
            log.write(self.command + " " + self.path + "\n")

handler = functools.partial(Handler, directory=sys.argv[1])
with socketserver.TCPServer(("127.0.0.1", 0), handler) as httpd:
    print(httpd.server_address[1], flush=True)
    httpd.serve_forever()
PY
coproc SERVE { exec "$python" "$work/serve.py" "$work/served" "$work/requests.log"; }
server=$SERVE_PID
read -r -t 20 port <&"${SERVE[0]}" || { echo "FAIL: the local HTTP server did not start"; exit 1; }
base="http://127.0.0.1:$port"

b64() { base64 -w0; }
flashget() { printf 'Flashget://%s&18' "$(printf '[FLASHGET]%s[FLASHGET]' "$1" | b64)"; }
thunder() { printf 'thunder://%s' "$(printf 'AA%sZZ' "$1" | b64)"; }
qqdl() { printf 'qqdl://%s' "$(printf '%s' "$1" | b64)"; }
gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK; }

links=(
  "$(flashget "$base/setup-1.2.exe")"
  "$(thunder "$base/files/read me.txt")"
  "$(printf 'thunder://%s' "$({ printf 'AA'; gbk "$base/files/中文 说明.rar"; printf 'ZZ'; } | b64)")"
  "$(qqdl "$base/archive.7z?from=forum")"
)
# As forums print them: the whole link in href, and as visible text cut to
# its first 20 or 40 characters and "…"; a short QQDL link shown whole; the
# Thunder link again in a redirect, percent-encoded; the first link once
# more further down the page. (A QQDL text has no frame: cut after its
# host, as "http://12", it cannot be told from an address.)
{
  echo '<html><head><meta charset="utf-8"><title>下载</title></head><body>'
  for i in "${!links[@]}"; do
    link=${links[$i]}
    shown="${link:0:$((i % 2 == 0 ? 20 : 40))}…"
    [ "$i" -eq 3 ] && shown=$link
    printf '<p>楼主分享 %d：<a href="%s" target="_blank">%s</a></p>\n' "$i" "$link" "$shown"
  done
  printf '<p>备用 <a href="https://example.com/go?url=%s">镜像</a></p>\n' \
    "$(printf '%s' "${links[1]}" | sed 's/:/%3A/; s|/|%2F|g; s/=/%3D/g')"
  printf '<p>再贴一次 %s &amp; 谢谢</p>\n</body></html>\n' "${links[0]}"
} > "$work/page.html"

"$cli" --scan --utf8 --percent -u "$work/page.html" 2> "$work/warnings" > "$work/addresses"
check "the scan's status" 0 "$?"
check "one address for each file, in page order" \
  "$base/setup-1.2.exe
$base/files/read%20me.txt
$base/files/%E4%B8%AD%E6%96%87%20%E8%AF%B4%E6%98%8E.rar
$base/archive.7z?from=forum" "$(cat "$work/addresses")"
check "each cut-short visible text reported" 3 "$(grep -c ', cut short$' "$work/warnings")"

(cd "$work/got" && timeout 120 aria2c --no-conf --quiet=true --input-file=- --max-tries=1 \
  --connect-timeout=10 --timeout=30 --allow-overwrite=false --auto-file-renaming=false \
  --no-netrc=true --all-proxy="" --dir="$work/got" < "$work/addresses")
check "aria2c's status" 0 "$?"

got=0
for name in "${names[@]}"; do
  file=$(basename "$name")
  cmp -s "$work/served/$name" "$work/got/$file" && got=$((got + 1)) || echo "  not the same bytes: $file"
done
check "every file byte for byte" "${#names[@]}" "$got"
check "nothing else downloaded" "${#names[@]}" "$(find "$work/got" -type f | wc -l)"
check "each file asked for once, nothing else asked for" \
  "GET /archive.7z?from=forum
GET /files/%E4%B8%AD%E6%96%87%20%E8%AF%B4%E6%98%8E.rar
GET /files/read%20me.txt
GET /setup-1.2.exe" "$(LC_ALL=C sort "$work/requests.log")"

summary
