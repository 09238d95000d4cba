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

# summary: prints the count; fails when any check failed or none ran.
summary() {
  echo "$passes passed, $fails failed"
  [ "$fails" -eq 0 ] && [ "$passes" -gt 0 ]
}
