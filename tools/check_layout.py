#!/usr/bin/env python3
"""Checks that every area of velmplay, velmkit and velmwipe includes only what
lies below it.

Runtime/ holds top folders, each using only the folders listed after it in
RUNTIME; inside a folder an area uses only the areas listed before it. dll/ and
Trans/ hold areas directly, each using only the areas listed before it. A
header is named by its path from the deliverable's folder ("scene/frames/x.h",
"core/seams.h"); the binary contract ("velm/...") and system headers are not
areas. The few uses that go the other way on purpose are listed in EXCEPTIONS.
Prints each other use upwards with its file and line and exits with 1.

    check_layout.py [ROOT]      the repository's folder (by default the one
                                this file lies in)
"""
import os
import re
import sys

# Top folders from the top down; inside each, its areas from the bottom up.
RUNTIME = [
    ("application", ["frame_loop", "transitions", "sub_application", "app", "host", "position", "entry"]),
    ("object_events", ["collisions", "common_objects", "kind_events", "sound_object", "system",
                       "system_objects", "frame_control", "installer"]),
    ("scene", ["plugins", "frames", "kinds", "images"]),
    ("display", ["rendering", "windows"]),
    ("events", ["records", "preparation", "dispatch", "values", "selection", "plugins",
                "evaluation", "raising", "triggers"]),
    ("objects", ["records", "values", "movements", "animations", "instances", "globals"]),
    ("shell", ["input", "frame_services", "resources", "startup", "sound"]),
    ("data", ["reader", "files", "effects", "event_program"]),
    ("ground", ["process", "records"]),
]

# velmkit and velmwipe: areas from the bottom up.
FLAT = {
    "dll": ["core", "io", "palette", "pixel", "surface", "handle", "drivers", "media", "bank",
            "window", "filter", "sprite", "sound"],
    "Trans": ["common", "object", "dialogs", "whole_image", "wipe_slide", "tile", "library"],
}

# (including area, included area): uses upwards that are the design.
EXCEPTIONS = {
    # An application creates sub-applications, which create applications.
    ("application/sub_application", "application/app"),
    # New surfaces are cloned from the prototype surfaces, which are handles.
    ("dll/handle", "dll/drivers"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def runtime_rank():
    """Maps "folder/area" to a number: an area may include only higher or
    equal numbers' areas of its own folder's lower part, i.e. lower ranks."""
    rank = {}
    n = 0
    for folder, areas in reversed(RUNTIME):
        for area in areas:
            rank[f"{folder}/{area}"] = n
            n += 1
    return rank


def check(root):
    faults = []
    ranks = {"Runtime": runtime_rank()}
    for top, areas in FLAT.items():
        ranks[top] = {a: i for i, a in enumerate(areas)}
    for top, rank in ranks.items():
        base = os.path.join(root, top)
        depth = 2 if top == "Runtime" else 1
        for folder, _, files in os.walk(base):
            rel = os.path.relpath(folder, base).replace(os.sep, "/")
            parts = rel.split("/")
            if rel == "." or len(parts) < depth:
                continue
            area = "/".join(parts[:depth])
            if area not in rank:
                faults.append(f"{top}/{rel}: a folder that is not in the layout")
                continue
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".c", ".inc", ".rc")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = "/".join(m.group(1).split("/")[:depth])
                        if target not in rank or target == area:
                            continue
                        if rank[target] > rank[area] and (
                                f"{top}/{area}" if top != "Runtime" else area,
                                f"{top}/{target}" if top != "Runtime" else target) not in EXCEPTIONS:
                            faults.append(f"{os.path.relpath(path, root)}:{number}: "
                                          f"{area} includes {m.group(1)}, which lies above it")
    return faults


def main():
    if len(sys.argv) > 2 or (len(sys.argv) == 2 and sys.argv[1].startswith("-")):
        help_asked = sys.argv[1:] in (["-h"], ["--help"])
        print(__doc__.strip(), file=sys.stdout if help_asked else sys.stderr)
        return 0 if help_asked else 2
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    if not os.path.isdir(os.path.join(root, "Runtime")):
        print(f"layout: {root} is not the repository's folder", file=sys.stderr)
        return 2
    faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"layout: {len(faults)} include(s) upwards")
        return 1
    print("layout: every area includes only what lies below it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
