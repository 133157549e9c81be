#!/usr/bin/env python3
"""Compares the panel table of docs/user-guide.md with the panel the plug-in
shows a host, as `qivora-render --list-params` prints it: every parameter in
the same order and group, with the same name, options, range and default.

    check_guide_panel.py GUIDE LIST_PARAMS_OUTPUT
    check_guide_panel.py GUIDE --run QIVORA_RENDER

Prints one line per difference and exits 1 when there is any."""
import re
import subprocess
import sys


def host_panel(text):
    """Rows of --list-params, cut at the header's column starts."""
    lines = text.splitlines()
    header = lines[0]
    names = ["index", "name", "type", "default", "range", "group", "options"]
    starts = [header.index(n) for n in names]
    rows = []
    for line in lines[1:]:
        if not line.strip():
            continue
        cells = [line[a:b].strip() for a, b in zip(starts, starts[1:] + [None])]
        rows.append(dict(zip(names, cells)))
    return rows


def guide_panel(text):
    """(group, index text, name, range text, default text) per row of the
    table that follows the "## The panel" heading."""
    section = text.split("## The panel", 1)[1]
    rows, group = [], None
    for line in section.splitlines():
        if not line.startswith("|"):
            if rows:
                break
            continue
        cells = [c.strip() for c in line.strip("|").split("|")]
        heading = re.fullmatch(r"\*\*(\w+)\*\*", cells[0])
        if heading:
            group = heading.group(1)
        elif re.fullmatch(r"\d+( to \d+)?", cells[0]):
            rows.append((group, cells[0], cells[1], cells[2], cells[3]))
    return rows


def same_number(a, b):
    try:
        return abs(float(a) - float(b)) < 1e-6
    except ValueError:
        return False


def compare(guide, host):
    problems = []
    by_index = {int(r["index"]): r for r in host}
    seen = set()
    for group, index_text, name, range_text, default in guide:
        first = int(index_text.split()[0])
        r = by_index.get(first)
        where = f'guide row "{name}" ({index_text})'
        if r is None:
            problems.append(f"{where}: the plug-in has no parameter {first}")
            continue
        seen.add(first)
        if r["name"] != name:
            problems.append(f'{where}: the plug-in calls parameter {first} "{r["name"]}"')
        if r["group"] != group:
            problems.append(f'{where}: group {group}, the plug-in says {r["group"]}')
        kind = r["type"]
        if kind == "option":
            if range_text != r["options"]:
                problems.append(f'{where}: options "{range_text}", the plug-in has "{r["options"]}"')
            if default != r["default"]:
                problems.append(f'{where}: default "{default}", the plug-in has "{r["default"]}"')
        elif kind == "file":
            listed = set(re.split(r"[,/ ]+", range_text.split(":", 1)[-1].strip().lower()))
            if listed != set(r["options"].split()):
                problems.append(f'{where}: file types "{range_text}", the plug-in takes "{r["options"]}"')
            if not (default == "empty" and r["default"] == '""'):
                problems.append(f'{where}: default "{default}", the plug-in has {r["default"]}')
        elif kind == "red":
            # One colour: the row stands for red, green and blue.
            channels = [by_index.get(first + k) for k in range(3)]
            if [c and c["type"] for c in channels] != ["red", "green", "blue"] or index_text != f"{first} to {first + 2}":
                problems.append(f"{where}: the plug-in's colour is not parameters {first} to {first + 2}")
                continue
            seen.update({first + 1, first + 2})
            shown = re.findall(r"-?\d+(?:\.\d+)?", default)
            if len(shown) != 3 or not all(same_number(s, c["default"]) for s, c in zip(shown, channels)):
                problems.append(f'{where}: default "{default}", the plug-in has '
                                f'{", ".join(c["default"] for c in channels)}')
        else:
            # "3 .. 24, whole numbers" in the listing is "3 to 24, whole numbers" in the guide.
            m = re.fullmatch(r"(-?[\d.]+) to (-?[\d.]+)(, whole numbers)?", range_text)
            bounds, _, whole = r["range"].partition(", ")
            lo, hi = (bounds.split(" .. ") + ["", ""])[:2]
            if (not m or not same_number(m.group(1), lo) or not same_number(m.group(2), hi)
                    or bool(m.group(3)) != (whole == "whole numbers")):
                problems.append(f'{where}: range "{range_text}", the plug-in has {r["range"]}')
            if not same_number(default, r["default"]):
                problems.append(f'{where}: default "{default}", the plug-in has {r["default"]}')
    for index in sorted(set(by_index) - seen):
        problems.append(f'the guide has no row for parameter {index} "{by_index[index]["name"]}"')
    order = [int(i.split()[0]) for _, i, _, _, _ in guide]
    if order != sorted(order):
        problems.append(f"the guide's rows are not in panel order: {order}")
    return problems


def list_params(program):
    return subprocess.run([program, "--list-params"], check=True, capture_output=True, text=True).stdout


def main():
    args = sys.argv[1:]
    if len(args) not in (2, 3) or (len(args) == 3) != (args[1] == "--run"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(args[0], encoding="utf-8") as f:
        guide = guide_panel(f.read())
    if len(args) == 3:
        host = host_panel(list_params(args[2]))
    else:
        with open(args[1], encoding="utf-8") as f:
            host = host_panel(f.read())
    problems = compare(guide, host)
    for p in problems:
        print(f"user guide: {p}", file=sys.stderr)
    if problems:
        return 1
    print(f"user guide: the panel table matches the plug-in's {len(host)} parameters")
    return 0


if __name__ == "__main__":
    sys.exit(main())
