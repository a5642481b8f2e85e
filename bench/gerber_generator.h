// A generated RS-274X copper layer with the mix of a KiCad plot: RoundRect
// macro pads, round and rectangular flashes, tracks, arcs and filled zones
// (regions with arcs), in millimetres with six decimals. Deterministic.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kvbench {

// About `bytes` of Gerber text.
inline std::string GenerateGerberLayer(std::size_t bytes) {
  std::string g;
  g.reserve(bytes + 4096);
  auto line = [&g](const char* format, auto... v) {
    char buf[160];
    const int n = std::snprintf(buf, sizeof buf, format, v...);
    if (n > 0) g.append(buf, std::size_t(n) < sizeof buf ? std::size_t(n) : sizeof buf - 1);
    g += '\n';
  };
  g += "%TF.GenerationSoftware,Korvane,bench_gerber_import*%\n%TF.FileFunction,Copper,L1,Top*%\n";
  g += "%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\nG01*\n";
  g += "%AMRoundRect*\n0 Rectangle with rounded corners*\n";
  g += "0 $1 Rounding radius*\n0 $2 $3 $4 $5 $6 $7 $8 $9 X,Y pos of 4 corners*\n";
  g += "0 Add a 4 corners polygon primitive as pad body*\n";
  g += "4,1,4,$2,$3,$4,$5,$6,$7,$8,$9,$2,$3,0*\n";
  g += "0 Add four circle primitives for the rounded corners*\n";
  g += "1,1,$1+$1,$2,$3*\n1,1,$1+$1,$4,$5*\n1,1,$1+$1,$6,$7*\n1,1,$1+$1,$8,$9*\n";
  g += "0 Add four rect primitives between the rounded corners*\n";
  g += "20,1,$1+$1,$2,$3,$4,$5,0*\n20,1,$1+$1,$4,$5,$6,$7,0*\n";
  g += "20,1,$1+$1,$6,$7,$8,$9,0*\n20,1,$1+$1,$8,$9,$2,$3,0*%\n";
  g += "%ADD10RoundRect,0.250000X-0.450000X-0.350000X0.450000X-0.350000X0.450000X0.350000X-0.450000X0."
       "350000X0*%\n";
  g += "%ADD11C,1.600000*%\n%ADD12R,1.700000X1.700000*%\n%ADD13C,0.250000*%\n%ADD14C,0.800000*%\n";
  g += "%ADD15C,0.400000*%\n";
  uint32_t seed = 12345;
  auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(range));
  };
  auto mm = [](int um) { return int64_t(um) * 1000; };  // micrometres to file units
  while (g.size() < bytes) {
    const int x = 10000 + next(180000), y = -(10000 + next(130000));  // micrometres
    switch (next(5)) {
      case 0:  // SMD pads of a part
        g += "D10*\n";
        for (int k = 0; k < 8; ++k) line("X%lldY%lldD03*", (long long)mm(x + k * 1270), (long long)mm(y));
        break;
      case 1:  // through-hole pads and a via
        g += "D11*\n";
        for (int k = 0; k < 4; ++k) line("X%lldY%lldD03*", (long long)mm(x), (long long)mm(y - k * 2540));
        g += "D12*\n";
        line("X%lldY%lldD03*", (long long)mm(x + 2540), (long long)mm(y));
        g += "D14*\n";
        line("X%lldY%lldD03*", (long long)mm(x + 5080), (long long)mm(y));
        break;
      case 2: {  // a track of segments
        g += next(2) ? "D13*\n" : "D15*\n";
        int px = x, py = y;
        line("X%lldY%lldD02*", (long long)mm(px), (long long)mm(py));
        for (int k = 0; k < 6; ++k) {
          if (next(2))
            px += 500 + next(5000);
          else
            py -= 500 + next(5000);
          line("X%lldY%lldD01*", (long long)mm(px), (long long)mm(py));
        }
        break;
      }
      case 3: {  // an arc of a track
        g += "D13*\nG75*\n";
        const int r = 1000 + next(4000);
        line("X%lldY%lldD02*", (long long)mm(x + r), (long long)mm(y));
        line("G03*\nX%lldY%lldI%lldJ0D01*", (long long)mm(x), (long long)mm(y + r), (long long)mm(-r));
        g += "G01*\n";
        break;
      }
      default: {  // a zone: a region with straight and arc edges
        const int w = 2000 + next(8000), h = 2000 + next(8000), r = 500;
        g += "G36*\n";
        line("X%lldY%lldD02*", (long long)mm(x + r), (long long)mm(y));
        line("X%lldY%lldD01*", (long long)mm(x + w - r), (long long)mm(y));
        line("G03*\nX%lldY%lldI0J%lldD01*", (long long)mm(x + w), (long long)mm(y + r), (long long)mm(r));
        line("G01*\nX%lldY%lldD01*", (long long)mm(x + w), (long long)mm(y + h));
        line("X%lldY%lldD01*", (long long)mm(x), (long long)mm(y + h));
        line("X%lldY%lldD01*", (long long)mm(x), (long long)mm(y + r));
        line("G03*\nX%lldY%lldI%lldJ0D01*", (long long)mm(x + r), (long long)mm(y), (long long)mm(r));
        g += "G01*\nG37*\n";
        break;
      }
    }
  }
  g += "M02*\n";
  return g;
}

// `count` flashes of one round aperture on a grid of 1000 columns (inches,
// 2.4 format), as a board of many pads or a drilled panel gives them.
inline std::string GenerateFlashBoard(int count) {
  std::string g = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\nD10*\n";
  g.reserve(std::size_t(count) * 16 + 64);
  char buf[48];
  for (int i = 0; i < count; ++i) {
    const int n = std::snprintf(buf, sizeof buf, "X%dY%dD03*\n", i % 1000 * 200, i / 1000 * 200);
    g.append(buf, std::size_t(n));
  }
  g += "M02*\n";
  return g;
}

}  // namespace kvbench
