#!/usr/bin/env python3
"""Reads the texts an NSIS installer carries, without running it.

    nsis_header.py INSTALLER TEXT...

Unpacks the installer's header (solid LZMA, as Palmdex.nsi builds it) and checks that each
TEXT is among its strings in UTF-16, as a Unicode installer keeps them. Prints one line per
TEXT; exit status 0 when every one is found, 1 otherwise.
"""

import lzma
import struct
import sys

SIGNATURE = b"\xef\xbe\xad\xdeNullsoftInst"


def header(path):
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(SIGNATURE)
    if at < 4:
        raise ValueError("%s holds no NSIS data" % path)
    first = at - 4
    header_length, _ = struct.unpack_from("<II", data, first + 20)
    stream = data[first + 28:]
    props = stream[0]
    pb, rest = divmod(props, 45)
    lp, lc = divmod(rest, 9)
    dict_size = struct.unpack_from("<I", stream, 1)[0]
    filters = [{"id": lzma.FILTER_LZMA1, "dict_size": dict_size, "lc": lc, "lp": lp, "pb": pb}]
    unpacker = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=filters)
    # Only the header is wanted: it comes first, after its length.
    out = unpacker.decompress(stream[5:], max_length=4 + header_length)
    length = struct.unpack_from("<I", out, 0)[0]
    if length != header_length:
        raise ValueError("header length %d, first header says %d" % (length, header_length))
    return out[4:4 + length]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    blob = header(sys.argv[1])
    missing = 0
    for text in sys.argv[2:]:
        found = text.encode("utf-16-le") in blob
        missing += not found
        print("%s: %s" % ("found" if found else "MISSING", text))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
