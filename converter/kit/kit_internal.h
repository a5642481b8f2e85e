// Calls of the page kit that the converter's tests and fuzz target use
// besides the public ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/kit/kit.h"
#include "platform/byte_buffer.h"

namespace kv {

// A document read from memory (the bytes are copied).
TKitDocument* KitOpenMemory(const uint8_t* data, size_t size);
// One page as EMF bytes; 0 on success.
int KitPageToEmfBytes(TKitDocument* doc, int page, int width, int height, TByteBuffer& out);
// The file the document was opened from; empty for one from memory.
const std::string& KitDocumentPath(TKitDocument* doc);

}  // namespace kv
