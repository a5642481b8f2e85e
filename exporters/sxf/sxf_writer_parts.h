// The SXF writer's own records, shared by its source files.
#pragma once

#include "bridge/sxf_records.h"
#include "exporters/sxf/sxf_writer.h"
#include "formats/sxf_binding.h"
#include "model/polygon_store.h"

namespace kv {

// One record buffer per record kind, reused for the whole export; the
// POLYLINE record is made by libquillet.so.
struct TSxfWriter::TRecords {
  sxf::LineRecord line{};
  sxf::CircleRecord circle{};
  sxf::ArcRecord arc{};
  sxf::TextRecord text{};
  sxf::AttributeRecord attribute{};
  sxf::SfigLocateRecord locate{};
  void* polyline = nullptr;
};

// A filled polygon of the collection pass: its composite-curve node in the
// writer list (the composite-curve record, then the style record), the
// polygon and the scales it was drawn with.
struct TSxfWriter::TFillArea {
  sxf::SxfAssemblyNode* node = nullptr;
  uint32_t polygon = 0;
  double xScale = 1, yScale = 1;
  int styleType = 20;  // 18 hatching, 20 colour
  void* style = nullptr;
  bool outside = false;  // its outer boundary lies wholly outside the window
};

// One piece of a fill's boundary: a vertex, or an arc's start, centre and
// end vertices.
struct TBoundaryPiece {
  bool arc = false;
  TPolygonVertex start, centre, end;
};

}  // namespace kv
