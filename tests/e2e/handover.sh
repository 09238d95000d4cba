#!/usr/bin/env bash
# The hand-over window as the desktop's handler of thunder://, qqdl:// and
# thunderx:// links: the .deb's files unpacked into a private prefix, made
# the default with xdg-mime, started by the real xdg-open, driven by keys
# alone, sending to a real aria2 (random secret) that fetches from a server
# refusing files without their list's Referer.
# Usage: handover.sh BUILD_DIR SCREENSHOT_DIR
set -u
here=$(dirname "$0")
. "$here/../checks.sh"
build=$1
shots=$2
mkdir -p "$shots"
python=/usr/bin/python3
export LANG=zh_CN.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE=
downloader_work
finish() {
  stop_ours KILL "$pattern" 2>/dev/null
  stop_ours KILL "aria2c --conf-path=$work/"  # Quenlow's own, started here
  [ -n "${aria2_pid:-}" ] && aria2_rpc_stop
  summary
  exit
}
title='^Quenlow：下载链接$'
windows() { xdotool search --onlyvisible --name "$title" 2>/dev/null; }
# The program as xdg-open starts it (by name, from PATH) or as the script does.
pattern='^(\S*/)?quenlow-handover( |$)'
processes() { ours "$pattern" | wc -l; }
# windows_up N: how many windows are shown once N are, or after 20 s. A
# question is logged before its dialog maps, so a count taken at the log line
# can miss it.
at_least() { local n; n=$(windows | wc -l); [ "$n" -ge "$1" ] && echo "$n"; }
windows_up() { wait_for at_least "$1" || windows | wc -l; }
# logged TEXT: waits up to 20 s for the window's log to say TEXT.
logged() {
  for _ in $(seq 200); do
    grep -qF -- "$1" "$work/handover.log" && { echo yes; return; }
    sleep 0.1
  done
  echo no
}
# alive PID: the process runs (one that ended and waits to be reaped does not).
alive() { [ -r "/proc/$1/stat" ] && ! sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | grep -q '^Z'; }
press() {  # KEY...: to the window, by the keyboard alone
  local wid
  wid=$(windows | head -n 1)
  xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
  xdotool key --delay 100 "$@"
  sleep 0.5
}

# The site, its lists and the page they are on; then only the links.
. "$here/task_site.sh"
task_site "$work"
# Two files more, for the thunder:// and qqdl:// links clicked on their own.
files+=("/one/t.bin|t1||t.bin" "/one/q.bin|q1||q.bin")
task_site_routes
task_site_serve
mkdir -p "$work/down/got"
aria2_rpc_start "$work/down/got"

# The package, unpacked where nothing else is.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" > "$work/cpack.log" 2>&1 || cat "$work/cpack.log"
dpkg -x "$(ls "$work"/deb/quenlow_*.deb)" "$work/root"
export PATH="$work/root/usr/bin:$PATH"
export XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/root/usr/share"
export XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
xdg_open=/usr/bin/xdg-open  # the real one, not the stand-in first on PATH
for scheme in thunder qqdl thunderx; do
  xdg-mime default quenlow-handover.desktop "x-scheme-handler/$scheme"
  check "made the default for $scheme" quenlow-handover.desktop "$(xdg-mime query default "x-scheme-handler/$scheme")"
done

# aria2's settings as the window keeps them, for the user alone.
settings() {  # SECRET [RPC]
  mkdir -p "$XDG_CONFIG_HOME/quenlow"
  printf '{"rpc": "%s", "dir": "", "secret": "%s"}\n' "${2:-$rpc}" "$1" > "$XDG_CONFIG_HOME/quenlow/aria2.json"
  chmod 600 "$XDG_CONFIG_HOME/quenlow/aria2.json"
}
settings "$secret"
# What a window sent and was not done with shows again in the next one: a
# scene that wants a window of its own rows forgets it first.
forget() { rm -f "$XDG_CONFIG_HOME/quenlow/downloads"; }

