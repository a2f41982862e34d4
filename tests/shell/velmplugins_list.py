#!/usr/bin/env python3
"""The plug-in lister reads the object and movement plug-in lists of wide and
ANSI data, plain or compressed, names on its error output each list it cannot
read (enciphered) and ends with code 3 after printing those it can, and
refuses data that is not an application's."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

LISTER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "velmplugins.py")


def text(name, wide):
    return (name.encode("utf-16-le") + b"\0\0") if wide else (name.encode("latin-1") + b"\0")


def chunk(chunk_id, body, form):
    if form & 1:
        packed = zlib.compress(body)
        body = struct.pack("<II", len(body), len(packed)) + packed
    return struct.pack("<HHI", chunk_id, form, len(body)) + body


def objects(names, wide, new_form=True):
    entries = b""
    for slot, name in enumerate(names):
        skipped = name.startswith("-")
        entry = struct.pack("<I", 0) + (bytes(8) if new_form else b"") + text(name.lstrip("-"), wide) + text("sub", wide)
        size = 4 + len(entry)
        entries += struct.pack("<hH", -size if skipped else size, slot) + entry
    return struct.pack("<HH", len(names), len(names)) + entries


def movements(names, wide):
    entries = b""
    for name in names:
        entry = bytes(6) + text(name, wide)
        entries += struct.pack("<HH", 4 + len(entry), 10) + entry
    return struct.pack("<H", len(names)) + entries


def app(wide, chunks):
    return (b"PAMU" if wide else b"PAME") + struct.pack("<HHII", 0x302, 0, 0, 290) + b"".join(chunks) + \
        struct.pack("<HHI", 0x7F7F, 0, 0)


def listed(data):
    """(exit code, names printed, lists said to be enciphered)."""
    with tempfile.NamedTemporaryFile(suffix=".dat", delete=False) as f:
        f.write(data)
    try:
        run = subprocess.run([sys.executable, LISTER, f.name], capture_output=True, text=True)
        said = [what for what in ("object", "movement") if f"keeps its {what} plug-in list enciphered" in run.stderr]
        return run.returncode, run.stdout.splitlines(), said
    finally:
        os.unlink(f.name)


cases = []
for wide in (True, False):
    for form in (0, 1):
        cases.append((f"{'wide' if wide else 'ANSI'} form {form}",
                      app(wide, [chunk(0x2234, objects(["Sprites", "-Gone", "tools.vlx"], wide), form),
                                 chunk(0x223E, movements(["Orbit"], wide), form)]),
                      (0, ["Sprites.vlx", "tools.vlx", "Orbit.mvx"], [])))
cases += [
    ("old list form", app(True, [chunk(0x2228, objects(["Old"], True, False), 0)]), (0, ["Old.vlx"], [])),
    ("a name with blanks", app(False, [chunk(0x2234, objects(["My Ext", "*"], False), 0)]),
     (0, ["My Ext.vlx", "*.vlx"], [])),
    ("enciphered list", app(True, [chunk(0x2234, b"\x13" * 40, 2)]), (3, [], ["object"])),
    ("enciphered and compressed movements beside a plain object list",
     app(True, [chunk(0x2234, objects(["Seen"], True), 0), chunk(0x223E, b"\x13" * 40, 3)]),
     (3, ["Seen.vlx"], ["movement"])),
    ("no lists", app(True, []), (0, [], [])),
    ("not an application", b"MZ\x90\x00" + bytes(60), (1, [], [])),
]
wrong = [(what, listed(data), expected) for what, data, expected in cases if listed(data) != expected]
if wrong:
    sys.exit(f"velmplugins_list: {wrong!r}")
print(f"velmplugins_list: {len(cases)} cases")
