// The comment stage of the drawing searches: after the display list has no
// more candidates, the point search takes comment vertices, line ends,
// box corners and the reference points of texts and macros, the line
// search takes comment segments, arcs and box sides, and the arc search
// takes polyline arcs and rounded corners. Hits the search does not take
// are passed over; one inside a macro's sub-file ends the stage. No Qt.
#pragma once

#include "comments/comment_search.h"
#include "comments/comment_snap.h"

namespace kv {

class TCommentStore;

class TComDrawingSearch {
 public:
  // The next comment element that the query's search takes; false when
  // there is none (the stage is over).
  bool Next(const TCommentStore& store, const TComSnapQuery& query, TComSnap& result);

  TComSearchState State;
};

}  // namespace kv
