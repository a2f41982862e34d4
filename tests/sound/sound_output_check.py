#!/usr/bin/env python3
"""Checks the raw file that test_sound_output played into: 16-bit stereo at
22,050 Hz holding half a second of (8000, -4000) and half a second of
(-8000, 4000), whatever silence the mixer wrote around them."""
import struct
import sys

RATE = 22050
TOLERANCE = 160  # the mixer's float round trip and resampling


def main(path):
    with open(path, "rb") as f:
        raw = f.read()
    frames = len(raw) // 4
    values = struct.unpack("<%dh" % (frames * 2), raw[: frames * 4])
    counts = {(8000, -4000): 0, (-8000, 4000): 0}
    order = []
    for i in range(frames):
        l, r = values[2 * i], values[2 * i + 1]
        for want in counts:
            if abs(l - want[0]) <= TOLERANCE and abs(r - want[1]) <= TOLERANCE:
                counts[want] += 1
                if not order or order[-1] != want:
                    order.append(want)
    print("frames", frames, "levels", counts, "order", order)
    ok = True
    for want, n in counts.items():
        if not (0.45 * RATE <= n <= 0.55 * RATE):
            print("level %s: %d frames, expected about %d" % (want, n, RATE // 2))
            ok = False
    if order != [(8000, -4000), (-8000, 4000)]:
        print("levels out of order:", order)
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
