#!/usr/bin/env python3
"""The Flashget conversion as a plain Python script would do it, one line at a
time with the base64 module: the peer quenlow-cli is compared with. Same output
as quenlow-cli on well-formed links (markers not nested)."""
import base64
import re
import sys

PREFIX = b"FLASHGET://"
MARKER = b"[FLASHGET]"
SYMBOLS = re.compile(rb"[A-Za-z0-9+/]*")

out = sys.stdout.buffer
for line in sys.stdin.buffer:
    line = line.rstrip(b"\n").rstrip(b"\r")
    at = line.upper().find(PREFIX)
    if at < 0:
        out.write(b"\n")
        continue
    payload = SYMBOLS.match(line, at + len(PREFIX)).group(0)
    payload = payload[: len(payload) - (len(payload) % 4 == 1)]  # a lone last symbol holds no byte
    address = base64.b64decode(payload + b"=" * (-len(payload) % 4))
    out.write(address.replace(MARKER, b"") + b"\n")
