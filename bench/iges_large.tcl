# Writes a large IGES file of trimmed surfaces for bench_iges: a field of
# faces on B-spline surfaces, cylinders, spheres and tori, each copy turned
# and moved, written in faces mode (144 over 128 and 120, bounded by 142
# curves on surfaces). COPIES sets the number of copies of the four faces
# (default 600, about 10 MB).
#   OUT=DIR [COPIES=N] occt-draw -b -f bench/iges_large.tcl   -> DIR/large.igs
pload MODELING DATAEXCHANGE
set out $env(OUT)
set copies 600
if {[info exists env(COPIES)]} { set copies $env(COPIES) }

bsplinesurf s1 \
  3 2 0 4 1 4 \
  3 2 0 4 1 4 \
  0 0 0 1  10 0 4 1  20 0 0 1  30 0 2 1 \
  0 10 3 1  10 10 8 2  20 10 5 1  30 10 0 1 \
  0 20 0 1  10 20 2 1  20 20 6 1  30 20 1 1 \
  0 30 2 1  10 30 0 1  20 30 3 1  30 30 0 1
mkface f1 s1
cylinder s2 6
mkface f2 s2 0 5 0 15
sphere s3 7
mkface f3 s3 0 6 -1.2 1.2
torus s4 9 2
mkface f4 s4 0 6.2831853071795862 0 6.2831853071795862

set faces {}
for {set i 0} {$i < $copies} {incr i} {
  set x [expr {($i % 25) * 60}]
  set y [expr {($i / 25) * 60}]
  foreach k {1 2 3 4} {
    copy f$k c${k}_$i
    trotate c${k}_$i 0 0 0 0 0 1 [expr {($i * 7 + $k * 30) % 360}]
    ttranslate c${k}_$i $x $y [expr {$k * 5}]
    lappend faces c${k}_$i
  }
}
eval compound $faces all
param write.iges.unit MM
param write.iges.brep.mode 0
brepiges all $out/large.igs
exit
