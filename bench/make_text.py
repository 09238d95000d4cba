#!/usr/bin/env python3
"""Writes text with download links in it, of two shapes, to MEBIBYTES:
  forum: a saved forum page: HTML paragraphs of Chinese and English prose,
         times, entities and plain web addresses, with one Thunder, QQDL or
         Flashget link in about every 18 KB, in an href and as visible text;
  chat:  a chat log with a Thunder, a QQDL and a Flashget link on every line.
Every link is whole, so that a scanner and a plain finder agree on the count.
Deterministic. Usage: make_text.py forum|chat MEBIBYTES > text"""
import base64
import random
import sys

shape, size = sys.argv[1], int(sys.argv[2]) << 20
rng = random.Random(3)
b64 = lambda s: base64.b64encode(s).decode()


def address(i):
    return "http://dl%d.example.com/files/%d/setup-%d.exe" % (i % 7, i, rng.randrange(10**6))


def link(i):
    a = address(i).encode()
    kind = i % 3
    if kind == 0:
        return "thunder://" + b64(b"AA" + a + b"ZZ")
    if kind == 1:
        return "qqdl://" + b64(a)
    return "Flashget://" + b64(b"[FLASHGET]" + a + b"[FLASHGET]") + "&18"


words = ("下载 地址 已经 更新 谢谢 楼主 分享 资源 速度 很快 补种 求 种子 网盘 "
         "the file works fine thanks for sharing mirror please seed again update version").split()


def sentence():
    text = " ".join(rng.choice(words) for _ in range(rng.randint(6, 20)))
    extra = rng.random()
    if extra < 0.15:
        text += " 发表于 2024-05-%02d %02d:%02d" % (rng.randint(1, 28), rng.randint(0, 23), rng.randint(0, 59))
    elif extra < 0.25:
        text += " &nbsp;&gt; 见 https://bbs.example.com/thread-%d-1-1.html" % rng.randrange(10**6)
    elif extra < 0.3:
        text += " 50% off &amp; more"
    return text + "。"


out = sys.stdout
written = 0
i = 0
if shape == "forum":
    since = 0
    while written < size:
        para = "<p class=\"post\">" + " ".join(sentence() for _ in range(rng.randint(2, 6))) + "</p>\n"
        since += len(para.encode())
        if since >= 18 * 1024:
            since = 0
            l = link(i)
            i += 1
            para += "<div><a href=\"%s\" target=\"_blank\">%s</a></div>\n" % (l, l)
        out.write(para)
        written += len(para.encode())
else:
    while written < size:
        line = "[12:%02d] 下载：%s 备用 <a href=\"%s\">QQ旋风</a> 还有 %s 谢谢\n" % (
            i % 60, link(3 * i), link(3 * i + 1), link(3 * i + 2))
        i += 1
        out.write(line)
        written += len(line.encode())
