// What the comment store needs of the running program beyond its settings:
// the input type of a file name, messages, how old comment files read, and
// the comment file of the open drawing. InstallCommentLayer binds them; a
// store without them (tests, tools) knows only ".cmt" files and reports
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "comments/comment_file.h"

namespace kv {

struct TComLayerServices {
  // The input type of a path by its extension (program/open_dispatcher.h);
  // nil: 10 for ".cmt", else 0.
  std::function<uint8_t(const std::string& path)> FileTypeOf;
  // Reports a message (ReportError); nil: nothing is reported.
  std::function<void(const std::string& text)> Report;
  // The comment file of the open drawing: a macro naming it is not created.
  std::function<std::string()> OwnCommentFile;
  TComReadOptions ReadOptions;
  // Turns a drawing into a comment file and hands its path to `read`
  // (program/drawing_converter.h); false when no file came. nil: drawings
  // are not converted in this run.
  std::function<bool(const std::string& drawing, const std::function<void(const std::string&)>& read)>
      ConvertDrawing;
  // Drawings whose conversion failed or is not available: not tried again
  // (the painters resolve macros on every draw) until the drawing is opened
  // again or the macro is re-read.
  std::set<std::string> FailedConversions;
  // The clipboard data this store made last and its generation then.
  std::vector<uint8_t> CopiedStream;
  uint64_t CopiedGeneration = 0;
};

}  // namespace kv
