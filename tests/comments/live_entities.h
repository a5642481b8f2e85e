// The entities of one kind of the root that are not deleted, in list order.
#pragma once

#include <vector>

#include "comments/comment_store.h"

namespace kv {

template <class T = TComEntityHeader>
std::vector<T*> Live(const TCommentStore& s, uint8_t kind) {
  std::vector<T*> out;
  TComEntityHeader* e = nullptr;
  while (s.NextComment(kind, e)) out.push_back(static_cast<T*>(e));
  return out;
}

}  // namespace kv
