#!/usr/bin/env python3
"""Reads an SWF file with an independent parser (yaswfp) and reports it.

    swf_frames.py FILE.swf FOLDER

Prints one line of JSON: the signature, version, frame size in twips, frame
count and, per shown frame, the picture tags it defined (kind, size) and
whether it stops the movie. Each frame's picture is decoded (zlib pixels, or
JPEG through Pillow) and written as FOLDER/frameN.ppm (N from 1).
"""
import json
import struct
import sys
import zlib

from PIL import Image
from yaswfp import swfparser


def main():
    swf = swfparser.parsefile(sys.argv[1])
    folder = sys.argv[2]
    h = swf.header
    frames = []
    current = {"pictures": [], "stops": False, "shapes": 0, "placed": 0}
    for tag in swf.tags:
        name = tag.name
        if name == "DefineBitsLossless":
            raw = tag.raw_payload
            _cid, fmt, w, h2 = struct.unpack("<HBHH", raw[:7])
            pixels = zlib.decompress(raw[7:])
            if fmt != 5 or len(pixels) != w * h2 * 4:
                raise SystemExit("bad lossless picture: format %d, %d bytes" % (fmt, len(pixels)))
            rgb = bytearray(w * h2 * 3)
            rgb[0::3] = pixels[1::4]
            rgb[1::3] = pixels[2::4]
            rgb[2::3] = pixels[3::4]
            img = Image.frombytes("RGB", (w, h2), bytes(rgb))
            current["pictures"].append({"kind": "lossless", "width": w, "height": h2})
            current["image"] = img
        elif name == "DefineBitsJPEG2":
            import io
            img = Image.open(io.BytesIO(b"\xff\xd8" + tag.ImageData)).convert("RGB")
            current["pictures"].append({"kind": "jpeg", "width": img.width, "height": img.height})
            current["image"] = img
        elif name == "DefineShape":
            current["shapes"] += 1
        elif name == "PlaceObject2":
            current["placed"] += 1
        elif name == "DoAction":
            current["stops"] = any(a.name == "ActionStop" for a in tag.Actions)
        elif name == "ShowFrame":
            img = current.pop("image", None)
            if img is not None:
                img.save("%s/frame%d.ppm" % (folder, len(frames) + 1))
            frames.append(current)
            current = {"pictures": [], "stops": False, "shapes": 0, "placed": 0}
        elif name.startswith("Failing") or "Unspecified" in name:
            raise SystemExit("unreadable tag " + name)
    print(json.dumps({
        "signature": h.Signature,
        "version": h.Version,
        "frameSize": list(h.FrameSize),
        "frameCount": h.FrameCount,
        "frames": frames,
    }))


main()
