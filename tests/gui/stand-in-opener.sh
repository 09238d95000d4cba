# Sourced by the window's runners: stand_in_opener DIR puts a stand-in for
# the desktop's opener (xdg-open) first on PATH, which logs each address it
# is asked to open to $QUENLOW_OPEN_LOG (DIR/opened) instead of opening it.
stand_in_opener() {
  mkdir -p "$1/bin"
  cat > "$1/bin/xdg-open" <<'STANDIN'
#!/bin/sh
printf '%s\n' "$1" >> "$QUENLOW_OPEN_LOG"
STANDIN
  chmod +x "$1/bin/xdg-open"
  export QUENLOW_OPEN_LOG="$1/opened"
  : > "$QUENLOW_OPEN_LOG"
  export PATH="$1/bin:$PATH"
}
