#!/usr/bin/python3
"""Picture overlap of two renderings of one drawing.

    overlap.py A.png B.png [--diff OUT.png] [--box-without-specks | --box-without-dots]
               [--tolerance N] [--f-score]

Prints "iou recall precision" of B's ink against A's (A is the reference:
recall is the share of A's ink that B covers, precision the share of B's
ink that A covers). Both pictures are laid on white paper and cropped to
their ink box (ink: a pixel farther than 40 levels from white in some
channel), each box is fitted into 512 x 512 keeping its aspect (a cell is
ink when any of its pixels is), and each mask is dilated by 2 cells before
it is compared with the other. The score of two empty pictures is 1, of one
empty and one inked 0.

The iou is strict about stroke widths: a line drawn one pixel wide against
the same line three pixels wide, or stroke-font text against filled,
smoothed glyphs, lowers it although every stroke lies where the other
picture has ink. --f-score adds a fourth number that forgives a width
difference within the tolerance: the harmonic mean of recall and precision, that is
the share of each picture's ink that lies within the same 2 cells of the
other's ink (the boundary F-measure). It uses the same masks, threshold and
tolerance for every pair, so a missing or misplaced stroke lowers it as
much as it lowers recall or precision.

--diff writes a picture of the two masks (black: both, red: A only, blue:
B only). --box-without-specks takes each ink box
without lone specks and isolated dots (the page-corner dots of imported
metafiles);
--box-without-dots without isolated dots only (pieces of ink at most 7 x 7
pixels with no other ink within 7 pixels), so that the thin lines at a
drawing's edge, which the speck rule can take for specks, keep setting the
box.

--tolerance N forgives N cells of disagreement at the edges: a cell of the
union that only one dilated mask has counts as shared when the other mask
comes within N cells of it. A line drawn a pixel wider or a pixel aside by
one program (pen widths rounded another way, antialiased edges lighter than
the ink level, a one-cell line that the fitting spreads over two cells)
then costs nothing, while a missing or extra feature costs its whole area
as before. It is symmetric: neither picture is the reference for it.

Used by scripts/compare-peers and scripts/compare-exports; import
`overlap` from Python for the numbers without printing.
"""
import sys

import numpy as np
from PIL import Image

# The pictures are made on this machine by korvane and the peers; a peer's
# picture of a large metafile frame passes Pillow's guard against hostile
# files (which warns above 89 and fails above 179 million pixels).
Image.MAX_IMAGE_PIXELS = None

SIDE = 512
INK_LEVEL = 40
DILATE = 2


def ink_mask(path):
    """The ink of a picture as a boolean array, on white paper."""
    image = Image.open(path)
    image.load()
    if image.mode in ("RGBA", "LA", "PA") or (image.mode == "P" and "transparency" in image.info):
        rgba = image.convert("RGBA")
        paper = Image.new("RGBA", rgba.size, (255, 255, 255, 255))
        paper.alpha_composite(rgba)
        image = paper
    rgb = np.asarray(image.convert("RGB"), dtype=np.int16)
    return (255 - rgb).max(axis=2) > INK_LEVEL


