// What the DXF reader does with its items: the handler that runs at the
// end of an item of each state, the pair readers of the items whose
// groups repeat (they take the pairs they consume; the rest go to the
// value table) and the reader of table entries, which sees every pair
// while an LTYPE, STYLE or DIMSTYLE entry is open.
//
// DxfHandlers() is the reader's own table. Handlers of items that this
// build does not draw yet are empty: such items are read and skipped.
#pragma once

#include <cstdint>
#include <string_view>

namespace kv {

class TDxfReader;
struct TEntityType;
struct DL_TextData;
struct DL_MTextData;

using TDxfItemHandler = void (*)(TDxfReader& r);
// True when the pair was consumed.
using TDxfPairReader = bool (*)(TDxfReader& r, int32_t code, std::string_view value);
using TDxfEntryReader = void (*)(TDxfReader& r, int32_t code, std::string_view value);
using TDxfStoredDrawer = void (*)(TDxfReader& r, const TEntityType& entity);

struct TDxfHooks {
  // At the end of the item: header variable (50), LAYER (10), BLOCK (11),
  // ENDBLK (12), and the entities 100..123 by state - 100.
  TDxfItemHandler headerVariable = nullptr;
  TDxfItemHandler layer = nullptr;
  TDxfItemHandler block = nullptr;
  TDxfItemHandler endBlock = nullptr;
  TDxfItemHandler entities[24] = {};

  // Pairs of LWPOLYLINE, SPLINE, MTEXT, LEADER and HATCH.
  TDxfPairReader lwPolylinePair = nullptr;
  TDxfPairReader splinePair = nullptr;
  TDxfPairReader mtextPair = nullptr;
  TDxfPairReader leaderPair = nullptr;
  TDxfPairReader hatchPair = nullptr;

  // Every pair while an LTYPE, STYLE or DIMSTYLE entry is open.
  TDxfEntryReader tableEntryPair = nullptr;

  // When an item starts: MTEXT empties its collected text; LTYPE, STYLE
  // and DIMSTYLE reset the per-entry counter.
  TDxfItemHandler mtextStart = nullptr;
  TDxfItemHandler tableEntryStart = nullptr;

  // Draws an entity stored in a block while an insert of it is expanded
  // (nested inserts are expanded by DrawDxfInsert itself).
  TDxfStoredDrawer storedEntity = nullptr;
};

const TDxfHooks& DxfHandlers();

// ---- the handlers ------------------------------------------------------------------

// HEADER, tables, blocks and inserts.
void EndHeaderVariable(TDxfReader& r);
void CollectLayerEntry(TDxfReader& r);
void CollectBlockEntry(TDxfReader& r);
void EndBlockDefinition(TDxfReader& r);
void CollectDxfInsert(TDxfReader& r);
void CollectDxfAttrib(TDxfReader& r);
void ReadTableEntryPair(TDxfReader& r, int32_t code, std::string_view value);
void StartTableEntry(TDxfReader& r);

// Entities.
void CollectDxfPoint(TDxfReader& r);
void CollectDxfLine(TDxfReader& r);
void CollectDxfPolyline(TDxfReader& r);
void CollectDxfVertex(TDxfReader& r);
void CollectDxfSpline(TDxfReader& r);
void CollectDxfArc(TDxfReader& r);
void CollectDxfCircle(TDxfReader& r);
void CollectDxfEllipse(TDxfReader& r);
void CollectDxfDimension(TDxfReader& r);
void CollectDxfLeader(TDxfReader& r);
void CollectDxfImage(TDxfReader& r);
void CollectDxfTrace(TDxfReader& r);
void CollectDxfSolid(TDxfReader& r);
void CollectDxf3dFace(TDxfReader& r);
void EndDxfPolylineVertices(TDxfReader& r);
bool ReadLwPolylinePair(TDxfReader& r, int32_t code, std::string_view value);
bool ReadSplinePair(TDxfReader& r, int32_t code, std::string_view value);
bool ReadLeaderPair(TDxfReader& r, int32_t code, std::string_view value);

// HATCH.
void CollectDxfHatch(TDxfReader& r);
bool ReadHatchPair(TDxfReader& r, int32_t code, std::string_view value);

// TEXT and MTEXT.
void FinishTextRecord(TDxfReader& r);
void FinishMTextRecord(TDxfReader& r);
bool TakeMTextGroup(TDxfReader& r, int32_t code, std::string_view value);
void StartMText(TDxfReader& r);
// The label of a TEXT or ATTRIB record and of an MTEXT record.
void WriteTextLabel(TDxfReader& r, const DL_TextData& text);
void WriteMTextLabel(TDxfReader& r, const DL_MTextData& text);

// A hatch stored in a block, drawn for each copy of the insert array.
void DrawStoredHatch(TDxfReader& r, const TEntityType& entity);

}  // namespace kv
