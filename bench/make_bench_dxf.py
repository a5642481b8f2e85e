#!/usr/bin/python3
# Writes the DXF of bench_dxf: about 3 MB of lines, polylines, arcs, texts,
# MTEXT, inserts with arrays and hatches (solid and patterned, polyline and
# edge paths with arcs, elliptic arcs and splines, islands), drawn from a
# fixed seed so that every run reads the same file.
#
#   /usr/bin/python3 make_bench_dxf.py OUT.dxf   (needs python3-ezdxf)
import random
import sys

import ezdxf

random.seed(20261213)
doc = ezdxf.new("R2000")
msp = doc.modelspace()
for i in range(1, 8):
    doc.layers.add("L%d" % i, color=i)


def layer():
    return {"layer": "L%d" % random.randint(1, 7)}


def xy(w=2000, h=1400):
    return (random.uniform(0, w), random.uniform(0, h))


# A block of a part with a hatched face, placed alone and in arrays.
part = doc.blocks.new("PART", base_point=(0, 0))
part.add_lwpolyline([(0, 0), (20, 0), (20, 12, 0.4), (0, 12)], close=True, format="xyb")
part.add_circle((10, 6), 3)
part.add_line((0, 6), (20, 6))
h = part.add_hatch(color=3)
h.paths.add_polyline_path([(2, 2), (8, 2), (8, 10), (2, 10)], is_closed=True)
part.add_text("P", dxfattribs={"height": 2}).set_placement((12, 8))

for n in range(6000):
    x, y = xy()
    msp.add_line((x, y), (x + random.uniform(-40, 40), y + random.uniform(-40, 40)), dxfattribs=layer())
for n in range(1600):
    x, y = xy()
    pts = [(x + random.uniform(-30, 30), y + random.uniform(-30, 30), 0, 0, random.choice([0, 0, 0.3, -0.5]))
           for _ in range(random.randint(3, 9))]
    msp.add_lwpolyline(pts, format="xyseb", close=random.random() < 0.4, dxfattribs=layer())
for n in range(2000):
    msp.add_arc(xy(), random.uniform(1, 25), random.uniform(0, 360), random.uniform(0, 360),
                dxfattribs=layer())
for n in range(1000):
    msp.add_circle(xy(), random.uniform(1, 15), dxfattribs=layer())
for n in range(1600):
    t = msp.add_text("TEXT %d" % n, dxfattribs=dict(layer(), height=random.uniform(1.5, 5),
                                                     rotation=random.choice([0, 0, 90, 30])))
    t.set_placement(xy())
for n in range(400):
    m = msp.add_mtext("Note %d\\Pline two of the note\\Pthird" % n, dxfattribs=dict(layer(), char_height=2.5))
    m.set_location(xy())
for n in range(200):
    r = msp.add_blockref("PART", xy(), dxfattribs=dict(layer(), rotation=random.choice([0, 90, 45])))
    if n % 3 == 0:
        r.grid(size=(random.randint(1, 4), random.randint(2, 5)), spacing=(15, 25))
for n in range(800):
    x, y = xy()
    h = msp.add_hatch(color=random.randint(1, 7), dxfattribs=layer())
    if n % 3 == 0:
        h.set_pattern_fill(random.choice(["ANSI31", "ANSI37", "NET"]), scale=random.uniform(0.5, 2),
                           angle=random.choice([0, 45, 30]))
    kind = n % 4
    if kind == 0:
        h.paths.add_polyline_path([(x, y, 0.3), (x + 20, y, 0), (x + 20, y + 15, -0.2), (x, y + 15, 0)],
                                  is_closed=True)
        h.paths.add_polyline_path([(x + 5, y + 5), (x + 15, y + 5), (x + 15, y + 10), (x + 5, y + 10)],
                                  is_closed=True, flags=16)
    elif kind == 1:
        e = h.paths.add_edge_path()
        e.add_line((x, y), (x + 20, y))
        e.add_arc((x + 20, y + 8), 8, 270, 90)
        e.add_line((x + 20, y + 16), (x, y + 16))
        e.add_line((x, y + 16), (x, y))
    elif kind == 2:
        e = h.paths.add_edge_path()
        e.add_ellipse((x + 10, y + 5), major_axis=(10, 0), ratio=0.5, start_angle=0, end_angle=180)
        e.add_line((x, y + 5), (x + 20, y + 5))
    else:
        e = h.paths.add_edge_path()
        e.add_spline(control_points=[(x, y), (x + 6, y - 6), (x + 14, y + 6), (x + 20, y)],
                     knot_values=[0, 0, 0, 0, 1, 1, 1, 1])
        e.add_line((x + 20, y), (x, y))

doc.saveas(sys.argv[1])
