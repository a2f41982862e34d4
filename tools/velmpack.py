#!/usr/bin/env python3
"""Makes a runnable player from an application: velmplay.exe, then a file pack
(velmkit.dll raw and first, every other file as one zlib stream), then the
application data.

    velmpack.py --player velmplay.exe --out game.exe [--app game.dat]
                [--flags N] velmkit.dll velmwipe.dll [NAME=PATH ...]

A file is packed under its base name, or under NAME (which may hold folders
separated by backslashes) when given as NAME=PATH. The player finds the pack by
its signature between bytes 100,000 and 2,500,000 of its own file. The player
cannot run without velmkit.dll: a pack without it is written only with
--without-kit (for tests of how the player fails). A file that cannot be read
or a name the player refuses ends the command with code 1, writing nothing.
"""
import argparse
import ntpath
import os
import signal
import struct
import sys
import zlib

SIGNATURE = struct.pack("<II", 0x77777777, 0x12478749)
SEARCH_START = 100000
SEARCH_END = SEARCH_START + 2400000
NAME_LIMIT = 260
RAW_NAME = "velmkit.dll"


def extension_checksum(data):
    """Sum over 32-bit little-endian words, then trailing bytes: rotl 1, add."""
    total = 0
    whole = len(data) - len(data) % 4
    for (word,) in struct.iter_unpack("<I", data[:whole]):
        total = (((total << 1) | (total >> 31)) + word) & 0xFFFFFFFF
    for byte in data[whole:]:
        total = (((total << 1) | (total >> 31)) + byte) & 0xFFFFFFFF
    return total


DEVICES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"} | {f"{p}{d}" for p in ("COM", "LPT") for d in range(10)}


def safe_name(name):
    """The names the player accepts: relative, none of : ? * " < > | or a
    control character, no empty component, none ending in a blank or a dot
    (the system would make "Dat" of "Dat " and "a" of "a."), no device
    name."""
    def plain(part):
        stem = part.split(".")[0].rstrip(" ").upper()
        return part != "" and part[-1] not in ". " and stem not in DEVICES
    parts = name.replace("/", "\\").split("\\")
    return not any(c in ':?*"<>|' or ord(c) < 32 for c in name) and all(plain(p) for p in parts)


def packed_entry(name, data):
    encoded = name.encode("utf-16-le")
    checksum = extension_checksum(data) if name.lower().endswith(".vlx") else 0
    if name.lower() == RAW_NAME:
        body = data
    else:
        body = zlib.compress(data, 9)
    return struct.pack("<H", len(name)) + encoded + struct.pack("<II", checksum, len(body)) + body


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--player", required=True, help="velmplay.exe")
    parser.add_argument("--out", required=True, help="the program to write")
    parser.add_argument("--app", help="application data appended after the pack")
    parser.add_argument("--flags", type=lambda v: int(v, 0), default=0, help="flags for the filter managers")
    parser.add_argument("--without-kit", action="store_true", help="allow a pack without velmkit.dll")
    parser.add_argument("files", nargs="*", help="files to pack (NAME=PATH to choose the packed name)")
    args = parser.parse_args()

    def read(path, what):
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError as error:
            sys.exit(f"velmpack: cannot read {what} {path}: {error.strerror}")

    entries = []
    for spec in args.files:
        name, _, path = spec.partition("=") if "=" in spec else (os.path.basename(spec), "", spec)
        name = name.replace("/", "\\")
        if not safe_name(name) or not 0 < len(name) < NAME_LIMIT:
            sys.exit(f"velmpack: {name!r} is not a name the player accepts (relative, no '..', device name, "
                     "any of : ? * \" < > | or a component ending in a blank or a dot, 1 to 259 characters)")
        entries.append((name, read(path, "the file")))
    if not args.without_kit and not any(name.lower() == RAW_NAME for name, _ in entries):
        sys.exit(f"velmpack: no {RAW_NAME} among the files: the player cannot run without it (--without-kit "
                 "writes such a pack on purpose)")
    # velmkit.dll first: the player inflates every other file with it.
    entries.sort(key=lambda e: e[0].lower() != RAW_NAME)

    player = read(args.player, "the player")
    if SIGNATURE in player[SEARCH_START:]:
        sys.exit("velmpack: the player already carries a pack")
    player += b"\0" * max(0, SEARCH_START - len(player))
    pack_offset = len(player)
    if pack_offset + len(SIGNATURE) > SEARCH_END:
        sys.exit(f"velmpack: the player is {pack_offset} bytes; a pack must start before byte {SEARCH_END - 8}")

    body = b"".join(packed_entry(name, data) for name, data in entries)
    app = read(args.app, "the application data") if args.app else b""
    app_position = 32 + 32 + len(body) if args.app else 0
    header = SIGNATURE + struct.pack("<IIIIII", 32, app_position, args.flags, 0, 0, len(entries))
    # Written beside and renamed, so that a failed or interrupted write
    # leaves no program. A second signal does not cut the removal short.
    partial = args.out + ".partial"

    def interrupted(signum, frame):
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        raise KeyboardInterrupt

    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGTERM, interrupted)
    try:
        with open(partial, "wb") as f:
            f.write(player + header + body + app)
        os.replace(partial, args.out)
    except BaseException as error:
        if os.path.exists(partial):
            os.remove(partial)
        if isinstance(error, KeyboardInterrupt):
            sys.exit(130)
        if not isinstance(error, OSError):
            raise
        sys.exit(f"velmpack: cannot write {args.out}: {error.strerror}")
    print(f"velmpack: {args.out}: {len(entries)} files, pack at {pack_offset}, "
          f"application data {'at ' + str(pack_offset + app_position - 32) if args.app else 'none'}")


if __name__ == "__main__":
    main()
