// The DXF version dispatcher: the seven common operations go to the R12
// writer while the version setting is 0 and to the AC1015 writer
// otherwise. The setting is read at every call. Plain C++.
#pragma once

#include <cstdint>
#include <string>

#include "exporters/dxf/dxf_export.h"
#include "exporters/dxf/dxf_r12.h"

namespace kv {

class TDxfDispatch {
 public:
  // The version setting the calls read (nullptr: the AC1015 writer).
  const uint8_t* AcadVersion = nullptr;
  TDxfExport current;
  TDxfR12Export r12{current};

  bool R12() const { return AcadVersion && *AcadVersion == 0; }

  bool BeginDxfFile(const std::string& path, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int language) {
    return R12() ? r12.BeginDxfFile(path, x0, y0, x1, y1, language)
                 : current.BeginDxfFile(path, x0, y0, x1, y1, language);
  }
  bool IsOpen() const { return r12.IsOpen() || current.IsOpen(); }
  int EndDxfFile() { return R12() ? r12.EndDxfFile() : current.EndDxfFile(); }
  void PlotDxfLine(int state, double x, double y) {
    R12() ? r12.PlotDxfLine(state, x, y) : current.PlotDxfLine(state, x, y);
  }
  void PlotDxfPolyline(int state, double x, double y) {
    R12() ? r12.PlotDxfPolyline(state, x, y) : current.PlotDxfPolyline(state, x, y);
  }
  void WriteDxfCircle(double cx, double cy, double r, double scale, double offX, double offY) {
    R12() ? r12.WriteDxfCircle(cx, cy, r, scale, offX, offY)
          : current.WriteDxfCircle(cx, cy, r, scale, offX, offY);
  }
  void WriteDxfArc(bool scaled, double fx, double fy, double cx, double cy, double r, double a1, double a2,
                   double scale, double offX, double offY) {
    R12() ? r12.WriteDxfArc(scaled, fx, fy, cx, cy, r, a1, a2, scale, offX, offY)
          : current.WriteDxfArc(scaled, fx, fy, cx, cy, r, a1, a2, scale, offX, offY);
  }
  void WriteDxfText(int pen, const txtdatatyp& label, uint8_t charset, int method) {
    R12() ? r12.WriteDxfText(pen, label, charset, method) : current.WriteDxfText(pen, label, charset, method);
  }
};

}  // namespace kv
