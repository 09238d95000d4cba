#!/usr/bin/python3
"""Task lists as exporters and one-click pages write them, and the same tasks
as plain links one a line, for bench/compare.sh.
  make_lists.py lists MIB   lists of 10 tasks each, one a line, about MIB MiB
  make_lists.py links MIB   the same tasks' addresses as Thunder links, one a line
  make_lists.py one COUNT   one list of COUNT tasks on one line
  make_lists.py onelinks COUNT  the same COUNT tasks as Thunder links, one a line
  make_lists.py page MIB [FORM]  a saved page of lists of 3 to 15 tasks, each in
                            its paragraph: FORM raw (JSON in text), percent (an
                            href, percent-encoded), references (an attribute,
                            HTML references) or mixed (the three in turn)
  make_lists.py pagelinks MIB [FORM]  the same tasks as Thunder links, one a line
Half the tasks' urls are Thunder links, half plain http addresses; both files
of a pair give the same addresses, in the same order."""
import base64
import sys
import urllib.parse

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
elif kind in ("page", "pagelinks"):
    forms = {"raw": ["raw"], "percent": ["percent"], "references": ["references"],
             "mixed": ["raw", "percent", "references"]}[sys.argv[3] if len(sys.argv) > 3 else "mixed"]
    limit = amount << 20
    written = i = n = 0
    while written < limit:
        count = 3 + n % 13
        listed = ('{"taskGroupName":"剧集%d","referer":"https://video.example.com/show/%d","tasks":[%s]}'
                  % (n, n, ",".join(task(i + k) for k in range(count))))
        form = forms[n % len(forms)]
        if form == "raw":
            line = "<p>一键下载：thunderx://%s</p>\n" % listed
        elif form == "percent":
            line = '<p><a href="thunderx://%s">迅雷一键下载</a></p>\n' % urllib.parse.quote(listed, safe="")
        else:
            line = ('<p><button data-clipboard-text="thunderx://%s">复制</button></p>\n'
                    % listed.replace("&", "&amp;").replace('"', "&quot;"))
        written += len(line.encode())
        if kind == "pagelinks":
            line = "".join(thunder(address(i + k)) + "\n" for k in range(count))
        out.write(line)
        i += count
        n += 1
elif kind == "one":
    out.write('thunderx://{"taskGroupName":"big","tasks":[')
    out.write(",".join(task(i) for i in range(amount)))
    out.write("]}\n")
elif kind == "onelinks":
    for i in range(amount):
        out.write(thunder(address(i)) + "\n")
