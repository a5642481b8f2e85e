// Blocks, inserts, the OCS of an entity and the point transform.
#include "importers/dxf/dxf_blocks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "importers/dxf/dxf_entities.h"
#include "importers/dxf/dxf_handlers.h"
#include "importers/dxf/dxf_reader.h"
#include "importers/dxf/dxf_tables.h"
#include "importers/dxf/dxf_text.h"
#include "platform/work_budget.h"

namespace kv {

// ---- OCS and transform ---------------------------------------------------------------------

namespace {

using TVec = std::array<double, 3>;

TVec Cross(const TVec& a, const TVec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Unit length (a length within 1e-6 of 1 is kept), small components 0.
TVec Normalised(TVec v) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0 && std::fabs(len - 1.0) >= 1e-6)
    for (double& c : v) c /= len;
  for (double& c : v) c = ZeroTiny(c);
  return v;
}

const TInsertType& RestingInsert() {
  static const TInsertType resting;
  return resting;
}

}  // namespace

TDxfOcs ExtrusionMatrix(double nx, double ny, double nz) {
  TDxfOcs ocs;
  TVec n = {ZeroTiny(nx), ZeroTiny(ny), ZeroTiny(nz)};
  // No direction at all (or none a number holds) is taken as the z axis.
  if ((n[0] == 0 && n[1] == 0 && n[2] == 0) || !std::isfinite(n[0] + n[1] + n[2])) return ocs;
  n = Normalised(n);
  if (n[0] == 0 && n[1] == 0 && n[2] == 1) return ocs;
  // The arbitrary axis rule.
  constexpr double kNear = 1.0 / 64.0;
  const TVec w = std::fabs(n[0]) < kNear && std::fabs(n[1]) < kNear ? TVec{0, 1, 0} : TVec{0, 0, 1};
  const TVec ax = Normalised(Cross(w, n));
  const TVec ay = Normalised(Cross(n, ax));
  // Ax, Ay and N are the columns: an OCS point (x, y, z) is x Ax + y Ay + z N.
  for (int j = 0; j < 3; ++j) {
    ocs.m.m[j][0] = ax[std::size_t(j)];
    ocs.m.m[j][1] = ay[std::size_t(j)];
    ocs.m.m[j][2] = n[std::size_t(j)];
  }
  ocs.inUse = true;
  return ocs;
}

TDxfOcs ExtrusionMatrix(const TDxfReader& r) {
  return ExtrusionMatrix(r.Float(210, 0), r.Float(220, 0), r.Float(230, 1));
}

bool InInsert(const TDxfReader& r) { return !r.Blocks.levels.empty(); }

const TInsertType& CurrentInsert(const TDxfReader& r) {
  return r.Blocks.levels.empty() ? RestingInsert() : r.Blocks.levels.back();
}

void TransformPoint(const TDxfReader& r, double& x, double& y, double& z) {
  TPoint3 p{x, y, z};
  if (r.EntityOcs.inUse) p = Apply(r.EntityOcs.m, p);
  if (InInsert(r)) p = Apply(r.Blocks.levels.back().transform, p);
  x = p.x;
  y = p.y;
  z = p.z;
}

void AddInsertAngle(const TDxfReader& r, double& angle) { angle += CurrentInsert(r).rotation; }
void ScaleInsertX(const TDxfReader& r, double& value) { value *= CurrentInsert(r).xScale; }
void ScaleInsertY(const TDxfReader& r, double& value) { value *= CurrentInsert(r).yScale; }

// ---- blocks ------------------------------------------------------------------------------------

void StoreBlock(TDxfReader& r, const DL_BlockData& data) {
  TDxfBlocks& b = r.Blocks;
  b.openBlock = b.blocks.size();
  b.blocks.push_back({data, {}});
  b.copiesBelow.clear();  // counted over the blocks known then
  b.byName.emplace(data.name, b.openBlock);
  b.inBlockDefinition = true;
}

void StoreBlockEntity(TDxfReader& r, int32_t kind, TDxfEntityRecord record) {
  TDxfBlocks& b = r.Blocks;
  if (!b.inBlockDefinition || b.openBlock >= b.blocks.size()) return;
  b.blocks[b.openBlock].entities.push_back({kind, r.Attributes.layer, std::move(record)});
}

void CollectBlockEntry(TDxfReader& r) {
  DL_BlockData d;
  AssignUpperTrimmed(d.name, r.Value(2));
  d.flags = r.Int(70, 0);
  d.bx = r.Float(10, 0);
  d.by = r.Float(20, 0);
  d.bz = r.Float(30, 0);
  StoreBlock(r, d);
}

