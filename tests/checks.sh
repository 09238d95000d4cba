# Sourced by the end-to-end scripts: named checks and the closing count.
passes=0
fails=0

# check NAME EXPECTED ACTUAL
check() {
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
    passes=$((passes + 1))
  else
    echo "FAIL: $1"
    echo "  expected [${2:0:400}]"  # long values cut short
    echo "  got      [${3:0:400}]"
    fails=$((fails + 1))
  fi
}

# wait_for COMMAND...: runs COMMAND until its output is not empty (and prints
# it), up to 20 s; fails after that.
wait_for() {
  local out
  for _ in $(seq 200); do
    out=$("$@")
    [ -n "$out" ] && { echo "$out"; return 0; }
    sleep 0.1
  done
  return 1
}

# downloader_work: what a script that runs a downloader against a local
# server sets up: aria2c present, a temporary folder in $work (kept with
# KEEP=1), and the server whose process id the script puts in $server
# stopped at exit.
downloader_work() {
  command -v aria2c >/dev/null || { echo "FAIL: aria2c is missing (apt-get install aria2)"; exit 1; }
  work=$(mktemp -d)
  # Every process this run starts inherits the mark; ours and stop_ours act
  # on marked processes alone, never on the user's own windows or aria2.
  export QUENLOW_TEST_RUN=$work
  server=
  trap 'downloader_cleanup' EXIT
}
downloader_cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}

# ours PATTERN: the ids of the processes whose command line matches PATTERN
# and that this run started (they carry its mark in their environment).
ours() {
  local pid
  for pid in $(pgrep -f "$1"); do
    tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "QUENLOW_TEST_RUN=$QUENLOW_TEST_RUN" && echo "$pid"
  done
}
# stop_ours SIGNAL PATTERN: sends SIGNAL (TERM, KILL) to ours PATTERN.
stop_ours() {
  local pids
  pids=$(ours "$2")
  [ -n "$pids" ] && kill "-$1" $pids 2>/dev/null
  return 0
}

# address_link FILE: "Flashget://" and the Base64 of FILE's bytes between markers.
address_link() {
  printf 'Flashget://'
  { printf '[FLASHGET]'; cat "$1"; printf '[FLASHGET]'; } | base64 -w0
}

# text_link TEXT [PREFIX]: the same for an address given as text, after PREFIX
# ("Flashget://" unless given).
text_link() {
  printf '%s' "${2:-Flashget://}"
  printf '[FLASHGET]%s[FLASHGET]' "$1" | base64 -w0
}

# clipboard_holds FILE TRIES PAUSE: "yes" once the clipboard holds FILE's
# bytes, asked up to TRIES times PAUSE seconds apart; "no" after that. Each
# read is bounded, so a stuck selection owner cannot hang the test.
clipboard_holds() {
  local copied
  copied=$(mktemp)
  for _ in $(seq "$2"); do
    timeout 20 xclip -o -selection clipboard 2>/dev/null > "$copied"
    cmp -s "$copied" "$1" && { rm -f "$copied"; echo yes; return; }
    sleep "$3"
  done
  rm -f "$copied"
  echo no
}

# summary: prints the count; fails when any check failed or none ran.
summary() {
  echo "$passes passed, $fails failed"
  [ "$fails" -eq 0 ] && [ "$passes" -gt 0 ]
}
