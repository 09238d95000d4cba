#!/usr/bin/python3
"""The core's glue for the page, with its WebAssembly carried gzipped: the
glue holds the module as Base64 in a data: address; here the address is
emptied and the module, gzipped, goes beside it as quenlowCoreWasm(), which
the glue is given to instantiate it with: unpacked by the browser's own
DecompressionStream and compiled as it streams. A third of the size, and the page decodes less Base64 to start.
Usage: pack_core.py CORE_JS OUTPUT_JS"""
import base64
import gzip
import re
import sys

core = open(sys.argv[1], encoding="utf-8").read()
prefix = "data:application/octet-stream;base64,"
found = list(re.finditer(re.escape(prefix) + "([A-Za-z0-9+/=]+)", core))
if len(found) != 1:
    sys.exit("pack_core.py: the glue holds %d WebAssembly modules, not one" % len(found))
wasm = base64.b64decode(found[0].group(1))
if wasm[:4] != b"\0asm":
    sys.exit("pack_core.py: what the glue holds is no WebAssembly module")
packed = base64.b64encode(gzip.compress(wasm, compresslevel=9, mtime=0)).decode("ascii")
core = core[:found[0].start(1)] + core[found[0].end(1):]
with open(sys.argv[2], "w", encoding="utf-8") as out:
    out.write(core)
    # Compiled as it is unpacked, as a fetched module would be.
    out.write("\nself.quenlowCoreWasm = (imports, receive) => {\n"
              "  const text = atob('%s');\n"
              "  const bytes = new Uint8Array(text.length);\n"
              "  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);\n"
              "  const wasm = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));\n"
              "  WebAssembly.instantiateStreaming(new Response(wasm, { headers: { 'Content-Type': 'application/wasm' } }), imports)\n"
              "    .then((result) => receive(result.instance, result.module));\n"
              "  return {};\n"
              "};\n" % packed)