void EndBlockDefinition(TDxfReader& r) { r.Blocks.inBlockDefinition = false; }

// ---- inserts -----------------------------------------------------------------------------------

namespace {

// Block coordinates to the coordinates the INSERT lies in: base point,
// scale, rotation, insertion point, the INSERT's OCS.
// (Each product zeroes the rounding dust of the rotation's sine and cosine.)
TAffine3 InsertTransform(const DL_InsertData& d, const DL_BlockData& block) {
  TAffine3 m = TAffine3::Translation(-block.bx, -block.by, -block.bz);
  m = Compose(TAffine3::Scaling(d.sx, d.sy, d.sz), m);
  if (d.angle != 0) m = Compose(TAffine3::RotationZ(d.angle * std::numbers::pi / 180.0), m);
  m = Compose(TAffine3::Translation(d.ipx, d.ipy, d.ipz), m);
  if (d.ocs.inUse) m = Compose(d.ocs.m, m);
  return m;
}

// The copies of an insert's array.
uint64_t ArrayCopies(const DL_InsertData& d) {
  return uint64_t(std::max(d.cols, 1)) * uint64_t(std::max(d.rows, 1));
}

// The block copies that the inserts of block `index` would draw below a
// copy of it at level `depth` (to the depth limit), saturating: what one
// copy left out stands for. Counted once per block and depth.
uint64_t CopiesBelow(TDxfBlocks& b, std::size_t index, int depth) {
  if (depth >= kMaxInsertDepth || index >= b.blocks.size()) return 0;
  const std::size_t key = index * std::size_t(kMaxInsertDepth) + std::size_t(depth);
  if (const auto it = b.copiesBelow.find(key); it != b.copiesBelow.end()) return it->second;
  b.copiesBelow[key] = 0;  // a block met again inside itself adds nothing more here
  uint64_t n = 0;
  for (const TEntityType& e : b.blocks[index].entities) {
    const auto* inner = e.kind == dsInsert ? std::get_if<DL_InsertData>(&e.data) : nullptr;
    if (!inner) continue;
    const auto found = b.byName.find(inner->name);
    if (found == b.byName.end()) continue;
    n = SaturatedSum(
        n, SaturatedProduct(ArrayCopies(*inner), SaturatedSum(1, CopiesBelow(b, found->second, depth + 1))));
  }
  b.copiesBelow[key] = n;
  return n;
}

// Counts `copies` copies of block `index` at level `depth` as left out,
// with all they hold.
void CountCapped(TDxfBlocks& b, uint64_t copies, std::size_t index, int depth) {
  b.cappedCopies = SaturatedSum(b.cappedCopies,
                                SaturatedProduct(copies, SaturatedSum(1, CopiesBelow(b, index, depth + 1))));
}

// Draws the block once per copy of the insert's array, as one more level
// below outer (nullptr at the top), for the enclosing copy at (dx, dy).
void ExpandInsert(TDxfReader& r, const DL_InsertData& d, std::size_t blockIndex, const TAffine3& own,
                  const TInsertType* outer, double dx, double dy) {
  TDxfBlocks& b = r.Blocks;
  if (b.copiesLeft <= 0) {
    b.copiesCut = true;
    CountCapped(b, ArrayCopies(d), blockIndex, int(b.levels.size()));
    return;
  }
  TInsertType lv;
  lv.layer = d.layer;
  lv.transform = outer ? Compose(outer->transform, own) : own;
  lv.rotation = (outer ? outer->rotation : 0) + d.angle;
  lv.xScale = (outer ? outer->xScale : 1) * d.sx;
  lv.yScale = (outer ? outer->yScale : 1) * d.sy;
  lv.columns = std::max(d.cols, 1);
  lv.rows = std::max(d.rows, 1);
  lv.columnSpacing = d.colSp;
  lv.rowSpacing = d.rowSp;
  lv.baseDx = dx;
  lv.baseDy = dy;
  const int64_t wanted = int64_t(lv.columns) * lv.rows;
  lv.copies = std::min(wanted, b.copiesLeft);
  if (lv.copies < wanted) {
    b.copiesCut = true;
    CountCapped(b, uint64_t(wanted - lv.copies), blockIndex, int(b.levels.size()));
  }
  b.copiesLeft -= lv.copies;
  b.levels.push_back(std::move(lv));

  // The block list does not change while a block is drawn.
  const TBlockType& block = b.blocks[blockIndex];
  const int64_t copies = b.levels.back().copies;
  for (std::size_t k = 0; k < block.entities.size(); ++k) {
    const TEntityType& e = block.entities[k];
    if (b.OutputFull()) {
      b.cutCopies =
          SaturatedSum(b.cutCopies, SaturatedProduct(uint64_t(block.entities.size() - k), uint64_t(copies)));
      break;
    }
    if (e.kind == dsInsert) {
      if (const auto* inner = std::get_if<DL_InsertData>(&e.data)) DrawDxfInsert(r, *inner, true);
    } else if (r.hooks.storedEntity) {
      r.out.BeginEntity();
      r.hooks.storedEntity(r, e);
      r.out.EndEntity();
    }
  }
  b.levels.pop_back();
}

}  // namespace

