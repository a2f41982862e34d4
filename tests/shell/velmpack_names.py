#!/usr/bin/env python3
"""The pack writer takes the names the player accepts and refuses the others."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import velmpack  # noqa: E402

ACCEPTED = ["velmkit.dll", "sub\\x.vlx", "..x", "console.txt", "com10", "a b.txt", "a b\\c d.txt", ".hidden\\x.y"]
# The last rows: components the system would make under another name.
REFUSED = ["..\\evil", "\\evil", "C:\\evil", "evil.txt:stream", "a\\\\b", "sub\\", "...\\x", "NUL", "sub\\com1.txt",
           "con .x", "a?b", "a*b", 'a"b', "a<b", "a>b", "a|b", "a\tb",
           "Dat \\Sub\\level.dat", "Dat.\\level.dat", "Dat\\Sub \\level.dat", "level.dat ", "level.dat.", "a \\b"]

wrong = [n for n in ACCEPTED if not velmpack.safe_name(n)] + [n for n in REFUSED if velmpack.safe_name(n)]
if wrong:
    sys.exit(f"velmpack_names: wrong answers for {wrong!r}")
print(f"velmpack_names: {len(ACCEPTED)} accepted, {len(REFUSED)} refused")
