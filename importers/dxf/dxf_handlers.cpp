// The reader's table of item handlers and pair readers; the handlers
// themselves are in the files of their parts of the reader (below).
#include "importers/dxf/dxf_handlers.h"

#include "importers/dxf/dxf_blocks.h"
#include "importers/dxf/dxf_reader.h"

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

// HATCH is in dxf_hatch.cpp.

// TEXT, ATTRIB and MTEXT are in dxf_text.cpp and dxf_mtext.cpp.

}  // namespace kv
