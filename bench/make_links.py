#!/usr/bin/env python3
"""Writes N realistic Flashget links, one per line: download addresses of
typical shapes (some with GBK names), between the markers, Base64, often with
an '&' suffix. Deterministic. Usage: make_links.py N > links.txt"""
import base64
import random
import sys

rng = random.Random(8)
hosts = [b"dl.example.com", b"down.example.net", b"files.example.org:8080", b"203.0.113.7"]
names = ["setup", "movie", "\u8bfe\u4ef6", "\u97f3\u4e50\u5408\u96c6", "driver", "report", "\u5b89\u88c5\u5305"]
exts = [b".zip", b".rar", b".exe", b".mp4", b".iso", b".7z"]
alnum = b"abcdefghijklmnopqrstuvwxyz0123456789"
out = sys.stdout.buffer
for i in range(int(sys.argv[1])):
    path = b"/".join(bytes(rng.choice(alnum) for _ in range(rng.randint(3, 12))) for _ in range(rng.randint(1, 4)))
    name = names[rng.randrange(len(names))].encode("gbk") + b"_" + str(rng.randint(1, 99999)).encode()
    address = b"http://" + rng.choice(hosts) + b"/" + path + b"/" + name + rng.choice(exts)
    payload = base64.b64encode(b"[FLASHGET]" + address + b"[FLASHGET]")
    suffix = b"&" + str(rng.randint(1, 9999)).encode() if rng.random() < 0.7 else b""
    scheme = b"Flashget://" if rng.random() < 0.8 else b"flashget://"
    out.write(scheme + payload + suffix + b"\n")
