#!/usr/bin/env bash
# Drives the 64-bit quenlow.exe under Wine as a user would, on the X server
# and with the stand-in opener that run-with-display.sh provides: xdotool
# types and clicks, xclip and probe.exe read back what the program did.
# Usage: run.sh QUENLOW_EXE PROBE_EXE SCREENSHOT_DIR
set -u
# Debian's Wine 8 starts without a preloader, and the kernel puts a process's
# heap (brk) anywhere up to 1 GiB above the loader at 0x7d000000. About one
# Wine start in 5,000 finds its heap over 0x7ffe0000, where Wine must map
# Windows' shared user data: Wine then exits with status 1 before the program
# runs, saying why only at its err level. Without address randomization the
# heap starts just above the loader, far below that page. (0x40000 is
# ADDR_NO_RANDOMIZE, inherited by every process the suite starts.) A container
# may forbid it; the suite then runs with those odds.
if (( (0x$(cat /proc/$$/personality) & 0x40000) == 0 )); then
  if setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null; then
    exec setarch "$(uname -m)" --addr-no-randomize "$0" "$@"
  fi
  echo "note: Wine runs with address randomization here (setarch was refused)"
fi
. "$(dirname "$0")/../checks.sh"
exe=$1
probe_exe=$2
shots=$3
mkdir -p "$shots"
wine=/usr/lib/wine/wine64
export WINELOADER=$wine WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installers
work=$(mktemp -d)
export WINEPREFIX=$work/prefix
finish() {
  "$(dirname "$wine")/wineserver" -k 2>/dev/null
  rm -rf "$work"
  summary
  exit
}
probe() { "$wine" "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
control() { probe layout | grep '^control' | sed -n "${1}p"; }
click() {  # X Y within the window's client area
  xdotool mousemove --sync $((wx + $1)) $((wy + $2)) click 1
  sleep 0.5
}
convert_link() {  # types LINK into the input box and presses the convert button
  click 300 37
  xdotool type --delay 8 "$1"
  click 112 172
}

echo "preparing a Wine prefix (code page 936)"
"$wine" wineboot -i >/dev/null 2>&1
# The dialog fonts drawn with a font that has Chinese glyphs, as on a Chinese
# Windows.
for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "SimSun"; do
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
done

"$wine" "$exe" >/dev/null 2>&1 &
wid=""
for _ in $(seq 150); do
  wid=$(xdotool search --onlyvisible --name '^Tavrin$' 2>/dev/null | head -n 1)
  [ -n "$wid" ] && break
  sleep 0.2
done
[ -n "$wid" ] || { echo "FAIL: no window titled Tavrin"; fails=$((fails + 1)); finish; }
eval "$(xdotool getwindowgeometry --shell "$wid")"
wx=$X wy=$Y
sleep 1

# The window as built: tab order is the order of the rows; the task bar button
# belongs to a hidden application window titled Quenlow, which owns the form.
check "layout" "form class=TForm1 client=688x231 owner=Quenlow owner-class=TApplication owner-owner=none
control class=Button text=[转换] at=8,127 size=209x90 tabstop=1 readonly=0 default=0 focus=1
control class=Edit text=[输入] at=7,16 size=673x46 tabstop=1 readonly=0 default=0 focus=0
control class=Edit text=[输出] at=8,65 size=673x43 tabstop=1 readonly=1 default=0 focus=0
control class=Button text=[到粘贴板   ] at=234,127 size=209x89 tabstop=1 readonly=0 default=0 focus=0
control class=Button text=[直接打开   ] at=463,127 size=209x90 tabstop=1 readonly=0 default=0 focus=0" \
  "$(probe layout)"
import -window root "$shots/start.png"

# Rejected: the message from its code page 936 bytes, no icon, one OK.
click 112 172
sleep 1
import -window root "$shots/rejection.png"
check "rejection box" "box text=[链接不合法，应该为“Flashget://”形式] icons=0 buttons=1" "$(probe box)"
sleep 0.5
check "rejection keeps the output box" "control class=Edit text=[输出]" "$(control 3 | grep -o '^control class=Edit text=\[[^]]*\]')"

# Copy and open before any conversion: an empty clipboard, nothing reported.
click 338 171
check "clipboard before converting" "clipboard " "$(probe clipboard)"
click 567 172
sleep 1
check "no box after opening nothing" "" "$(xdotool search --onlyvisible --name '^Quenlow$' 2>/dev/null | while read -r w; do xwininfo -id "$w" | grep -q 'Width: 1$' || echo "$w"; done)"

address="http://example.com/$(printf 'x%.0s' $(seq 51))"
convert_link 'Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9leGFtcGxlLmNvbS94eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHhbRkxBU0hHRVRd&1'
check "shortened output" "text=[http://example  .....  xxxxxxxxxxxxxxxxxxxxxxxxx]" \
  "$(control 3 | grep -o 'text=\[[^]]*\]')"
click 338 171
check "clipboard holds the whole address" "$address" "$(xclip -o -selection clipboard 2>/dev/null)"
: > "$QUENLOW_OPEN_LOG"
click 567 172
# The first request starts winebrowser in a new prefix, which can take a while.
for _ in $(seq 300); do [ -s "$QUENLOW_OPEN_LOG" ] && break; sleep 0.1; done
check "open request reaches the desktop" "$address" "$(head -n 1 "$QUENLOW_OPEN_LOG")"
import -window root "$shots/converted.png"

# Addresses that are no network address reach no opener: a box says so.
for refused in 'file:///etc/passwd' '\\host\share\x.exe'; do
  : > "$QUENLOW_OPEN_LOG"
  convert_link "$(text_link "$refused")"
  click 567 172
  [ "$refused" == 'file:///etc/passwd' ] && import -window root "$shots/not-opened.png"
  check "box instead of opening $refused" "box text=[此地址不是网络地址，未打开
$refused] icons=1 buttons=1" "$(probe box)"
  sleep 1
  check "nothing opened for $refused" "" "$(cat "$QUENLOW_OPEN_LOG")"
