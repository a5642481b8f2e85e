// The comment clipboard's data: the selected entities as the records of
// the comment file (no 'v', no blocks, no '#' images), each whole even
// when only sections of it are selected, in selection order, ended by 'e'.
// Pasting creates them again on the root moved by a small offset, each
// with its own undo step, and selects them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kv {

class TCommentStore;

// The stream of the selection (the selection is not changed).
std::vector<uint8_t> EncodeCommentStream(TCommentStore& store);

// The paste offset in micrometres: the larger side of the comment extent
// div 100000 x 1000, at least 1000. Pasted geometry moves by (+d, -d).
int32_t PasteOffset(const TCommentStore& store);

// Pastes a stream: the selection is forgotten, every entity created is
// selected. "*<n>" group macros are pasted only when `groupsValid` (the
// data was copied from this store since it was last cleared); others, and
// bitmaps and macros whose files cannot be resolved, are left out. Bytes
// that are no record tag are skipped. 0 when 'e' was reached; 100 when the
// data ends before it or a record cannot be right (what was pasted stays).
int PasteCommentStream(TCommentStore& store, std::span<const uint8_t> bytes, bool groupsValid);

// Whether pasted data may keep its groups: the bytes are those this store
// last copied, since it was last cleared. CopiedCommentStream records them.
void CopiedCommentStream(TCommentStore& store, const std::vector<uint8_t>& bytes);
bool IsOwnCommentStream(const TCommentStore& store, std::span<const uint8_t> bytes);

}  // namespace kv
