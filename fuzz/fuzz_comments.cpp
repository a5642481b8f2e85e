// Fuzz target: a comment file read from memory into a fresh store, then
// written back (the writer must cope with whatever the reader kept).
#include <cstddef>
#include <cstdint>
#include <span>

#include "comments/comment_file.h"
#include "comments/comment_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::TCommentStore store;
  kv::ReadCommentMemory(store, nullptr, std::span<const uint8_t>(data, size), "fuzz.cmt");
  kv::EncodeCommentFile(store);
  return 0;
}
