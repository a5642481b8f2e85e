// Whole records of an AC1015 DXF file, written group by group through a
// DL_WriterA: the header start, table records, the fixed tables, blocks,
// entities and the OBJECTS section. The records are those of the DXF
// reader (formats/dxf_records.h); lengths are drawing units, angles
// degrees.
//
// Handles: the fixed tables and objects carry fixed handles below 0x30;
// everything else takes the writer's next handle.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exporters/dxf/dl_attributes.h"
#include "exporters/dxf/dl_writer_a.h"
#include "formats/dxf_records.h"

namespace kv {

// One row of the export's line-type table: what an LTYPE record of that
// name holds after its flags.
struct DL_LineTypeRow {
  std::string name;              // matched without regard to case
  std::string description;       // group 3
  double length = 0;             // group 40
  std::vector<double> elements;  // groups 49: dashes positive, gaps negative, dots 0
};

// The code pages of $DWGCODEPAGE by the export's language (0 to 4).
inline constexpr std::string_view kDxfCodePages[] = {"ANSI_932", "ANSI_1252", "ANSI_949", "ANSI_936",
                                                     "ANSI_950"};

class DL_Dxf {
 public:
  DL_Dxf() = default;  // version 3, AC1015

  // Creates the writer of `path` with its counter at 0x30; nullptr when the
  // file cannot be created (the errno in `error` when given).
  std::unique_ptr<DL_WriterA> OpenWriter(const std::string& path, uint8_t version, int* error = nullptr);

  // The comment, the HEADER section with $ACADVER, $DWGCODEPAGE of the
  // language (an unknown one: ANSI_932) and $HANDSEED; the section stays
  // open.
  void EmitHeader(DL_WriterA& w, int language) const;

  // ---- entities ----
  void EmitLine(DL_WriterA& w, double x1, double y1, double z1, double x2, double y2, double z2,
                const DL_Attributes& a) const;
  // LWPOLYLINE; its vertices follow through EmitVertex.
  void EmitPolyline(DL_WriterA& w, int32_t count, double width, int32_t flags, const DL_Attributes& a) const;
  // Group 42 only for a bulge whose magnitude exceeds 1e-10.
  void EmitVertex(DL_WriterA& w, double x, double y, double z, double bulge) const;
  void EmitPolylineEnd(DL_WriterA&) const {}
  void EmitCircle(DL_WriterA& w, double cx, double cy, double cz, double radius,
                  const DL_Attributes& a) const;
  // TEXT: rotation and oblique angle in degrees; groups 51, 41, 71, 72, 73
  // only when they differ from their defaults (an unset width factor is
  // 1), the alignment point only when an alignment is set.
  void EmitText(DL_WriterA& w, const DL_TextData& t, const DL_Attributes& a) const;
  // HATCH up to its loop count; then per loop EmitHatchLoop, its edges and
  // EmitHatchLoopEnd, and last EmitHatchPattern.
  void EmitHatch(DL_WriterA& w, const DL_HatchData& h, const DL_Attributes& a) const;
  void EmitHatchLoop(DL_WriterA& w, int32_t pathType, int32_t edgeCount) const;
  void EmitHatchEdge(DL_WriterA& w, const DL_HatchEdgeData& e) const;
  void EmitHatchLoopEnd(DL_WriterA& w) const;
  void EmitHatchPattern(DL_WriterA& w, const DL_HatchData& h) const;
  // IMAGE; reserves the handle of its IMAGEDEF and returns it.
  int32_t EmitImage(DL_WriterA& w, const DL_ImageData& image, const DL_Attributes& a) const;
  void EmitImageDef(DL_WriterA& w, int32_t handle, const DL_ImageData& image) const;

  // ---- table records and blocks ----
  // A LAYER record (nothing for an empty name): "0" has handle 10, colours
  // of 256 and more are written as 7, negative ones (a layer that is off)
  // stay; "defpoints" in any case is not plotted (290 0).
  void EmitLayer(DL_WriterA& w, const DL_LayerData& layer, const DL_Attributes& a) const;
  // An LTYPE record (nothing for an empty name): BYBLOCK, BYLAYER and
  // CONTINUOUS in any case have handles 14, 15 and 16; the rest of the
  // record comes from the row of `table` with the name (none: the record
  // ends after its flags).
  void EmitLineType(DL_WriterA& w, const DL_LineTypeData& type, std::span<const DL_LineTypeRow> table) const;
  // BLOCK (nothing for an empty name) and ENDBLK; the three layout blocks
  // have fixed handles.
  void EmitBlock(DL_WriterA& w, const DL_BlockData& block) const;
  void EmitBlockEnd(DL_WriterA& w, std::string_view name) const;

  // ---- fixed tables and objects ----
  void EmitViewportTable(DL_WriterA& w) const;
  void EmitStyleTable(DL_WriterA& w) const;
  void EmitViewTable(DL_WriterA& w) const;
  void EmitUcsTable(DL_WriterA& w) const;
  // The five reals go to groups 41, 42, 44, 140 and 147 (arrow size,
  // extension-line offset and extension, text height and gap).
  void EmitDimStyleTable(DL_WriterA& w, double arrowSize, double extensionOffset, double extensionExtension,
                         double textHeight, double textGap) const;
  // BLOCK_RECORD with the three layout blocks; the caller ends the table.
  void EmitBlockRecords(DL_WriterA& w) const;
  // The OBJECTS section up to one IMAGEDEF per record of the image list.
  void EmitObjects(DL_WriterA& w, const DL_ImageData* images) const;
  void EmitObjectsEnd(DL_WriterA& w) const;

  uint8_t Version() const { return version_; }

 private:
  uint8_t version_ = DL_Writer::kVersionAC1015;
};

}  // namespace kv
