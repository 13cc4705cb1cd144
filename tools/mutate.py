#!/usr/bin/env python3
"""Small mutation run over engine/ and shell/: change one line, rebuild the host tests, run them.

A mutant the tests fail on is killed; one they pass survives and is printed, for a reader to
judge (equivalent, harmless, or a test to write). Run by hand through tools/mutate.sh.

Operators: flip a comparison (< <= > >= == !=), swap && and ||, drop a call statement, and
change an integer constant by one. Mutants are numbered in file order; a run takes a seeded
sample of them (--count), or named ones (--only), or those of a spec file (--spec: lines
"path<TAB>old text<TAB>new text", the first line holding the old text changed).
"""
import argparse
import os
import random
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_FILES = ["engine", "shell"]

COMPARISONS = {" < ": [" <= "], " <= ": [" < "], " > ": [" >= "], " >= ": [" > "],
               " == ": [" != "], " != ": [" == "]}
LOGICAL = {" && ": " || ", " || ": " && "}
CALL_STATEMENT = re.compile(r"^(\s*)(\(void\))?[A-Za-z_][A-Za-z_0-9:]*\(.*\);\s*$")
INTEGER = re.compile(r"(?<![\w.])(\d+)(?![\w.])")
SKIP_LINE = re.compile(r"^\s*(//|#|static_assert|case |return \"|\"|[A-Za-z_:<>]+ const k)")


def strip_comment(line):
    at = line.find("//")
    return line if at < 0 else line[:at]


def mutants_of(path):
    """Every mutant of one file: (path, line number, original line, mutated line, operator)."""
    found = []
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        if SKIP_LINE.match(line):
            continue
        code = strip_comment(line)
        rest = line[len(code):]
        for old, news in COMPARISONS.items():
            for at in [m.start() for m in re.finditer(re.escape(old), code)]:
                for new in news:
                    found.append((path, number, line, code[:at] + new + code[at + len(old):] + rest,
                                  "comparison"))
        for old, new in LOGICAL.items():
            for at in [m.start() for m in re.finditer(re.escape(old), code)]:
                found.append((path, number, line, code[:at] + new + code[at + len(old):] + rest,
                              "logical"))
        m = CALL_STATEMENT.match(code)
        if m and not code.strip().startswith(("return", "delete")) and code.count("(") == code.count(")"):
            found.append((path, number, line, m.group(1) + ";  // dropped", "drop call"))
        # Constants inside expressions only: not declarations of arrays or named constants.
        if "[" not in code and "{" not in code:
            for m in INTEGER.finditer(code):
                value = int(m.group(1))
                found.append((path, number, line,
                              code[:m.start()] + str(value + 1) + code[m.end():] + rest, "constant"))
    return found


def all_mutants(roots):
    paths = []
    for root in roots:
        full = os.path.join(ROOT, root)
        if os.path.isfile(full):
            paths.append(root)
            continue
        for name in sorted(os.listdir(full)):
            if name.endswith(".cpp"):
                paths.append(os.path.join(root, name))
    mutants = []
    for path in paths:
        mutants.extend(mutants_of(path))
    return mutants


def spec_mutants(spec):
    mutants = []
    with open(spec, encoding="utf-8") as f:
        for raw in f:
            raw = raw.rstrip("\n")
            if not raw or raw.startswith("#"):
                continue
            path, old, new = raw.split("\t", 2)
            with open(os.path.join(ROOT, path), encoding="utf-8") as source:
                lines = source.read().split("\n")
            for number, line in enumerate(lines, 1):
                if old in line:
                    mutants.append((path, number, line, line.replace(old, new, 1), "spec"))
                    break
            else:
                sys.exit(f"mutate: {path}: text not found: {old}")
    return mutants


def run(cmd, timeout):
    try:
        return subprocess.run(cmd, cwd=ROOT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return "timeout"


def try_mutant(mutant, build, tests):
    path, number, original, mutated, _ = mutant
    full = os.path.join(ROOT, path)
    with open(full, encoding="utf-8") as f:
        text = f.read()
    lines = text.split("\n")
    lines[number - 1] = mutated
    try:
        with open(full, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        if run(["cmake", "--build", build, "--target", "palmdex_tests", "-j2"], 600) != 0:
            return "no build"
        code = run([tests, "--gtest_brief=1"], 300)
        return "survived" if code == 0 else "killed"
    finally:
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, default=20, help="mutants to try (default 20)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--only", type=int, nargs="*", help="mutant numbers to try")
    parser.add_argument("--spec", help="file of 'path<TAB>old<TAB>new' lines to try instead")
    parser.add_argument("--list", action="store_true", help="print the mutants and stop")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "mutate"))
    parser.add_argument("paths", nargs="*", default=DEFAULT_FILES)
    args = parser.parse_args()

    mutants = spec_mutants(args.spec) if args.spec else all_mutants(args.paths)
    numbered = list(enumerate(mutants, 1))
    if args.list:
        for n, (path, number, _, mutated, op) in numbered:
            print(f"#{n} {path}:{number} [{op}] {mutated.strip()}")
        return 0
    if args.only:
        chosen = [numbered[n - 1] for n in args.only]
    elif args.spec:
        chosen = numbered
    else:
        chosen = sorted(random.Random(args.seed).sample(numbered, min(args.count, len(numbered))))

    subprocess.run(["cmake", "-S", ROOT, "-B", args.build, "-DCMAKE_BUILD_TYPE=Debug"], check=True,
                   stdout=subprocess.DEVNULL)
    tests = os.path.join(args.build, "tests", "palmdex_tests")
    if run(["cmake", "--build", args.build, "--target", "palmdex_tests", "-j2"], 1200) != 0 or \
            run([tests, "--gtest_brief=1"], 300) != 0:
        sys.exit("mutate: the unmutated tree does not build or pass its tests")

    print(f"{len(mutants)} mutants in all; trying {len(chosen)}")
    tally = {}
    for n, mutant in chosen:
        path, number, original, mutated, op = mutant
        result = try_mutant(mutant, args.build, tests)
        tally[result] = tally.get(result, 0) + 1
        print(f"{result:9} #{n} {path}:{number} [{op}]\n          - {original.strip()}\n"
              f"          + {mutated.strip()}", flush=True)
    # The tree is back as it was; leave the build matching it.
    run(["cmake", "--build", args.build, "--target", "palmdex_tests", "-j2"], 1200)
    print(", ".join(f"{k}: {v}" for k, v in sorted(tally.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
