// Blocks, inserts and the point transform of the DXF reader.
//
// A BLOCK's entities are stored (StoreBlockEntity) while its definition is
// open and drawn again for every INSERT of it (DrawDxfInsert). While an
// insert is expanded the reader holds a stack of insert levels, one per
// nesting level, each with the transform from its block's coordinates to
// the drawing's (its own and those of every enclosing insert) and the
// array of copies it draws.
//
// An entity drawer:
//   - outside a block definition: ApplyAttributes (dxf_tables.h), then for
//     each copy of ForEachInsertCopy(r.Blocks, ...) every point goes through
//     TransformPoint (the entity's OCS, then the insert), the copy's offset
//     is added and the sum is multiplied by 40;
//   - inside a block definition (Blocks.inBlockDefinition): stores its
//     record with StoreBlockEntity instead, giving it its working arrays;
//   - when an insert is expanded, TDxfHooks::storedEntity draws each stored
//     record; the drawer makes the record's OCS the reader's EntityOcs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "formats/affine.h"
#include "formats/dxf_records.h"
#include "importers/dxf/dxf_hatch.h"
#include "importers/dxf/dxf_output.h"
#include "platform/work_budget.h"

namespace kv {

class TDxfReader;

// Blocks nested deeper than this are not expanded (a block that inserts
// itself ends here).
inline constexpr int kMaxInsertDepth = 32;
// The copies one INSERT draws, its own array and those of every block it
// holds, over all levels; the rest are left out.
inline constexpr int64_t kMaxInsertCopies = 100000;
// The HPGL/2 output that inserts may bring an input to: 128 bytes for every
// byte of the DXF file, at least 8 MiB and at most 1 GiB. Copies of block
// entities met past it are left out (TDxfBlocks::cutCopies), so that a
// small file of blocks inserting themselves cannot write hundreds of
// megabytes; a 100 x 100 array of a ten-line block writes about 2.5 MB.
inline constexpr uint64_t kDxfOutputPerInputByte = 128;
inline constexpr uint64_t kDxfOutputFloor = uint64_t(8) << 20;
inline constexpr uint64_t kDxfOutputCap = uint64_t(1) << 30;
uint64_t DxfOutputLimit(uint64_t inputBytes);

// The record of a stored entity; the variant alternative follows the kind.
using TDxfEntityRecord =
    std::variant<std::monostate, DL_PointData, DL_LineData, DL_PolylineData, DL_SplineData, DL_ArcData,
                 DL_CircleData, DL_EllipseData, DL_InsertData, DL_TextData, DL_MTextData, THatch,
                 DL_ImageData, DL_TraceData, DL_LeaderData>;

// An entity of a block: its kind is the state number of its item (dsLine,
// dsInsert, ...).
struct TEntityType {
  int32_t kind = 0;
  std::string layer;
  TDxfEntityRecord data;
};

struct TBlockType {
  DL_BlockData block;
  std::vector<TEntityType> entities;  // in file order
};

// One level of the insert being expanded.
struct TInsertType {
  std::string layer;  // the INSERT's layer
  // Block coordinates to drawing coordinates: base point, scale, rotation,
  // insertion point and the INSERT's OCS, then every enclosing level's.
  TAffine3 transform;
  double rotation = 0;            // degrees, summed over the levels
  double xScale = 1, yScale = 1;  // multiplied over the levels
  int32_t columns = 1, rows = 1;  // of this level's array
  double columnSpacing = 0, rowSpacing = 0;
  // The offset of the enclosing levels' copy being drawn, along the
  // drawing's axes.
  double baseDx = 0, baseDy = 0;
  // The copies of this level that are drawn (columns x rows, or fewer when
  // the limit cut them), in rows of columns.
  int64_t copies = 1;
};

struct TDxfBlocks {
  std::vector<TBlockType> blocks;
  std::unordered_map<std::string, std::size_t> byName;  // the first block of a name
  std::size_t openBlock = 0;
  bool inBlockDefinition = false;

  // The insert levels, innermost last; empty between inserts.
  std::vector<TInsertType> levels;
  bool anonymousBlock = false;
  int64_t copiesLeft = 0;
  // Something was left out by the limits (for the information text).
  bool depthCut = false, copiesCut = false;
  // The block copies left out for lying deeper than kMaxInsertDepth.
  uint64_t depthCutCopies = 0;
  // The block copies left out by kMaxInsertCopies (at least: a copy left
  // out is not opened to count the arrays it holds).
  uint64_t cappedCopies = 0;
  // Block copies below a copy of a block at a level (block x depth limit
  // + level): the count a left-out copy stands for.
  std::unordered_map<std::size_t, uint64_t> copiesBelow;
  // The output the copies are written to and the size it may reach by
  // them (DxfOutputLimit); the copies of block entities left out past it.
  const TDxfOutput* output = nullptr;
  uint64_t outputLimit = UINT64_MAX;
  mutable uint64_t cutCopies = 0;
  bool OutputFull() const { return output != nullptr && output->Written() >= outputLimit; }
};

// ---- OCS and transform -----------------------------------------------------------------

// The OCS of an extrusion direction (groups 210, 220, 230 of the value
// table; 0, 0, 1 when absent) by the arbitrary axis rule; not in use for
// (0, 0, 1).
TDxfOcs ExtrusionMatrix(const TDxfReader& r);
TDxfOcs ExtrusionMatrix(double nx, double ny, double nz);

// The entity's OCS (EntityOcs, when on), then the insert being expanded.
void TransformPoint(const TDxfReader& r, double& x, double& y, double& z);
// Text angles and sizes turned and scaled with the insert.
void AddInsertAngle(const TDxfReader& r, double& angle);
void ScaleInsertX(const TDxfReader& r, double& value);
void ScaleInsertY(const TDxfReader& r, double& value);

// The insert level in force (a resting level between inserts).
const TInsertType& CurrentInsert(const TDxfReader& r);
bool InInsert(const TDxfReader& r);

// Calls f(dx, dy) for each copy of the insert array in force (once with 0,
// 0 outside inserts): the offset to add to a transformed point, in drawing
// units along the drawing's axes, rows of columns. Called with r.Blocks.
template <class F>
void ForEachInsertCopy(const TDxfBlocks& b, F&& f);

// ---- blocks and inserts -----------------------------------------------------------------

void StoreBlock(TDxfReader& r, const DL_BlockData& data);
// Appends the entity to the open block (nothing when none is open).
void StoreBlockEntity(TDxfReader& r, int32_t kind, TDxfEntityRecord record);
// Expands the INSERT (stores it inside a block definition). nested: the
// insert is an entity of a block being expanded.
void DrawDxfInsert(TDxfReader& r, const DL_InsertData& data, bool nested);
// The default TDxfHooks::storedEntity: draws one stored entity.
void DrawStoredEntity(TDxfReader& r, const TEntityType& entity);

template <class F>
void ForEachInsertCopy(const TDxfBlocks& b, F&& f) {
  if (b.levels.empty()) {
    f(0.0, 0.0);
    return;
  }
  const TInsertType& c = b.levels.back();
  const int64_t columns = c.columns;
  for (int64_t i = 0; i < c.copies; ++i) {
    if (b.OutputFull()) {
      b.cutCopies = SaturatedSum(b.cutCopies, uint64_t(c.copies - i));
      return;
    }
    const double col = double(i % columns), row = double(i / columns);
    f(c.baseDx + col * c.columnSpacing, c.baseDy + row * c.rowSpacing);
  }
}

}  // namespace kv
