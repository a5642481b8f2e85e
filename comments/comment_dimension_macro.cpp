// The macro of a committed dimension: its selected parts grouped at the
// text position by the selection's macro operation.
#include "comments/comment_dimension.h"

namespace kv {

bool MakeDimensionMacro(TCommentStore& /*store*/, int32_t /*baseX*/, int32_t /*baseY*/) {
  // Grouping the selection into a macro is not part of this build yet.
  return false;
}

}  // namespace kv
