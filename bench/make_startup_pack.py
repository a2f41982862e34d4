#!/usr/bin/env python3
"""Data for the start-up benchmark: 6.5 MB that zlib packs into about 3.3 MB (runs
of pseudo-random bytes between runs of repeated text), packed with velmkit.dll
and velmwipe.dll (a pack of about 5 MB) behind the player by tools/velmpack.py.
The program carries no application: the benchmark writes the demo game and
names it with the player's switch F.

    make_startup_pack.py VELMPACK BIN_DIR OUT_EXE
"""
import os
import random
import subprocess
import sys

if len(sys.argv) != 4 or sys.argv[1] in ("-h", "--help"):
    print(__doc__.strip(), file=sys.stdout if sys.argv[1:] in (["-h"], ["--help"]) else sys.stderr)
    sys.exit(0 if sys.argv[1:] in (["-h"], ["--help"]) else 2)
velmpack, bin_dir, out = sys.argv[1:4]
work = os.path.dirname(out)
os.makedirs(work, exist_ok=True)
rng = random.Random(1)
text = b"frame object event sprite surface bank sound " * 4
chunks = []
for _ in range(13 * 1024 * 1024 // 2 // 512):
    chunks.append(rng.randbytes(256))
    chunks.append(text[: 256])
data = os.path.join(work, "data.bin")
with open(data, "wb") as f:
    f.write(b"".join(chunks))
subprocess.run([sys.executable, velmpack, "--player", os.path.join(bin_dir, "velmplay.exe"), "--out", out,
                os.path.join(bin_dir, "velmkit.dll"), os.path.join(bin_dir, "velmwipe.dll"),
                "data\\bank.bin=" + data], check=True, stdout=subprocess.DEVNULL)
os.remove(data)
