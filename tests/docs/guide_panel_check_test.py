#!/usr/bin/env python3
"""The user guide's panel check catches a guide that drifts from the plug-in:
the real guide passes against the real panel, and each edit below, made to a
copy of it, is reported.

    guide_panel_check_test.py CHECKER GUIDE QIVORA_RENDER"""
import importlib.util
import sys


def load(path):
    spec = importlib.util.spec_from_file_location("check_guide_panel", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# (what the edit does, text replaced, replacement, words the report must hold)
CASES = [
    ("a float's default", "| 7 | Glow | 0 to 1.5 | 0.7 |", "| 7 | Glow | 0 to 1.5 | 0.8 |", ['"Glow"', "default"]),
    ("a float's range", "| 11 | Count | 3 to 24, whole numbers |", "| 11 | Count | 3 to 25, whole numbers |",
     ['"Count"', "range"]),
    ("whole numbers unsaid", "| 29 | Max Faces | 1 to 8, whole numbers |", "| 29 | Max Faces | 1 to 8 |",
     ['"Max Faces"', "range"]),
    ("an option label", "Love Mix, Party Mix, Custom Image |", "Love Mix, Party, Custom Image |", ['"Shape"', "options"]),
    ("an option default", "Keep Last Position | Keep Last Position |", "Keep Last Position | Hide |",
     ['"When No Face"', "default"]),
    ("the colour's default", "pink (1.0, 0.3, 0.78)", "pink (1.0, 0.4, 0.78)", ['"Custom Color"', "default"]),
    ("a file type", "PNG, JPG/JPEG, GIF, BMP, TGA", "PNG, JPG/JPEG, GIF, BMP", ['"Image File"', "file types"]),
    ("a group", "| **Output** |", "| **Detection** |", ['"Mix"', "group"]),
    ("a renamed parameter", "| 17 | Bob |", "| 17 | Bounce |", ['"Bounce"', '"Bob"']),
]


def main():
    checker, guide_path, render = sys.argv[1:4]
    check = load(checker)
    with open(guide_path, encoding="utf-8") as f:
        guide = f.read()
    host = check.host_panel(check.list_params(render))
    failures = []

    problems = check.compare(check.guide_panel(guide), host)
    if problems:
        failures.append(f"the guide as it stands: {problems}")

    for what, old, new, words in CASES:
        if guide.count(old) != 1:
            failures.append(f"{what}: the guide no longer holds {old!r} once")
            continue
        problems = check.compare(check.guide_panel(guide.replace(old, new)), host)
        if not any(all(w in p for w in words) for p in problems):
            failures.append(f"{what}: not reported (got {problems})")

    # Rows left out or out of order.
    lines = guide.splitlines()
    mix = next(i for i, line in enumerate(lines) if line.startswith("| 30 | Mix |"))
    problems = check.compare(check.guide_panel("\n".join(lines[:mix] + lines[mix + 1:])), host)
    if not any('no row for parameter 30 "Mix"' in p for p in problems):
        failures.append(f"a missing row: not reported (got {problems})")
    bob = next(i for i, line in enumerate(lines) if line.startswith("| 17 | Bob |"))
    swapped = lines[:bob] + [lines[bob + 1], lines[bob]] + lines[bob + 2:]
    problems = check.compare(check.guide_panel("\n".join(swapped)), host)
    if not any("not in panel order" in p for p in problems):
        failures.append(f"two rows swapped: not reported (got {problems})")

    for f in failures:
        print(f"guide panel check: {f}", file=sys.stderr)
    if failures:
        return 1
    print(f"guide panel check: the guide passes; {len(CASES) + 2} edits of it are each reported")
    return 0


if __name__ == "__main__":
    sys.exit(main())
