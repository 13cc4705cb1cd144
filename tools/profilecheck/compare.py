#!/usr/bin/env python3
"""Compares profilecheck's output on the host stand-in with its output under Wine.

Usage: compare.py [--name NAME] [--sides FIRST,SECOND] HOST_OUTPUT WINE_OUTPUT KNOWN_DIFFERENCES

tools/modelcheck compares its table's rules with Wine the same way: --name and --sides say so in
the messages (default "profilecheck" and "host,Wine").

Each case starts with a line "== <case name>"; a line "== end" ends the table. A case whose lines differ fails unless
known-differences.txt names it; a case named there that no longer differs fails too, so the
list cannot go stale (as Wine's todo_wine turns into a failure once the test passes).
"""

import argparse
import difflib
import sys

SHOWN_WIDTH = 240


def read_cases(path):
    cases = {}
    order = []
    name = None
    with open(path, encoding="ascii", newline="") as f:
        for line in f.read().replace("\r\n", "\n").split("\n"):
            if line == "== end":  # the table's end, not a case
                name = None
            elif line.startswith("== "):
                name = line[3:]
                order.append(name)
                cases[name] = []
            elif name is not None and line:
                cases[name].append(line)
    return order, cases


def read_known(path):
    known = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            name, _, reason = line.partition(" ")
            if not reason.strip():
                sys.exit(f"{path}:{number}: {name} has no reason")
            known[name] = reason.strip()
    return known


def shorten(line):
    return line if len(line) <= SHOWN_WIDTH else line[:SHOWN_WIDTH] + "..."


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", default="profilecheck")
    parser.add_argument("--sides", default="host,Wine")
    parser.add_argument("host_path")
    parser.add_argument("wine_path")
    parser.add_argument("known_path")
    args = parser.parse_args()
    host_path, wine_path, known_path = args.host_path, args.wine_path, args.known_path
    first, second = args.sides.split(",")
    host_order, host = read_cases(host_path)
    wine_order, wine = read_cases(wine_path)
    known = read_known(known_path)
    failures = 0
    agreed = 0

    if not host_order:
        print(f"{args.name}: the {first} side printed no cases")
        return 1
    for name in sorted(set(host_order) ^ set(wine_order)):
        print(f"FAIL {name}: ran on one side only")
        failures += 1
    for name in sorted(set(known) - set(host_order)):
        print(f"FAIL {name}: listed in known differences but no such case")
        failures += 1

    for name in host_order:
        if name not in wine:
            continue
        same = host[name] == wine[name]
        if same and name in known:
            print(f"FAIL {name}: listed as a known difference but {second} now agrees")
            failures += 1
        elif same:
            agreed += 1
        elif name in known:
            print(f"known {name}: {known[name]}")
        else:
            print(f"FAIL {name}: {first} and {second} differ")
            diff = difflib.unified_diff(host[name], wine[name], first, second, lineterm="", n=0)
            for line in diff:
                print("    " + shorten(line))
            failures += 1

    print(f"{args.name}: {agreed} cases agree, {len(known)} known differences, "
          f"{failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
