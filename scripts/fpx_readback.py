#!/usr/bin/env python3
"""Draws the full-size picture of a FlashPix file as PNG, tile by tile.

    fpx_readback.py IN.fpx OUT.png

Pillow's own FlashPix reader cuts the tiles at the picture's right and
bottom edges before it decodes them, and its decoder then fails on the
whole 64 x 64 tile the file holds there; it also has no decoder for tiles
of one colour. Here every tile is decoded whole (JPEG tiles by Pillow's
JPEG decoder, uncompressed tiles as they lie, single-colour tiles filled)
and pasted at its place, and the picture is then cut to its size.
Complaints go to standard error, one a line; the exit status is 1 when no
picture could be made.
"""
import io
import struct
import sys

import olefile
from PIL import Image


def i32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def main():
    src, dst = sys.argv[1], sys.argv[2]
    ole = olefile.OleFileIO(src)
    # The subimage of the largest resolution of the first data object store.
    best = None
    for entry in ole.listdir():
        if len(entry) == 3 and entry[2] == "Subimage 0000 Header" and entry[0].startswith("Data Object Store"):
            head = ole.openstream(entry).read()
            w, h = i32(head, 28 + 4), i32(head, 28 + 8)
            if best is None or w * h > best[0]:
                best = (w * h, entry, head)
    if best is None:
        print("no subimage", file=sys.stderr)
        return 1
    _, entry, head = best
    s = head[28:28 + 36]
    width, height, count = i32(s, 4), i32(s, 8), i32(s, 12)
    tw, th, channels = i32(s, 16), i32(s, 20), i32(s, 24)
    offset, length = i32(s, 28), i32(s, 32)
    table = head[28 + offset:28 + offset + count * length]
    data = ole.openstream([entry[0], entry[1], "Subimage 0000 Data"]).read()
    mode = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}.get(channels, "RGB")
    across = (width + tw - 1) // tw
    down = (height + th - 1) // th
    picture = Image.new(mode, (across * tw, down * th), "white" if mode in ("L", "RGB") else None)
    failed = 0
    for k in range(min(count, across * down)):
        e = table[k * length:(k + 1) * length]
        at, size, compression = i32(e, 0), i32(e, 4), i32(e, 8)
        x, y = (k % across) * tw, (k // across) * th
        try:
            if compression == 0:
                tile = Image.frombytes(mode, (tw, th), data[28 + at:28 + at + size])
            elif compression == 1:
                colour = tuple(e[12:12 + channels])
                tile = Image.new(mode, (tw, th), colour if channels > 1 else colour[0])
            elif compression == 2:
                # A tile that names shared tables (the last byte of its
                # subtype) is decoded as it stands: tables it lacks make it
                # a complaint.
                tile = Image.open(io.BytesIO(data[28 + at:28 + at + size]))
                tile.load()
                if tile.mode != mode:
                    tile = tile.convert(mode)
            else:
                raise ValueError("compression %d" % compression)
        except Exception as err:  # a tile that cannot be read is counted, the rest drawn
            failed += 1
            if failed <= 5:
                print("tile %d: %s" % (k, err), file=sys.stderr)
            continue
        picture.paste(tile.crop((0, 0, tw, th)), (x, y))
    if failed > 5:
        print("%d tiles could not be read" % failed, file=sys.stderr)
    picture.crop((0, 0, width, height)).convert("RGB").save(dst)
    return 0


if __name__ == "__main__":
    sys.exit(main())