def without_specks(mask):
    """The mask without lone specks: isolated dots (see without_dots) of up
    to a hundredth of the picture's side, such as those an EMF or PDF import
    marks the page's corners with. They are drawn with the pen's width, so
    that on a drawing fitted to a larger paper they grow with it; a thin
    line at the drawing's edge is never one."""
    side = max(7, min(mask.shape) // 100)
    return without_dots(mask, side, side)


def window_counts(mask, r):
    """The ink pixels in the (2r+1) x (2r+1) pixels around each pixel."""
    h, w = mask.shape
    n = 2 * r + 1
    c = np.pad(np.pad(mask.astype(np.int32), r).cumsum(0).cumsum(1), ((1, 0), (1, 0)))
    return c[n:n + h, n:n + w] - c[0:h, n:n + w] - c[n:n + h, 0:w] + c[0:h, 0:w]


def without_dots(mask, side=7, clear=7):
    """The mask without isolated dots: pieces of ink (8-connected) at most
    side x side pixels with no other ink within clear pixels of their box
    (a line is never one). Without scipy: ink whose 15 x 15 pixels around
    it hold nothing beyond its own 5 x 5, which catches dots of up to 3 x 3."""
    try:
        from scipy import ndimage
    except ImportError:
        return mask & (window_counts(mask, 7) > window_counts(mask, 2))
    labels, _ = ndimage.label(mask, structure=np.ones((3, 3), dtype=bool))
    h, w = mask.shape
    dots = []
    for index, box in enumerate(ndimage.find_objects(labels), start=1):
        if box is None or box[0].stop - box[0].start > side or box[1].stop - box[1].start > side:
            continue
        around = labels[max(0, box[0].start - clear):min(h, box[0].stop + clear),
                        max(0, box[1].start - clear):min(w, box[1].stop + clear)]
        if np.all((around == 0) | (around == index)):
            dots.append(index)
    return mask & ~np.isin(labels, dots)


def fitted(mask, specks=True):
    """The ink box of a mask fitted into SIDE x SIDE (any-ink cells); with
    specks False the box is that of the ink without lone specks, with
    specks "dots" without isolated dots."""
    out = np.zeros((SIDE, SIDE), dtype=bool)
    boxed = mask if specks is True else without_dots(mask) if specks == "dots" else without_specks(mask)
    if not boxed.any():
        boxed = mask
    rows = np.flatnonzero(boxed.any(axis=1))
    if rows.size == 0:
        return out
    cols = np.flatnonzero(boxed.any(axis=0))
    box = mask[rows[0]:rows[-1] + 1, cols[0]:cols[-1] + 1]
    h, w = box.shape
    scale = (SIDE - 1) / max(h - 1, w - 1, 1)
    ys, xs = np.nonzero(box)
    out[np.rint(ys * scale).astype(int), np.rint(xs * scale).astype(int)] = True
    if scale > 1:
        # An enlarged box leaves gaps between its cells: close them by the
        # scale so that a line stays a line.
        out = dilate(out, int(np.ceil(scale / 2)))
    return out


def dilate(mask, steps):
    out = mask.copy()
    for _ in range(steps):
        grown = out.copy()
        grown[1:, :] |= out[:-1, :]
        grown[:-1, :] |= out[1:, :]
        grown[:, 1:] |= out[:, :-1]
        grown[:, :-1] |= out[:, 1:]
        out = grown
    return out


def overlap(reference, candidate, diff=None, specks=True, tolerance=0):
    """(iou, recall, precision) of candidate's ink against reference's;
    tolerance: see --tolerance."""
    a = fitted(ink_mask(reference), specks)
    b = fitted(ink_mask(candidate), specks)
    if not a.any() and not b.any():
        return 1.0, 1.0, 1.0
    if not a.any() or not b.any():
        return 0.0, 0.0, 0.0
    da, db = dilate(a, DILATE), dilate(b, DILATE)
    union = da | db
    if tolerance > 0:
        near_a, near_b = dilate(da, tolerance), dilate(db, tolerance)
        disputed = (da & ~near_b) | (db & ~near_a)
        iou = 1.0 - float(disputed.sum()) / float(union.sum())
    else:
        iou = float((da & db).sum()) / float(union.sum())
    recall = float((a & db).sum()) / float(a.sum())
    precision = float((b & da).sum()) / float(b.sum())
    if diff:
        picture = np.full((SIDE, SIDE, 3), 255, dtype=np.uint8)
        picture[a & ~db] = (220, 0, 0)
        picture[b & ~da] = (0, 0, 220)
        picture[(a & db) | (b & da)] = (0, 0, 0)
        Image.fromarray(picture).save(diff)
    return iou, recall, precision


def f_score(recall, precision):
    """The harmonic mean of recall and precision (0 when both are 0)."""
    return 2 * recall * precision / (recall + precision) if recall + precision > 0 else 0.0


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    diff = None
    if "--diff" in argv:
        diff = argv[argv.index("--diff") + 1]
        args.remove(diff)
    tolerance = 0
    if "--tolerance" in argv:
        value = argv[argv.index("--tolerance") + 1]
        args.remove(value)
        tolerance = int(value)
    if len(args) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    specks = "dots" if "--box-without-dots" in argv else "--box-without-specks" not in argv
    iou, recall, precision = overlap(args[0], args[1], diff, specks, tolerance)
    line = f"{iou:.3f} {recall:.3f} {precision:.3f}"
    if "--f-score" in argv:
        line += f" {f_score(recall, precision):.3f}"
    print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
