#!/usr/bin/env python3
"""Prints what a Windows shortcut (.lnk) starts, one field a line:

    target=C:\\Program Files\\Palmdex\\Hoistel.exe
    arguments=...
    workdir=...

Reads the shell-link binary format: the header, the item id list (skipped), the link
information (local base path of the target) and the string data.
"""

import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION, IS_UNICODE = 0x10, 0x20, 0x40, 0x80


def read_lnk(path):
    with open(path, "rb") as f:
        data = f.read()
    if struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("%s is not a shell link" % path)
    flags = struct.unpack_from("<I", data, 20)[0]
    pos = 0x4C
    fields = {}
    if flags & HAS_ID_LIST:
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & HAS_LINK_INFO:
        size, header, info_flags, _, base_offset, _, suffix_offset = struct.unpack_from(
            "<IIIIIII", data, pos)

        def cstr(offset):
            end = data.index(b"\0", pos + offset)
            return data[pos + offset:end].decode("mbcs" if sys.platform == "win32" else "cp1252")

        if info_flags & 1:
            fields["target"] = cstr(base_offset) + cstr(suffix_offset)
        if header >= 0x24:
            base_unicode = struct.unpack_from("<I", data, pos + 28)[0]
            if base_unicode:
                end = pos + base_unicode
                while data[end:end + 2] != b"\0\0":
                    end += 2
                fields["target"] = data[pos + base_unicode:end].decode("utf-16-le")
        pos += size
    for flag, name in ((HAS_NAME, "name"), (HAS_RELATIVE_PATH, "relative"),
                       (HAS_WORKING_DIR, "workdir"), (HAS_ARGUMENTS, "arguments"),
                       (HAS_ICON_LOCATION, "icon")):
        if flags & flag:
            count = struct.unpack_from("<H", data, pos)[0]
            pos += 2
            width = 2 if flags & IS_UNICODE else 1
            raw = data[pos:pos + count * width]
            # Some writers count a terminating zero as well.
            fields[name] = raw.decode("utf-16-le" if width == 2 else "cp1252").rstrip("\0")
            pos += count * width
    return fields


if __name__ == "__main__":
    for key, value in read_lnk(sys.argv[1]).items():
        print("%s=%s" % (key, value))
