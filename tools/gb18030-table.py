#!/usr/bin/python3
"""Writes conversion/gb18030_table.inc: GB18030 as this machine's C library
(glibc's iconv, which the Linux programs read and write with) reads it, for
the page, whose own C library knows only part of it. Tables: the code point
of every two-byte code (0 where there is none, or where it is beyond U+FFFF:
those few are listed apart), and the four-byte codes below U+10000 as runs
of consecutive code points. The codes from
U+10000 on follow the standard's rule and need no table.
Usage: tools/gb18030-table.py > conversion/gb18030_table.inc"""
import ctypes
import sys

libc = ctypes.CDLL("libc.so.6", use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
cd = libc.iconv_open(b"UTF-32LE", b"GB18030")
assert cd != ctypes.c_void_p(-1).value


def read(sequence):
    """The one code point `sequence` is, or None."""
    libc.iconv(cd, None, None, None, None)
    source = ctypes.create_string_buffer(sequence, len(sequence))
    target = ctypes.create_string_buffer(8)
    source_pointer, target_pointer = ctypes.c_char_p(ctypes.addressof(source)), ctypes.c_char_p(ctypes.addressof(target))
    source_left, target_left = ctypes.c_size_t(len(sequence)), ctypes.c_size_t(8)
    if libc.iconv(cd, ctypes.byref(source_pointer), ctypes.byref(source_left), ctypes.byref(target_pointer),
                  ctypes.byref(target_left)) == ctypes.c_size_t(-1).value:
        return None
    if source_left.value != 0 or target_left.value != 4:
        return None
    return int.from_bytes(target.raw[:4], "little")


two, wide = [], []
for lead in range(0x81, 0xff):
    for trail in list(range(0x40, 0x7f)) + list(range(0x80, 0xff)):
        code = read(bytes([lead, trail]))
        if code is not None and code >= 0x10000:
            wide.append((len(two), code))  # a few characters moved out of the private use area
        two.append(code if code is not None and code < 0x10000 else 0)

# Four-byte codes 0x81308130 to 0x8439FE39, in their linear order.
runs = []
linear = 0
for a in range(0x81, 0x85):
    for b in range(0x30, 0x3a):
        for c in range(0x81, 0xff):
            for d in range(0x30, 0x3a):
                code = read(bytes([a, b, c, d]))
                if code is not None and code < 0x10000:
                    if runs and runs[-1][0] + runs[-1][2] == linear and runs[-1][1] + runs[-1][2] == code:
                        runs[-1][2] += 1
                    else:
                        runs.append([linear, code, 1])
                linear += 1

out = sys.stdout
out.write("// Made by tools/gb18030-table.py from glibc's iconv: do not edit.\n")
out.write("// The code point of each two-byte code, lead 0x81-0xfe, trail 0x40-0x7e and 0x80-0xfe.\n")
out.write("inline constexpr std::uint16_t kGb18030TwoBytes[%d] = {\n" % len(two))
for i in range(0, len(two), 16):
    out.write("    " + ", ".join("0x%04x" % c for c in two[i:i + 16]) + ",\n")
out.write("};\n")
out.write("// Two-byte codes of characters beyond U+FFFF: {index in the table above, code point}.\n")
out.write("inline constexpr Gb18030Wide kGb18030TwoBytesWide[%d] = {\n" % len(wide))
out.write("    " + " ".join("{%d, 0x%05x}," % w for w in wide) + "\n")
out.write("};\n")
out.write("// Four-byte codes below U+10000: {first linear index, first code point, count}.\n")
out.write("inline constexpr Gb18030Run kGb18030FourBytes[%d] = {\n" % len(runs))
for i in range(0, len(runs), 4):
    out.write("    " + " ".join("{%d, 0x%04x, %d}," % tuple(r) for r in runs[i:i + 4]) + "\n")
out.write("};\n")