# Links as a page hands them to the desktop: the percent-encoded list (an
# href) first, by xdg-open.
album_link=$(grep -o 'thunderx://[^"]*' "$work/page.html" | sed -n 2p)
"$xdg_open" "$album_link" > "$work/handover.log" 2>&1 &
wait_for windows >/dev/null
check "a thunderx:// link opens the window" 1 "$(windows | wc -l)"
# The same list clicked again, a thunder:// and a qqdl:// link through
# xdg-open, the page's other lists and links as a later start's arguments;
# each to the same window.
timeout 20 "$xdg_open" "$album_link"
check "a second start hands over and exits" 0 "$?"
timeout 20 "$xdg_open" "$(printf 'thunder://%s' "$(printf 'AA%sZZ' "$base/one/t.bin" | base64 -w0)")"
timeout 20 "$xdg_open" "qqdl://$(printf '%s' "$base/one/q.bin" | base64 -w0)"
links=()
while IFS= read -r link; do links+=("$link"); done < <(
  "$python" - "$work/page.html" <<'PY'
import html, re, sys
page = open(sys.argv[1], encoding="utf-8").read()
# Every list and link the page holds, as a browser hands a clicked one over.
for found in re.findall(r'(thunderx://\{.*?\}\]\}|thunderx://[A-Za-z0-9+/=]{20,}|Flashget://[A-Za-z0-9+/=]+)', html.unescape(page)):
    print(found)
PY
)
timeout 20 quenlow-handover "${links[@]}"
sleep 1
check "still one window, one program" "1 1" "$(windows | wc -l) $(processes)"
import -window root "$shots/handover-lists.png"