done

# GBK bytes in the address are shown as Chinese and copied byte for byte.
convert_link 'Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9hL8G0vdNbRkxBU0hHRVRd'
check "GBK address shown" "text=[http://a/链接]" "$(control 3 | grep -o 'text=\[[^]]*\]')"
click 338 171
check "GBK address copied as CF_TEXT" "clipboard 687474703a2f2f612fc1b4bdd3" "$(probe clipboard)"

# Keys: Enter in the input box runs nothing; Enter on the convert button converts.
click 300 37
xdotool type --delay 8 'Flashget://YWJj'
xdotool key Return
sleep 0.5
check "Enter in the input box" "text=[http://a/链接]" "$(control 3 | grep -o 'text=\[[^]]*\]')"
xdotool key shift+Tab Return
sleep 0.5
check "Enter on the convert button" "text=[abc]" "$(control 3 | grep -o 'text=\[[^]]*\]')"

# The clipboard held by another program: the error display, and the program goes on.
"$wine" "$probe_exe" hold-clipboard 6 > "$work/holder" 2>/dev/null &
holder=$!
for _ in $(seq 100); do grep -q holding "$work/holder" 2>/dev/null && break; sleep 0.1; done
click 338 171
sleep 1
import -window root "$shots/clipboard-error.png"
check "clipboard error box" "box text=[Cannot open clipboard] icons=1 buttons=1" "$(probe box)"
wait "$holder"
click 338 171
check "copy works again" "abc" "$(xclip -o -selection clipboard 2>/dev/null)"

# A long link pasted in full: past the default limit of an edit box.
long_address=$(head -c 45000 /dev/zero | tr '\0' 'y')
text_link "$long_address" | xclip -selection clipboard
sleep 0.5
click 300 37
xdotool key ctrl+v
sleep 1
click 112 172
click 338 171
check "long pasted link" "45000" "$(xclip -o -selection clipboard 2>/dev/null | wc -c)"

# A 20 MiB link pasted as a slip of the clipboard: converted and copied whole
# (the bound only catches a hang), and the window answers afterwards.
head -c $((15 * 1024 * 1024)) /dev/urandom | base64 -w0 > "$work/address"
address_link "$work/address" > "$work/link"
xclip -selection clipboard < "$work/link" &
sleep 1
click 300 37
xdotool key ctrl+v
for _ in $(seq 300); do probe layout | grep -q 'text=\[Flashget://W0ZMQVNIR0VU' && break; sleep 0.2; done
click 112 172
click 338 171
check "20 MiB link pasted, converted and copied byte for byte" yes "$(clipboard_holds "$work/address" 30 1)"
import -window root "$shots/huge-paste.png"
convert_link 'Flashget://YWJj'
check "the window answers after it" "text=[abc]" "$(control 3 | grep -o 'text=\[[^]]*\]')"
rm -f "$work/address" "$work/link"

