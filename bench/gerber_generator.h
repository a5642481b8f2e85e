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

// One flash of an aperture macro generated to stress the join of its
// primitives: `count` primitives of a kind on a grid of 100 columns whose
// neighbours overlap (0.03 inch apart, 0.05 inch wide), each followed by a
// clear circle (a pad and its hole) when `holes`; kind "mesh" is `count`
// thin centre lines each way, all crossing.
inline std::string GenerateMacroFlash(const std::string& kind, int count, bool holes) {
  std::string g = "%FSLAX36Y36*%\n%MOIN*%\n%AMM*\n";
  char buf[160];
  auto add = [&g, &buf](int n) {
    g.append(buf, std::size_t(n));
    g += "*\n";
  };
  if (kind == "mesh") {
    for (int i = 0; i < count; ++i)
      add(std::snprintf(buf, sizeof buf, "21,1,10,0.002,5,%.4f,0", i * 10.0 / count));
    for (int i = 0; i < count; ++i)
      add(std::snprintf(buf, sizeof buf, "21,1,0.002,10,%.4f,5,0", i * 10.0 / count));
  }
  // A dark line one way and a clear line the other, in turn: each clear
  // line cuts every dark one before it.
  if (kind == "mesh in turn") {
    for (int i = 0; i < count; ++i) {
      add(std::snprintf(buf, sizeof buf, "21,1,1.6,0.0004,0,%.4f,0", -0.8 + i * 1.6 / count));
      add(std::snprintf(buf, sizeof buf, "21,0,0.0004,1.6,%.4f,0,0", -0.8 + i * 1.6 / count));
    }
  }
  // Octagons over one place, turned and moved a little, dark and clear in
  // turn.
  if (kind == "crowd") {
    for (int i = 0; i < count; ++i)
      add(std::snprintf(buf, sizeof buf, "5,%d,8,%.4f,%.4f,0.8,%d", i % 2 == 0 ? 1 : 0, (i % 30) * 0.02,
                        (i / 30) * 0.02, i % 45));
  }
  const bool primitives = kind == "mesh" || kind == "mesh in turn" || kind == "crowd";
  for (int i = 0; !primitives && i < count; ++i) {
    const double x = (i % 100) * 0.03, y = (i / 100) * 0.03;
    if (kind == "circle") add(std::snprintf(buf, sizeof buf, "1,1,0.05,%.4f,%.4f", x, y));
    if (kind == "thermal") add(std::snprintf(buf, sizeof buf, "7,%.4f,%.4f,0.05,0.035,0.008,0", x, y));
    if (kind == "moire")
      add(std::snprintf(buf, sizeof buf, "6,%.4f,%.4f,0.05,0.005,0.005,3,0.003,0.06,0", x, y));
    if (kind == "outline") {
      add(std::snprintf(buf, sizeof buf, "4,1,4,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,0",
                        x - 0.025, y - 0.02, x + 0.025, y - 0.02, x + 0.03, y + 0.02, x - 0.02, y + 0.025,
                        x - 0.025, y - 0.02));
    }
    if (holes) add(std::snprintf(buf, sizeof buf, "1,0,0.02,%.4f,%.4f", x, y));
  }
  g += "%\n%ADD10M*%\n";
  // A crowd is flashed over a dark region a little larger than it.
  if (kind == "mesh in turn" || kind == "crowd")
    g += "%ADD11C,0.004*%\nD11*\nG36*\nX-1200000Y-1200000D02*\nX1200000Y-1200000D01*\n"
         "X1200000Y1200000D01*\nX-1200000Y1200000D01*\nX-1200000Y-1200000D01*\nG37*\n";
  g += "D10*\nX0Y0D03*\nM02*\n";
  return g;
}

// A panel: a macro of 100 circles stepped and repeated `side` x `side`
// times.
inline std::string GenerateMacroPanel(int side) {
  std::string g = "%FSLAX36Y36*%\n%MOIN*%\n%AMM*\n";
  char buf[96];
  for (int i = 0; i < 100; ++i) {
    const int n = std::snprintf(buf, sizeof buf, "1,1,0.02,%.2f,%.2f*\n", (i % 10) * 0.03, (i / 10) * 0.03);
    g.append(buf, std::size_t(n));
  }
  const int n = std::snprintf(
      buf, sizeof buf, "%%\n%%ADD10M*%%\n%%SRX%dY%dI0.5J0.5*%%\nD10*\nX0Y0D03*\n%%SR*%%\n", side, side);
  g.append(buf, std::size_t(n));
  g += "M02*\n";
  return g;
}

}  // namespace kvbench
