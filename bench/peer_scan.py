#!/usr/bin/env python3
"""Finding the links in a text as a plain Python script would: one regular
expression over the whole text and the base64 module. The peer `quenlow-cli
--scan` is compared with; the same addresses on text whose links are well
formed (no escapes, no nesting)."""
import base64
import re
import sys

LINK = re.compile(rb"(flashget|thunder|qqdl)://([A-Za-z0-9+/]*)", re.IGNORECASE)

out = sys.stdout.buffer
for match in LINK.finditer(sys.stdin.buffer.read()):
    scheme, payload = match.group(1).lower(), match.group(2)
    payload = payload[: len(payload) - (len(payload) % 4 == 1)]  # a lone last symbol holds no byte
    text = base64.b64decode(payload + b"=" * (-len(payload) % 4))
    if scheme == b"flashget":
        text = text.replace(b"[FLASHGET]", b"")
    elif scheme == b"thunder":
        text = text[2:] if text.startswith(b"AA") else text
        text = text[:-2] if text.endswith(b"ZZ") else text
    out.write(text + b"\n")
