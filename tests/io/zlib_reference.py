#!/usr/bin/env python3
"""Independent zlib reference for the compression tests (Python's zlib module).

  zlib_reference.py make DIR    writes the test data sets and, for every level,
                                their zlib streams made by Python into DIR
  zlib_reference.py check DIR   inflates with Python every stream that the test
                                program wrote into DIR/out and compares it with
                                its data set

File names: data_<set>.bin, py_<set>_<level>.z, out/velm_<set>_<level>.z, with
<level> from -1 (zlib's default) to 9.
"""
import os
import random
import shutil
import sys
import zlib

LEVELS = list(range(-1, 10))


def data_sets():
    rng = random.Random(20240611)

    def mixed(n):
        # Compressible but not trivial: words with random bytes between them.
        words = [b"stream", b"window", b"velm", b"deflate", b"\x00\x00\x00\x01", b"frame"]
        out = bytearray()
        while len(out) < n:
            out += rng.choice(words)
            out.append(rng.randrange(256))
        return bytes(out[:n])

    return {
        "empty": b"",
        "one": b"\x5a",
        "s8191": mixed(8191),
        "s8192": mixed(8192),
        "s8193": mixed(8193),
        "random1m": rng.randbytes(1 << 20),
        "zeros1m": bytes(1 << 20),
    }


def header_level(level):
    # The FLEVEL bits zlib puts in the stream header for a compression level.
    level = 6 if level == -1 else level
    return 0 if level < 2 else 1 if level < 6 else 2 if level == 6 else 3


def make(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "out"))
    sets = data_sets()
    for name, data in sets.items():
        with open(os.path.join(folder, f"data_{name}.bin"), "wb") as f:
            f.write(data)
        for level in LEVELS:
            with open(os.path.join(folder, f"py_{name}_{level}.z"), "wb") as f:
                f.write(zlib.compress(data, level))
    print(f"made {len(sets)} data sets and {len(sets) * len(LEVELS)} reference streams in {folder}")
    return 0


def check(folder):
    failures = 0
    checked = 0
    for name, data in data_sets().items():
        for level in LEVELS:
            path = os.path.join(folder, "out", f"velm_{name}_{level}.z")
            try:
                with open(path, "rb") as f:
                    packed = f.read()
                inflated = zlib.decompress(packed)
            except (OSError, zlib.error) as error:
                print(f"FAIL {path}: {error}")
                failures += 1
                continue
            checked += 1
            if inflated != data:
                print(f"FAIL {path}: inflates to {len(inflated)} bytes that differ from the data set")
                failures += 1
            elif (packed[1] >> 6) != header_level(level):
                print(f"FAIL {path}: header says level class {packed[1] >> 6}, expected {header_level(level)}")
                failures += 1
    print(f"inflated {checked} streams of the test program, {failures} with faults")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("make", "check"):
        print(__doc__)
        sys.exit(2)
    sys.exit(make(sys.argv[2]) if sys.argv[1] == "make" else check(sys.argv[2]))
