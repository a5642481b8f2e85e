// The macro of a committed dimension: its selected parts grouped at the
// text position by the selection's macro operation.
#include <string>

#include "comments/comment_dimension.h"
#include "comments/comment_selection_ops.h"

namespace kv {

bool MakeDimensionMacro(TCommentStore& store, int32_t baseX, int32_t baseY) {
  int32_t error = 0;
  std::string name;
  return MakeMacroFromSelection(store, 1, baseX, baseY, error, name) != nullptr;
}

}  // namespace kv
