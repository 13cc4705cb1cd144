#!/usr/bin/env python3
"""Reads a value from a Wine prefix's registry files without starting Wine.

    wine_reg.py PREFIX KEY [NAME]

KEY starts with HKLM\\ or HKCU\\ (system.reg or user.reg; read them only while no wineserver
runs for the prefix, which writes them when it ends). Prints the string or dword value NAME
(the default value when NAME is left out); exit status 1 when the key or the value is missing.
"""

import os
import re
import sys


def unescape(text):
    return re.sub(r"\\(.)", lambda m: m.group(1), text)


def read_key(prefix, key):
    hive, _, path = key.partition("\\")
    name = {"HKLM": "system.reg", "HKCU": "user.reg"}[hive.upper()]
    with open(os.path.join(prefix, name), encoding="utf-8", errors="replace") as f:
        text = f.read()
    wanted = path.lower()
    values, inside = None, False
    for line in text.splitlines():
        if line.startswith("["):
            section = unescape(line[1:line.index("]")])
            inside = section.lower() == wanted
            if inside:
                values = {}
        elif inside and "=" in line:
            raw_name, _, raw_value = line.partition("=")
            value_name = "" if raw_name == "@" else unescape(raw_name.strip('"'))
            if raw_value.startswith("dword:"):
                values[value_name] = str(int(raw_value[6:], 16))
            else:
                value = re.sub(r"^str\(\d\):", "", raw_value)
                values[value_name] = unescape(value[1:-1]) if value.startswith('"') else value
    return values


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    values = read_key(sys.argv[1], sys.argv[2])
    if values is None:
        return 1
    if len(sys.argv) == 3 and "" not in values:
        print("(key)")
        return 0
    name = sys.argv[3] if len(sys.argv) == 4 else ""
    if name not in values:
        return 1
    print(values[name])
    return 0


if __name__ == "__main__":
    sys.exit(main())