# A text of a megabyte sent into the input box by another program: Wine
# loses that message (GetMessage fails), which must not close the window.
{ printf 'Flashget://'; head -c $((1024 * 1024)) /dev/zero | tr '\0' 'A'; } > "$work/text"
probe set-input "Z:${work//\//\\}\\text" >/dev/null
convert_link 'Flashget://YWJj'
check "a megabyte sent by another program keeps the window" "text=[abc]" "$(control 3 | grep -o 'text=\[[^]]*\]')"
rm -f "$work/text"

# The command-line converter, on the same prefix.
cli_exe="$(cd "$(dirname "$probe_exe")" && pwd)/quenlow-cli.exe"
# run_cli ARGS...: quenlow-cli.exe; its status and standard error, with
# Wine's own errors (a Wine that cannot start a program says why only there),
# are kept for check_cli to show.
run_cli() {
  WINEDEBUG=fixme-all "$wine" "$cli_exe" "$@" 2>"$work/cli.err"
  echo "$?" > "$work/cli.status"
}
# cli ARGS...: run_cli's output without CRs.
cli() { run_cli "$@" | tr -d '\r'; }
# check_cli NAME EXPECTED OUTPUT: check, and on a failure what the program said.
check_cli() {
  check "$1" "$2" "$3"
  if [ "$2" != "$3" ]; then
    echo "  status $(cat "$work/cli.status" 2>/dev/null), standard error:"
    sed 's/^/    /' "$work/cli.err" 2>/dev/null
  fi
}
check_cli "quenlow-cli.exe" "abc" "$(cli 'Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1')"

# A link past what quenlow-cli.exe holds in memory, from a file (read twice)
# and from a pipe (held in a temporary file): the address byte for byte.
head -c $((20 * 1024 * 1024)) /dev/urandom | tr -d '\n' > "$work/address"
{ address_link "$work/address"; printf '&1\n'; } > "$work/link"
run_cli < "$work/link" > "$work/out"
check_cli "quenlow-cli.exe: a 27 MiB link from a file" same "$(head -c -1 "$work/out" | cmp -s - "$work/address" && echo same || echo differs)"
cat "$work/link" | run_cli > "$work/out"
check_cli "quenlow-cli.exe: a 27 MiB link from a pipe" same "$(head -c -1 "$work/out" | cmp -s - "$work/address" && echo same || echo differs)"
rm -f "$work/address" "$work/link" "$work/out"

