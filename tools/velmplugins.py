#!/usr/bin/env python3
"""Prints the plug-in files that an application's data lists, one a line:
NAME.vlx for each object plug-in, NAME.mvx for each movement plug-in.

    velmplugins.py APP.dat
    velmplugins.py --help

The data is "PAMU" (wide texts) or "PAME" (ANSI texts), a 16-byte header,
then chunks {u16 id, u16 flags, u32 size, body}; a body with flag bit 0 is
{u32 unpacked size, u32 packed size, zlib stream}. A list kept in an
enciphered chunk (flag bit 1) cannot be read without the application's key,
and the player reads these lists without it too (it ends at such data without
a message): the lists that can be read are printed, a message on the error
output names each that cannot, and the exit code is 3. Data that is not an
application's, or a file that cannot be read, prints nothing and ends with
code 1; a wrong command line with code 2.
"""
import os
import struct
import sys
import zlib

OBJECT_LISTS = (0x2228, 0x2234)
MOVEMENT_LIST = 0x223E
FRAME = 0x3333
LAST = 0x7F7F


def read_text(data, at, wide):
    """A NUL-ended text from `at`: (text, offset after its terminator)."""
    if wide:
        end = at
        while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le", "replace"), end + 2
    end = data.find(b"\0", at)
    end = len(data) if end < 0 else end
    return data[at:end].decode("latin-1"), end + 1


def object_plugins(body, new_form, wide):
    names = []
    if len(body) < 4:
        return names
    count = struct.unpack_from("<H", body, 0)[0]
    at = 4
    for _ in range(count):
        if at + 8 > len(body):
            break
        size = struct.unpack_from("<h", body, at)[0]
        if size == 0:
            break
        if size > 0:
            name, _ = read_text(body, at + (16 if new_form else 8), wide)
            if name:
                names.append(name)
        at += abs(size)
    return names


def movement_plugins(body, wide):
    names = []
    if len(body) < 2:
        return names
    count = struct.unpack_from("<H", body, 0)[0]
    at = 2
    for _ in range(count):
        if at + 4 > len(body):
            break
        size, name_at = struct.unpack_from("<HH", body, at)
        if size == 0:
            break
        name, _ = read_text(body, at + name_at, wide)
        if name:
            names.append(name)
        at += size
    return names


LIST_NAMES = {**{chunk: "object plug-in list" for chunk in OBJECT_LISTS}, MOVEMENT_LIST: "movement plug-in list"}


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], "rb") as f:
            data = f.read()
    except OSError as error:
        print(f"velmplugins: cannot read {sys.argv[1]}: {error.strerror}", file=sys.stderr)
        return 1
    if data[:4] not in (b"PAMU", b"PAME"):
        return 1
    wide = data[:4] == b"PAMU"
    at = 16
    files = []
    enciphered = []
    while at + 8 <= len(data):
        chunk_id, flags, size = struct.unpack_from("<HHI", data, at)
        body = data[at + 8:at + 8 + size]
        at += 8 + size
        if chunk_id == LAST or chunk_id == FRAME:
            break
        if chunk_id not in LIST_NAMES:
            continue
        if flags & 2:
            enciphered.append(LIST_NAMES[chunk_id])
            continue
        if flags & 1:
            try:
                body = zlib.decompress(body[8:])
            except zlib.error:
                continue
        if chunk_id == MOVEMENT_LIST:
            files += [name + ".mvx" for name in movement_plugins(body, wide)]
        else:
            # The player sets the extension of the listed name.
            files += [os.path.splitext(name)[0] + ".vlx" for name in object_plugins(body, chunk_id == 0x2234, wide)]
    for name in dict.fromkeys(files):
        print(name)
    for what in dict.fromkeys(enciphered):
        print(f"velmplugins: {sys.argv[1]} keeps its {what} enciphered: it cannot be read without the "
              "application's key, which the player does not use for it either", file=sys.stderr)
    return 3 if enciphered else 0


if __name__ == "__main__":
    sys.exit(main())
