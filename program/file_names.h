// File name helpers on "/" separated paths.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Replaces the extension of the file name (the part of the last path
// component from its last "."; a dot in a folder name does not count) by
// `extension`, which carries its own ".".
std::string ReplaceFileExtension(std::string_view name, std::string_view extension);
// The folder part of a path without a trailing "/" ("/" for the root, empty
// for a bare file name).
std::string FolderOfPath(std::string_view path);
// The file name of a path (the part after its last "/").
std::string FileNameOfPath(std::string_view path);
// A file in a folder: the two joined by exactly one "/", whether the folder
// ends in one or not (a folder typed as "d" is the folder d, never a prefix
// of the name); the name alone when the folder is empty.
std::string FileInFolder(std::string_view folder, std::string_view name);
// The extension of the path's file name without its dot, lower-cased ("" when
// it has none).
std::string LowerExtensionOf(std::string_view path);

}  // namespace kv
