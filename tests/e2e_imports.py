#!/usr/bin/env python3
"""The end-to-end scripts import one way: no module of e2e/ imports, directly or through others,
one that imports it back (a script that its own imports reach runs twice, as __main__ and as a
module, each with its own classes, so an exception raised by one is not caught by the other).
Also fails when a module imports itself. Imports inside functions count too.

usage: e2e_imports.py E2E_FOLDER"""

import ast
import os
import sys


def imports(path, local):
    """The local modules a file imports, anywhere in it."""
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    found = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            found.update(a.name.split(".")[0] for a in node.names)
        elif isinstance(node, ast.ImportFrom) and node.module and not node.level:
            found.add(node.module.split(".")[0])
    return sorted(found & local)


def cycle(graph):
    """One cycle of the graph as a list of names that starts and ends alike, or None."""
    state = {}

    def visit(name, path):
        state[name] = "open"
        for dep in graph[name]:
            if state.get(dep) == "open":
                return path[path.index(dep):] + [dep]
            if dep not in state:
                found = visit(dep, path + [dep])
                if found:
                    return found
        state[name] = "done"
        return None

    for name in sorted(graph):
        if name not in state:
            found = visit(name, [name])
            if found:
                return found
    return None


def main(folder):
    files = {f[:-3]: os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".py")}
    graph = {name: imports(path, set(files)) for name, path in files.items()}
    for name in sorted(graph):
        print(f"{name}: {' '.join(graph[name]) or '-'}")
    found = cycle(graph)
    if found:
        print("import cycle: " + " -> ".join(found), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.rsplit("\n", 1)[-1], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
