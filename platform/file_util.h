// Small file helpers of the platform layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);

// Writes data to a temporary name in the same folder and renames it over
// path, so that a failed write never leaves a half file. Returns 0 on
// success, else the errno of the failing step.
int WriteFileAtomic(const std::string& path, const void* data, std::size_t size);

}  // namespace kv
