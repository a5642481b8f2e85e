// The R12 DXF writer: plain text lines (no handles, no CLASSES or OBJECTS),
// polylines as POLYLINE/VERTEX/SEQEND, fills and edges as blocks placed by
// INSERTs. The output file gets HEADER, TABLES and, from the first block
// on, BLOCKS; the entities go to a temporary file beside the work folder's
// files that is appended at the end.
//
// The writer shares the pen tables, the output state and the helpers of the
// AC1015 writer (`TDxfExport`): its env, LastX/LastY and DeviceOrigin.
// Plain C++.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "exporters/dxf/dxf_export.h"
#include "platform/file_util.h"

namespace kv {

class TDxfR12Export {
 public:
  explicit TDxfR12Export(TDxfExport& shared) : s_(shared) {}
  ~TDxfR12Export();
  TDxfR12Export(const TDxfR12Export&) = delete;
  TDxfR12Export& operator=(const TDxfR12Export&) = delete;

  // Where the entities file is made (a unique name); empty: the output's
  // folder.
  std::string TempFolder;
  std::function<void(const std::string&)> Report;
  // 0, or the errno of the last failed file operation.
  int OutputErrorCode = 0;

  bool BeginDxfFile(const std::string& path, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int language);
  bool IsOpen() const { return out_ != nullptr; }
  // Completes and closes the output: 0, or the errno of a failed write
  // (reported with the path). The file replaces the output's name only
  // when complete; an old file of that name stays otherwise.
  int EndDxfFile();

  void PlotDxfLine(int state, double x, double y);
  void PlotDxfPolyline(int state, double x, double y);
  void WriteDxfCircle(double cx, double cy, double r, double scale, double offX, double offY);
  void WriteDxfArc(bool scaled, double fx, double fy, double cx, double cy, double r, double a1, double a2,
                   double scale, double offX, double offY);
  // method 1: single-byte stroke text (no style, no width factor).
  void WriteDxfText(int pen, const txtdatatyp& label, uint8_t charset, int method);

  void BeginDxfR12Block(int pen, bool fill);
  void EndDxfR12Block();
  void WriteDxfR12BlockInsert(int pen, bool fill);
  // The file has no image entity: a raster image of the page is counted,
  // and a completed file names the count.
  void LeaveOutImage() { ++imagesLeftOut_; }

 private:
  FILE* Target() const { return target_ == 0 ? out_ : ents_; }
  void Result(FILE* f);
  void Header(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int language);
  void Tables();
  void PolylineHeader(FILE* f);
  void EndPolyline();
  void Vertex(FILE* f, double x, double y);
  void Colour(FILE* f, int pen, bool text);
  void StartBlocks();
  void EndBlocks();
  void CloseAll(bool keepOutput);

  TDxfExport& s_;
  std::unique_ptr<TReplacingFile> file_;  // the output until it is complete
  FILE* out_ = nullptr;
  FILE* ents_ = nullptr;
  std::string path_;
  int target_ = 2;
  int polylineState_ = 0;
  int32_t fillBlocks_ = 0, lineBlocks_ = 0;
  int imagesLeftOut_ = 0;
  int32_t l0_ = 0;
  double l0mm_ = 0;
};

}  // namespace kv
