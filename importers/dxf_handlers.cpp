// The reader's table of item handlers and pair readers. The HEADER, table,
// block and insert handlers are in dxf_tables.cpp and dxf_blocks.cpp; the
// handlers below are empty: items of these kinds are read (their groups
// collected and dropped) but not drawn yet. Each moves to the file of its
// part of the reader as it is built.
#include "importers/dxf_handlers.h"

#include "importers/dxf_blocks.h"
#include "importers/dxf_reader.h"

namespace kv {

namespace {

TDxfHooks BuildHandlers() {
  TDxfHooks h;
  h.headerVariable = &EndHeaderVariable;
  h.layer = &CollectLayerEntry;
  h.block = &CollectBlockEntry;
  h.endBlock = &EndBlockDefinition;
  auto entity = [&h](int32_t state, TDxfItemHandler f) { h.entities[state - dsPoint] = f; };
  entity(dsPoint, &CollectDxfPoint);
  entity(dsLine, &CollectDxfLine);
  entity(dsPolyline, &CollectDxfPolyline);
  entity(dsLwPolyline, &CollectDxfPolyline);
  entity(dsVertex, &CollectDxfVertex);
  entity(dsSpline, &CollectDxfSpline);
  entity(dsArc, &CollectDxfArc);
  entity(dsCircle, &CollectDxfCircle);
  entity(dsEllipse, &CollectDxfEllipse);
  entity(dsInsert, &CollectDxfInsert);
  entity(dsText, &FinishTextRecord);
  entity(dsMText, &FinishMTextRecord);
  entity(dsDimension, &CollectDxfDimension);
  entity(dsLeader, &CollectDxfLeader);
  entity(dsHatch, &CollectDxfHatch);
  entity(dsAttrib, &CollectDxfAttrib);
  entity(dsImage, &CollectDxfImage);
  entity(dsTrace, &CollectDxfTrace);
  entity(dsSolid, &CollectDxfSolid);
  entity(ds3dFace, &CollectDxf3dFace);
  entity(dsSeqEnd, &EndDxfPolylineVertices);
  h.lwPolylinePair = &ReadLwPolylinePair;
  h.splinePair = &ReadSplinePair;
  h.mtextPair = &TakeMTextGroup;
  h.leaderPair = &ReadLeaderPair;
  h.hatchPair = &ReadHatchPair;
  h.tableEntryPair = &ReadTableEntryPair;
  h.mtextStart = &StartMText;
  h.tableEntryStart = &StartTableEntry;
  h.storedEntity = &DrawStoredEntity;
  return h;
}

}  // namespace

const TDxfHooks& DxfHandlers() {
  static const TDxfHooks table = BuildHandlers();
  return table;
}

// HEADER, tables, blocks and inserts: dxf_tables.cpp and dxf_blocks.cpp.

// The entities are in dxf_entities.cpp.

// ---- HATCH -----------------------------------------------------------------------------

void CollectDxfHatch(TDxfReader& r) { ++r.UndrawnEntities; }
bool ReadHatchPair(TDxfReader&, int32_t, std::string_view) { return false; }
void DrawStoredHatch(TDxfReader&, const TEntityType&) {}

// TEXT, ATTRIB and MTEXT are in dxf_text.cpp and dxf_mtext.cpp.

}  // namespace kv
