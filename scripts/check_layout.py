#!/usr/bin/env python3
"""Checks the layout's rules on the sources (run from anywhere):
- no include cycle between modules (a header and the source of the same name
  count as one module);
- no file outside a front end (cli/, ui/) includes from it, except the tests
  of that front end (tests/test_cli.cpp, tests/test_ui.cpp);
- no folder holds more than 20 source files.
Prints what it finds and exits 1 when a rule is broken."""

import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
skipped = {".git", "docs", "scripts", "cmake"}
front_ends = ("cli", "ui")
most_files = 20
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

files = []
for folder, subfolders, names in os.walk(root):
    rel = os.path.relpath(folder, root)
    top = rel.split(os.sep)[0]
    if top in skipped or top.startswith("build"):
        subfolders[:] = []
        continue
    files += [os.path.normpath(os.path.join(rel, n)) for n in names if n.endswith((".h", ".cpp"))]


def module(path):
    return os.path.splitext(path)[0]


edges = {}
problems = []
per_folder = {}
for f in files:
    per_folder[os.path.dirname(f)] = per_folder.get(os.path.dirname(f), 0) + 1
    with open(os.path.join(root, f), encoding="utf-8") as text:
        for target in include.findall(text.read()):
            if not os.path.exists(os.path.join(root, target)):
                continue  # a generated header or one beside the file
            for fe in front_ends:
                own_test = f == os.path.join("tests", "test_" + fe + ".cpp")
                if target.startswith(fe + "/") and not f.startswith(fe + os.sep) and not own_test:
                    problems.append(f"{f} includes {target} from the front end {fe}/")
            a, b = module(f), module(target)
            if a != b:
                edges.setdefault(a, set()).add(b)

# Strongly connected components (Tarjan, iterative).
index, low, on_stack, stack, cycles, counter = {}, {}, set(), [], [], [0]
for start in sorted(set(edges) | {m for t in edges.values() for m in t}):
    if start in index:
        continue
    work = [(start, iter(sorted(edges.get(start, ()))))]
    index[start] = low[start] = counter[0]
    counter[0] += 1
    stack.append(start)
    on_stack.add(start)
    while work:
        node, children = work[-1]
        advanced = False
        for child in children:
            if child not in index:
                index[child] = low[child] = counter[0]
                counter[0] += 1
                stack.append(child)
                on_stack.add(child)
                work.append((child, iter(sorted(edges.get(child, ())))))
                advanced = True
                break
            if child in on_stack:
                low[node] = min(low[node], index[child])
        if advanced:
            continue
        work.pop()
        if work:
            low[work[-1][0]] = min(low[work[-1][0]], low[node])
        if low[node] == index[node]:
            component = []
            while True:
                m = stack.pop()
                on_stack.discard(m)
                component.append(m)
                if m == node:
                    break
            if len(component) > 1:
                cycles.append(sorted(component))

for c in cycles:
    problems.append("include cycle between modules: " + ", ".join(c))
for folder, count in sorted(per_folder.items()):
    if count > most_files:
        problems.append(f"{folder}/ holds {count} source files (more than {most_files})")

modules = {module(f) for f in files}
print(f"{len(files)} source files, {len(modules)} modules, {sum(len(t) for t in edges.values())} includes between modules; "
      f"largest folder: {max(per_folder.items(), key=lambda kv: kv[1])[0]}/ with {max(per_folder.values())} files")
for p in problems:
    print(p)
print("layout: ok" if not problems else f"layout: {len(problems)} problems")
sys.exit(1 if problems else 0)