uint64_t DxfOutputLimit(uint64_t inputBytes) {
  return TWorkBudget::LimitFor(inputBytes, kDxfOutputPerInputByte, kDxfOutputFloor, kDxfOutputCap);
}

void DrawDxfInsert(TDxfReader& r, const DL_InsertData& d, bool nested) {
  TDxfBlocks& b = r.Blocks;
  if (b.inBlockDefinition) {
    StoreBlockEntity(r, dsInsert, d);
    return;
  }
  nested = nested && !b.levels.empty();
  if (!nested) b.copiesLeft = kMaxInsertCopies;
  const auto found = b.byName.find(d.name);
  if (found == b.byName.end()) return;
  if (b.levels.size() >= std::size_t(kMaxInsertDepth)) {
    b.depthCut = true;
    b.depthCutCopies = SaturatedSum(b.depthCutCopies, 1);
    return;
  }
  const bool anonymous = b.anonymousBlock;
  if (d.name.size() > 1 && d.name.front() == '*') b.anonymousBlock = true;
  const TAffine3 own = InsertTransform(d, b.blocks[found->second].block);
  if (!nested) {
    b.levels.reserve(std::size_t(kMaxInsertDepth));
    ExpandInsert(r, d, found->second, own, nullptr, 0, 0);
    r.EntityOcs = TDxfOcs();
  } else {
    // The block is drawn within each copy of the enclosing array.
    const TInsertType outer = b.levels.back();
    int64_t i = 0;
    for (; i < outer.copies && b.copiesLeft > 0; ++i) {
      if (b.OutputFull()) {
        b.cutCopies = SaturatedSum(b.cutCopies, uint64_t(outer.copies - i));
        break;
      }
      const double col = double(i % outer.columns), row = double(i / outer.columns);
      ExpandInsert(r, d, found->second, own, &outer, outer.baseDx + col * outer.columnSpacing,
                   outer.baseDy + row * outer.rowSpacing);
    }
    if (b.copiesLeft <= 0) {
      b.copiesCut = true;
      if (i < outer.copies && !b.OutputFull())
        CountCapped(b, SaturatedProduct(uint64_t(outer.copies - i), ArrayCopies(d)), found->second,
                    int(b.levels.size()));
    }
  }
  b.anonymousBlock = anonymous;
}

void CollectDxfInsert(TDxfReader& r) {
  DL_InsertData d;
  AssignUpperTrimmed(d.name, r.Value(2));
  d.layer = r.Attributes.layer;
  d.ipx = r.Float(10, 0);
  d.ipy = r.Float(20, 0);
  d.ipz = r.Float(30, 0);
  d.sx = r.Float(41, 1);
  d.sy = r.Float(42, 1);
  d.sz = r.Float(43, 1);
  d.angle = r.Float(50, 0);
  d.cols = r.Int(70, 1);
  d.rows = r.Int(71, 1);
  d.colSp = r.Float(44, 0);
  d.rowSp = r.Float(45, 0);
  d.ocs = ExtrusionMatrix(r);
  DrawDxfInsert(r, d, false);
}

void DrawStoredEntity(TDxfReader& r, const TEntityType& e) {
  switch (e.kind) {
    case dsText:
    case dsAttrib:
      if (const auto* t = std::get_if<DL_TextData>(&e.data)) WriteTextLabel(r, *t);
      break;
    case dsMText:
      if (const auto* t = std::get_if<DL_MTextData>(&e.data)) WriteMTextLabel(r, *t);
      break;
    case dsHatch: DrawStoredHatch(r, e); break;
    default: DrawStoredDxfEntity(r, e); break;
  }
}

// ---- ATTRIB ----------------------------------------------------------------------------------

void CollectDxfAttrib(TDxfReader& r) {
  const DL_TextData t = CollectTextRecord(r, 2.5, 1, 74);
  r.EntityOcs = t.ocs;
  WriteTextLabel(r, t);
}

}  // namespace kv
