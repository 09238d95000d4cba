#!/usr/bin/python3
"""Task lists as exporters and one-click pages write them, and the same tasks
as plain links one a line, for bench/compare.sh.
  make_lists.py lists MIB   lists of 10 tasks each, one a line, about MIB MiB
  make_lists.py links MIB   the same tasks' addresses as Thunder links, one a line
  make_lists.py one COUNT   one list of COUNT tasks on one line
  make_lists.py onelinks COUNT  the same COUNT tasks as Thunder links, one a line
Half the tasks' urls are Thunder links, half plain http addresses; both files
give the same addresses, in the same order."""
import base64
import sys

kind, amount = sys.argv[1], int(sys.argv[2])
out = sys.stdout


def address(i):
    return "http://dl%d.example.com/albums/2026/%06d/original/IMG_%06d.jpg?token=%016x" % (i % 7, i // 100, i, i * 2654435761)


def thunder(url):
    return "thunder://" + base64.b64encode(("AA" + url + "ZZ").encode()).decode()


def task(i):
    url = address(i)
    return '{"url":"%s","name":"第%06d张.jpg","size":%d}' % (thunder(url) if i % 2 else url, i, 100000 + i)


if kind in ("lists", "links"):
    # As many tasks either way: those of about MIB MiB of lists.
    limit = amount << 20
    written = i = 0
    while written < limit:
        line = ('thunderx://{"taskGroupName":"相册%d","referer":"https://photos.example.com/album/%d","tasks":[%s]}\n'
                % (i // 10, i // 10, ",".join(task(i + k) for k in range(10))))
        written += len(line.encode())
        if kind == "links":
            line = "".join(thunder(address(i + k)) + "\n" for k in range(10))
        out.write(line)
        i += 10
elif kind == "one":
    out.write('thunderx://{"taskGroupName":"big","tasks":[')
    out.write(",".join(task(i) for i in range(amount)))
    out.write("]}\n")
elif kind == "onelinks":
    for i in range(amount):
        out.write(thunder(address(i)) + "\n")
