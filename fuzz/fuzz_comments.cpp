// Fuzz target: a comment file read from memory into a fresh store, then
// written back (the writer must cope with whatever the reader kept); the
// same bytes pasted as clipboard data and copied again.
#include <cstddef>
#include <cstdint>
#include <span>

#include "comments/comment_clipboard.h"
#include "comments/comment_file.h"
#include "comments/comment_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::TCommentStore store;
  kv::ReadCommentMemory(store, nullptr, std::span<const uint8_t>(data, size), "fuzz.cmt");
  kv::EncodeCommentFile(store);
  kv::TCommentStore pasted;
  kv::PasteCommentStream(pasted, std::span<const uint8_t>(data, size), true);
  kv::EncodeCommentStream(pasted);
  return 0;
}