# Enter: the default button sends every address aria2 fetches.
press Return
check "aria2 answers beside the rows" yes "$(logged 'aria2 已接受')"
aria2_rpc_wait "${#files[@]}"
check "every download followed to its end, in the window" yes "$(logged "已完成 ${#files[@]} 个，共 ${#files[@]} 个")"
import -window root "$shots/handover-sent.png"
task_site_landed "$work/down" "sent from the window"
check "the command to another program is not sent" 0 "$(grep -c '/never' "$work/requests.log")"

# A link from a later start joins the window; Enter sends only it.
extra="$base/extra.bin"
timeout 20 "$xdg_open" "$(printf 'thunder://%s' "$(printf 'AA%sZZ' "$extra" | base64 -w0)")"
sleep 1.5  # past the moment in which Enter does not send rows that have just arrived
before=$(wc -l < "$work/requests.log")
press Return
check "the later link is queued" yes "$(logged "$extra: aria2 已接受")"
for _ in $(seq 100); do [ "$(wc -l < "$work/requests.log")" -gt "$before" ] && break; sleep 0.1; done
sleep 1
check "only it is sent again" "$((before + 1)) GET /extra.bin" \
  "$(wc -l < "$work/requests.log") $(tail -n 1 "$work/requests.log" | cut -d' ' -f1-2)"

# Closing the window leaves the user's own aria2 running: Quenlow did not
# start it.
press Escape
for _ in $(seq 50); do [ "$(processes)" -eq 0 ] && break; sleep 0.1; done
check "closed, the window leaves the user's own aria2 running" "0 yes" \
  "$(processes) $(kill -0 "$aria2_pid" 2>/dev/null && echo yes || echo no)"

# Keys only: Tab to the secret, a wrong one typed, Enter sends with it.
stop_ours TERM "$pattern"
sleep 0.5
forget
: > "$work/handover.log"
quenlow-handover "$(printf 'thunder://%s' "$(printf 'AA%sZZ' "$base/never-sent.bin" | base64 -w0)")" \
  >> "$work/handover.log" 2>&1 &
wait_for windows >/dev/null
sleep 0.5
press Tab Tab Tab Tab space Tab ctrl+a  # past copy, save and open (one web address); aria2 settings open; the RPC address
xdotool type --delay 20 "$rpc"
press Tab
xdotool type --delay 20 "wrong-secret"
press Return
check "a wrong secret is said" yes "$(logged '密钥不对：aria2 拒绝了这个密钥。')"
check "and nothing was sent" 0 "$(grep -c '/never-sent.bin' "$work/requests.log")"
cp "$work/handover.log" "$work/handover-before-test.log"
: > "$work/handover.log"
press Tab Tab space  # 测试连接, with the same wrong secret
check "the connection test says so too" yes "$(logged '密钥不对')"
check "the connection test was what spoke" yes "$(logged '正在连接…')"
import -window root "$shots/handover-wrong-secret.png"
check "the secret is never logged" 0 "$(cat "$work/handover-before-test.log" "$work/handover.log" | grep -c "wrong-secret\|$secret")"

# aria2 down: said with the command that starts it; copy still works.
aria2_rpc_stop
aria2_pid=
press shift+Tab shift+Tab ctrl+a BackSpace  # back to the secret: the saved one again
press Return
check "aria2 down is said" yes "$(logged '无法连接：')"
check "with the command that starts it" yes "$(logged '用这个命令启动 aria2：aria2c --enable-rpc')"
import -window root "$shots/handover-aria2-down.png"

# Copy and open work without aria2: the address on the clipboard, and the one
# web address handed to the desktop's opener (the stand-in first on PATH).
press shift+Tab shift+Tab shift+Tab space  # from the secret, back past the RPC address and aria2 settings to 用浏览器打开
for _ in $(seq 50); do [ -s "$QUENLOW_OPEN_LOG" ] && break; sleep 0.1; done
check "用浏览器打开 hands the one web address to the desktop" "$base/never-sent.bin" "$(cat "$QUENLOW_OPEN_LOG")"
press shift+Tab shift+Tab space  # 复制地址
check "复制地址 copies the address" "$base/never-sent.bin" "$(timeout 10 xclip -o -selection clipboard 2>/dev/null)"

# A page's link arriving as the user presses Enter: the rows that have just
# arrived are not sent by it; a moment later, Enter sends.
: > "$work/handover.log"
timeout 20 "$xdg_open" "$(printf 'thunder://%s' "$(printf 'AA%sZZ' "$base/just-arrived.bin" | base64 -w0)")"
press Return
check "an Enter at once is held, and said" yes "$(logged '刚收到新的链接')"
check "and sends nothing" 0 "$(grep -c '正在发送' "$work/handover.log")"
import -window root "$shots/handover-just-arrived.png"
sleep 1
press Return
check "an Enter a moment later sends" yes "$(logged '正在发送到 aria2')"

# 测试连接, its answer, then Esc: the window ends cleanly, the test's thread
# joined (it used to abort).
ended() {  # PID: the status of the window PID once it ended (up to 10 s), or "running"
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || { wait "$1"; echo $?; return; }; sleep 0.1; done
  echo running
}
stop_ours TERM "$pattern"
sleep 0.5
forget
: > "$work/handover.log"
quenlow-handover "$(printf 'thunder://%s' "$(printf 'AA%sZZ' "$base/esc.bin" | base64 -w0)")" \
  >> "$work/handover.log" 2>&1 &
window_pid=$!
wait_for windows >/dev/null
sleep 0.5
press Tab Tab Tab Tab space Tab Tab Tab Tab space  # past copy, save, open; aria2 settings open; past the three fields to 测试连接
check "the connection test answers" yes "$(logged '无法连接：')"
press Escape
check "测试连接 then Esc: the window ends with status 0" 0 "$(ended "$window_pid")"

# hand_ed2k: once the window shows, 交给 ed2k 程序 from its one row's menu,
# and a wait for the program to say what it was handed.
hand_ed2k() {
  wait_for windows >/dev/null
  sleep 0.5
  xdotool mousemove 300 118 click 3
  sleep 0.5
  xdotool key Down Return
  for _ in $(seq 50); do [ -s "$QUENLOW_OPEN_LOG" ] && break; sleep 0.1; done
}

# An ed2k address, which aria2 does not take: with a program for ed2k set
# up on the desktop, the row's menu hands it over, its desktop entry run as
# the desktop would (xdg-open takes "ed2k:" for a file's name), with no shell.
mkdir -p "$XDG_DATA_HOME/applications"
printf '#!/bin/sh\nprintf "%%s" "$1" > "$QUENLOW_OPEN_LOG"\n' > "$work/ed2k-program"
chmod 755 "$work/ed2k-program"
printf '[Desktop Entry]\nType=Application\nName=ed2k\nExec="%s" %%u\nMimeType=x-scheme-handler/ed2k;\n' \
  "$work/ed2k-program" > "$XDG_DATA_HOME/applications/ed2k-program.desktop"
xdg-mime default ed2k-program.desktop x-scheme-handler/ed2k
ed2k='ed2k://|file|movie.mkv|1234|0123456789ABCDEF0123456789ABCDEF|/'
: > "$work/handover.log"
: > "$QUENLOW_OPEN_LOG"
quenlow-handover "$(printf 'thunder://%s' "$(printf 'AA%sZZ' "$ed2k" | base64 -w0)")" >> "$work/handover.log" 2>&1 &
hand_ed2k
check "交给 ed2k 程序 hands the address to the desktop" \
  "$ed2k" "$(cat "$QUENLOW_OPEN_LOG")"
check "and says so" yes "$(logged "已交给 ed2k 程序 ed2k")"
stop_ours KILL "$pattern"

# Started in a folder that holds programs of the desktop's names, with "."
# first in PATH: an ed2k row asks the desktop's xdg-mime, and 交给 ed2k 程序
# runs the entry's program, never those.
mkdir -p "$work/planted"
for program in xdg-mime xdg-open xdg-user-dir; do
  printf '#!/bin/sh
echo %s >> "%s/planted.log"
' "$program" "$work" > "$work/planted/$program"
  chmod 755 "$work/planted/$program"
done
: > "$QUENLOW_OPEN_LOG"
(cd "$work/planted" && PATH=".:$PATH" quenlow-handover "$(printf 'thunder://%s' "$(printf 'AA%sZZ' "$ed2k" | base64 -w0)")" \
  >> "$work/handover.log" 2>&1 &)
hand_ed2k
check "\".\" in PATH: the desktop's programs run, not the current folder's" "$ed2k " \
  "$(cat "$QUENLOW_OPEN_LOG") $(cat "$work/planted.log" 2>/dev/null)"
stop_ours KILL "$pattern"

# A window that is stopped: a later start does not wait for it for ever, and
# says why it ends.
quenlow-handover "$(printf 'thunder://%s' "$(printf 'AA%sZZ' "$base/stopped.bin" | base64 -w0)")" \
  >> "$work/handover.log" 2>&1 &
window_pid=$!
wait_for windows >/dev/null
sleep 0.5
kill -STOP "$window_pid"
started=$(date +%s%N)
timeout 30 quenlow-handover "$(printf 'thunder://%s' "$(printf 'AA%sZZ' "$base/later.bin" | base64 -w0)")" \
  > "$work/later.log" 2>&1
status=$?
took=$(( ($(date +%s%N) - started) / 1000000 ))
check "a stopped window: the later start ends with status 1 within about 6 s" "1 yes" \
  "$status $([ "$took" -lt 7000 ] && echo yes || echo "no ($took ms)")"
check "and says why" 1 "$(grep -c '已打开的窗口在 5 秒内没有接收链接' "$work/later.log")"
kill -CONT "$window_pid"
stop_ours KILL "$pattern"

# No runtime folder of the user's alone: the desktop gives none and another
# user made Qt's own in the temporary folder first. Nothing is listened on
# or handed beside the current folder; the start says why and opens its
# window all the same.
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$work/tmp/runtime-$(id -un)" "$work/cwd"
  chown 65534:65534 "$work/tmp/runtime-$(id -un)"
  (cd "$work/cwd" && env -u XDG_RUNTIME_DIR TMPDIR="$work/tmp" quenlow-handover \
    "$(printf 'thunder://%s' "$(printf 'AA%sZZ' "$base/alone.bin" | base64 -w0)")" > "$work/alone.log" 2>&1 &)
  wait_for windows >/dev/null
  check "no private runtime folder: the window opens all the same" 1 "$(windows | wc -l)"
  check "and says why" 1 "$(grep -c "links are not handed between windows" "$work/alone.log")"
  check "nothing listens in the current folder or the other user's" "" \
    "$(find "$work/cwd" "$work/tmp" -name '*.socket' -o -name '*.lock')"
  stop_ours KILL "$pattern"
fi

# No aria2 running, the settings' address the default one, aria2c on PATH
# and a download folder set for the desktop: Enter starts Quenlow's own
# aria2, which saves there, listening on 127.0.0.1 alone.
if ! "$python" -c 'import socket; socket.create_connection(("127.0.0.1", 6800), 1)' 2>/dev/null; then
  export XDG_STATE_HOME="$work/state"
  # An aria2 at a download manager's address (127.0.0.1:16800), none at the
  # default one: the send asks before using it, and uses it once accepted,
  # without the secret kept for the default address (this one has none: a
  # call that held a secret would be refused).
  if ! "$python" -c 'import socket; socket.create_connection(("127.0.0.1", 16800), 1)' 2>/dev/null; then
    forget
    mkdir -p "$work/manager-down"
    aria2c --no-conf --quiet=true --enable-rpc --rpc-listen-port=16800 \
      --dir="$work/manager-down" --max-tries=1 --all-proxy="" &
    manager_pid=$!
    settings "$secret" "http://localhost:6800/jsonrpc"
    : > "$work/handover.log"
    quenlow-handover "$(printf 'thunder://%s' "$(printf 'AA%sZZ' "$base/one/q.bin" | base64 -w0)")" \
      >> "$work/handover.log" 2>&1 &
    wait_for windows >/dev/null
    sleep 1.2
    press Return
    check "a download manager's aria2 found: the window asks first" yes "$(logged "http://127.0.0.1:16800/jsonrpc 有 aria2 应答")"
    check "nothing sent before the user accepts" "2 0" "$(windows_up 2) $(grep -c 'aria2 已接受' "$work/handover.log")"
    import -window root "$shots/handover-managers-aria2.png"
    xdotool key Return  # its default: use it
    check "accepted, the send goes there" yes "$(logged "aria2 已接受")"
    for _ in $(seq 100); do cmp -s "$work/files/q1" "$work/manager-down/q.bin" && break; sleep 0.1; done
    check "and the file lands" yes "$(cmp -s "$work/files/q1" "$work/manager-down/q.bin" && echo yes || echo no)"
    stop_ours KILL "$pattern"
    kill "$manager_pid" 2>/dev/null
    wait "$manager_pid" 2>/dev/null
  else
    echo "SKIPPED: something listens at 127.0.0.1:16800 already"
  fi
  forget
  mkdir -p "$work/own-down"
  printf 'XDG_DOWNLOAD_DIR="%s"\n' "$work/own-down" > "$XDG_CONFIG_HOME/user-dirs.dirs"
  settings "" "http://localhost:6800/jsonrpc"
  : > "$work/handover.log"
  quenlow-handover "$(printf 'thunder://%s' "$(printf 'AA%sZZ' "$base/one/t.bin" | base64 -w0)")" \
    >> "$work/handover.log" 2>&1 &
  wait_for windows >/dev/null
  sleep 1.2  # past the moment new rows keep Enter
  press Return
  check "no aria2: Enter starts Quenlow's own, and says so" yes "$(logged "已启动 Quenlow 自己的 aria2")"
  check "saving into the desktop's download folder" yes "$(logged "保存到 $work/own-down")"
  check "the download followed to its end" yes "$(logged '已完成 1 个，共 1 个')"
  check "the file lands there byte for byte" yes \
    "$(cmp -s "$work/files/t1" "$work/own-down/t.bin" && echo yes || echo no)"
  import -window root "$shots/handover-own-aria2.png"
  # 打开文件夹: a double-click on the row that is done hands its folder (the
  # one aria2 saved it in) to the desktop's opener.
  : > "$QUENLOW_OPEN_LOG"
  xdotool mousemove 300 118 click --repeat 2 --delay 80 1
  for _ in $(seq 50); do [ -s "$QUENLOW_OPEN_LOG" ] && break; sleep 0.1; done
  check "a double-click on a row done opens its folder" "file://$work/own-down" "$(cat "$QUENLOW_OPEN_LOG")"
  own_pid=$("$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))["pid"])' "$XDG_STATE_HOME/quenlow/aria2.state")
  own_port=$("$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$XDG_STATE_HOME/quenlow/aria2.state")
  check "it listens on the loopback only" "" \
    "$(ss -Hltn "sport = :$own_port" 2>/dev/null | awk '{print $4}' | grep -v '^127\.0\.0\.1:\|^\[::1\]:')"
  # Closed with nothing under way: Quenlow's own aria2 stops with it.
  press Escape
  check "closed: Quenlow's own aria2 saves its session and stops" yes "$(logged '已记下下载进度并停止')"
  for _ in $(seq 200); do alive "$own_pid" || break; sleep 0.1; done  # a graceful stop: it ends what it has open
  check "and is gone" no "$(alive "$own_pid" && echo yes || echo no)"
  stop_ours KILL "$pattern"
  kill -9 "$own_pid" 2>/dev/null

  # A download that lasts (8 MiB sent slowly): seen part-way, kept on when
  # the window closes, found again by a later start, and gone on with from
  # where it stopped after aria2 was killed. A file the site does not have
  # fails with aria2's reason, and 重试 gets it once the site has it.
  head -c $((8 << 20)) /dev/urandom > "$work/files/big"
  rm -f "$work/files/later"
  "$python" - "$work/routes.json" "$work/files" <<'PY'
import json, sys
routes = json.load(open(sys.argv[1], encoding="utf-8"))
routes["/slow/big.bin"] = {"file": sys.argv[2] + "/big", "referer": "", "slow": True}
routes["/later/m.bin"] = {"file": sys.argv[2] + "/later", "referer": ""}
json.dump(routes, open(sys.argv[1], "w", encoding="utf-8"))
PY
  state() { "$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$XDG_STATE_HOME/quenlow/aria2.state" "$1"; }
  part_way() {  # BYTES: waits up to 30 s for the big file to pass BYTES
    for _ in $(seq 300); do
      [ "$(stat -c %s "$work/own-down/big.bin" 2>/dev/null || echo 0)" -ge "$1" ] && { echo yes; return; }
      sleep 0.1
    done
    echo no
  }
  : > "$work/handover.log"
  quenlow-handover "$(printf 'thunder://%s' "$(printf 'AA%sZZ' "$base/slow/big.bin" | base64 -w0)")" \
    "$(printf 'thunder://%s' "$(printf 'AA%sZZ' "$base/later/m.bin" | base64 -w0)")" >> "$work/handover.log" 2>&1 &
  wait_for windows >/dev/null
  sleep 1.2
  press Return
  check "aria2 of its own started again" yes "$(logged "已启动 Quenlow 自己的 aria2")"
  own_pid=$(state pid)
  check "the file comes part-way" yes "$(part_way $((1 << 20)))"
  sleep 1.5  # a look at aria2 or two
  import -window root "$shots/handover-part-way.png"
  check "a file the site lacks fails with aria2's reason" yes "$(logged "/later/m.bin: 出错：")"
  check "in the user's words" yes "$(logged "/later/m.bin: 出错：服务器上没有这个文件")"
  # Closing while it downloads asks; kept downloading, aria2 runs on.
  press Escape
  check "closing while it downloads asks" 2 "$(windows_up 2)"
  import -window root "$shots/handover-closing-asks.png"
  xdotool key Return  # its default: keep downloading
  for _ in $(seq 50); do [ "$(processes)" -eq 0 ] && break; sleep 0.1; done
  check "kept downloading: the window is gone, aria2 runs on" "0 yes" \
    "$(processes) $(kill -0 "$own_pid" 2>/dev/null && echo yes || echo no)"
  # A later start shows them again and finds the same aria2.
  quenlow-handover >> "$work/handover.log" 2>&1 &
  wait_for windows >/dev/null
  check "a later start finds the same aria2" yes "$(logged "正在使用 Quenlow 自己的 aria2")"
  check "the same process" "$own_pid" "$(state pid)"
  # aria2 killed part-way, and the window with it: the next start starts
  # aria2 again, which goes on from where the file stopped.
  check "still part-way" yes "$(part_way $((3 << 20)))"
  sleep 2.5  # past aria2's saving of where it is
  kill -KILL "$own_pid"
  stop_ours KILL "$pattern"
  for _ in $(seq 50); do [ "$(processes)" -eq 0 ] && break; sleep 0.1; done
  : > "$work/requests.log"
  # Its log afresh: the earlier start said the same words.
  : > "$work/handover.log"
  quenlow-handover >> "$work/handover.log" 2>&1 &
  wait_for windows >/dev/null
  check "after a kill, the next start starts aria2 again" yes "$(logged "已启动 Quenlow 自己的 aria2")"
  check "a new process" yes "$([ "$(state pid)" != "$own_pid" ] && echo yes || echo no)"
  own_pid=$(state pid)
  for _ in $(seq 300); do grep -qF "/slow/big.bin: 已完成" "$work/handover.log" && break; sleep 0.1; done
  check "and the download ends" yes "$(logged "/slow/big.bin: 已完成")"
  check "from where it stopped: the site was asked for the rest" yes \
    "$(grep -qE '^GET /slow/big.bin .*range=bytes=[1-9][0-9]*-[0-9]*$' "$work/requests.log" && echo yes || echo no)"
  check "the file lands byte for byte" yes "$(cmp -s "$work/files/big" "$work/own-down/big.bin" && echo yes || echo no)"
  sleep 1.2
  import -window root "$shots/handover-done.png"
  # Closed and started again with one file done and one failed: the one
  # done is not sent again; Enter sends what failed alone.
  press Escape
  for _ in $(seq 50); do [ "$(processes)" -eq 0 ] && break; sleep 0.1; done
  quenlow-handover >> "$work/handover.log" 2>&1 &
  wait_for windows >/dev/null
  sleep 2.5  # a look at aria2 or two
  : > "$work/requests.log"
  # 重试: the site has the file now; Enter sends again what failed.
  head -c 3000 /dev/urandom > "$work/files/later"
  press Return
  for _ in $(seq 200); do grep -qF "/later/m.bin: 已完成" "$work/handover.log" && break; sleep 0.1; done
  check "重试 gets the file the site has now" yes "$(logged "/later/m.bin: 已完成")"
  check "byte for byte" yes "$(cmp -s "$work/files/later" "$work/own-down/m.bin" && echo yes || echo no)"
  check "the file done was not sent again" "" "$(grep '/slow/big.bin' "$work/requests.log")"
  check "all done: nothing is kept for a later start" "" "$(cat "$XDG_CONFIG_HOME/quenlow/downloads" 2>/dev/null)"
  press Escape
  for _ in $(seq 200); do alive "$own_pid" || break; sleep 0.1; done  # a graceful stop: it ends what it has open
  check "closed with nothing under way: aria2 stops" no "$(alive "$own_pid" && echo yes || echo no)"
  stop_ours KILL "$pattern"
  kill -9 "$own_pid" 2>/dev/null
else
  echo "SKIPPED: something listens at 127.0.0.1:6800, where the window would use the user's aria2"
fi
finish