# The other schemes and forms on Windows: a GBK address as UTF-8 text (Wine has
# no code page 54936; GBK's 936 stands in), JSON, a link written from a
# Chinese argument, and a saved page scanned by its name.
gbk_thunder="thunder://$(printf 'AAhttp://dl.example.cn/\xd6\xd0\xce\xc4.rarZZ' | base64 -w0)"
check_cli "quenlow-cli.exe --utf8 of a GBK address" "http://dl.example.cn/中文.rar" "$(cli --utf8 "$gbk_thunder")"
check_cli "quenlow-cli.exe --json" '"address":"http://dl.example.cn/中文.rar"' \
  "$(cli --json "$gbk_thunder" | grep -o '"address":"[^"]*"')"
check_cli "quenlow-cli.exe --encode --gbk" "$gbk_thunder" "$(cli --encode=thunder --gbk 'http://dl.example.cn/中文.rar')"
# A Chinese user (Wine takes the interface language from LANG) is answered
# in Chinese, from the texts inside the program; standard error is UTF-8 when
# it is not a console.
cli --bogus >/dev/null
check_cli "quenlow-cli.exe: a usage error in Chinese" "2 quenlow-cli: 未知选项“--bogus”|请运行“quenlow-cli --help”查看用法。" \
  "$(cat "$work/cli.status") $(tr -d '\r' < "$work/cli.err" | paste -sd'|')"
check_cli "quenlow-cli.exe --help in Chinese" "用法：quenlow-cli [选项]... [链接]..." "$(cli --help | head -n 1)"
check "quenlow-cli.exe in English for an English user" "quenlow-cli: unknown option '--bogus'" \
  "$(LANG=C.UTF-8 LC_ALL=C.UTF-8 "$wine" "$cli_exe" --bogus 2>&1 | tr -d '\r' | head -n 1)"
page=$(dirname "$0")/../e2e/fixtures/download-page
cp "$page.html" "$work/下载页.html"
check_cli "quenlow-cli.exe --scan --utf8 of a saved page" "$(cat "$page.expected")" \
  "$(cd "$work" && cli --scan --utf8 下载页.html)"

# At 144 dpi (larger text in the system's settings) the window scales by 1.5.
"$(dirname "$wine")/wineserver" -k 2>/dev/null
"$(dirname "$wine")/wineserver" -w 2>/dev/null
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
"$wine" "$exe" >/dev/null 2>&1 &
scaled=$(probe layout)
check "scaled layout" "form class=TForm1 client=1032x347
control class=Button text=[转换] at=12,191 size=314x135
control class=Edit text=[输入] at=11,24 size=1010xH
control class=Edit text=[输出] at=12,98 size=1010x65
control class=Button text=[到粘贴板   ] at=351,191 size=314x134
control class=Button text=[直接打开   ] at=695,191 size=314x135" \
  "$(sed -E 's/ (owner|tabstop)=.*//; 3s/(size=1010x)[0-9]+/\1H/' <<<"$scaled")"  # H: the font's
import -window root "$shots/scaled.png"

# The handler of flashget: links, registered for the current user alone.
"$(dirname "$wine")/wineserver" -k 2>/dev/null
"$(dirname "$wine")/wineserver" -w 2>/dev/null
regvalue() {  # KEY: the default value of KEY, or "none"
  local out
  out=$("$wine" reg query "$1" /ve 2>/dev/null | tr -d '\r' | LC_ALL=C sed -n 's/.*REG_SZ *//p')
  echo "${out:-none}"
}
classes='HKCU\Software\Classes\flashget'
run_option() {  # OPTION: quenlow.exe OPTION; its box in $box, its exit status in $status
  "$wine" "$exe" "$1" >/dev/null 2>&1 &
  local pid=$!
  box=$(probe box)
  wait "$pid"
  status=$?
}
winexe=$("$wine" winepath -w "$exe" 2>/dev/null | tr -d '\r')
command="\"$winexe\" \"%1\""
run_option /register
check "register box" "box text=[已将 Quenlow 设为当前用户的 flashget: 链接处理程序。] icons=0 buttons=1" "$box"
check "register status" 0 "$status"
check "registered command" "$command" "$(regvalue "$classes\\shell\\open\\command")"
check "registered protocol" "URL:Flashget Protocol" "$(regvalue "$classes")"
check "registered icon" "$winexe,0" "$(regvalue "$classes\\DefaultIcon")"
check "nothing machine-wide" none "$(regvalue 'HKLM\Software\Classes\flashget')"
# Windows merges the user's classes into HKEY_CLASSES_ROOT for the shell; Wine
# does not, so its shell is shown the same key where it looks.
"$wine" reg copy "$classes" 'HKLM\Software\Classes\flashget' /s /f >/dev/null 2>&1
link() { text_link "$1" 'flashget://'; printf '&1'; }
check "shell opens a link" opened "$(probe open "$(link 'http://example.com/first')")"
for _ in $(seq 100); do
  [ -n "$(xdotool search --onlyvisible --name '^Tavrin$' 2>/dev/null)" ] && break
  sleep 0.2
done
sleep 1
check "started with the link converted" "text=[http://example.com/first]" "$(control 3 | grep -o 'text=\[[^]]*\]')"
import -window root "$shots/handler-first.png"
check "shell opens a second link" opened "$(probe open "$(link 'http://example.com/second')")"
sleep 2
check "the same window converts it" "text=[http://example.com/second] windows=1" \
  "$(control 3 | grep -o 'text=\[[^]]*\]') windows=$(xdotool search --onlyvisible --name '^Tavrin$' 2>/dev/null | wc -l)"
check "an oversized handed link is refused" refused "$(probe hand 1048577)"
check "the window goes on" "text=[http://example.com/second]" "$(control 3 | grep -o 'text=\[[^]]*\]')"

# Another program's registration is left alone; our own is removed whole.
"$wine" reg add "$classes\\shell\\open\\command" /ve /d '"C:\other.exe" "%1"' /f >/dev/null 2>&1
run_option /unregister
check "unregister refuses another's" "box text=[flashget: 链接由其他程序处理，未作更改。] icons=0 buttons=1" "$box"
check "refusal status" 1 "$status"
check "another's kept" '"C:\other.exe" "%1"' "$(regvalue "$classes\\shell\\open\\command")"
run_option /register
run_option /unregister
check "unregister box" "box text=[已取消 Quenlow 对 flashget: 链接的处理。] icons=0 buttons=1" "$box"
check "unregister status" 0 "$status"
check "no key left" none "$("$wine" reg query "$classes" >/dev/null 2>&1 && echo kept || echo none)"

# Options other than these two are usage errors.
run_option --help
check "usage box" yes "$(grep -q '/register' <<<"$box" && echo yes || echo no)"
check "usage status" 2 "$status"

finish
