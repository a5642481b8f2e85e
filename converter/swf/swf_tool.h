// The SWF tool that tracemill's ".swf" route runs (installed as
// "flarnet.dll" beside tracemill): a PDF document, or a range of its pages,
// as one SWF file with a frame per page. Its command line:
//
//   flarnet.dll [-z] [-i] [-t] [-j QUALITY] [-p RANGE] INPUT -o OUTPUT
//
// -z compresses the file (Flash 6), -j stores the pages as JPEG pictures of
// that quality (0 to 100) in place of lossless ones, -t stops the movie on
// each page, -i is accepted (the pages are pictures, so the draw order is
// theirs). RANGE is a page, "first-last" or a comma list of both; a last
// page of 0 is the document's last.
#pragma once

#include <string>
#include <vector>

namespace kv {

struct TSwfToolArgs {
  bool compress = false;
  bool stopEachFrame = false;
  int jpegQuality = -1;  // -1: lossless
  std::string range;     // empty: every page
  std::string input, output;
};

// Exit codes of the tool.
constexpr int kSwfToolOk = 0;
constexpr int kSwfToolUsage = 1;        // a command line it does not take
constexpr int kSwfToolNoInput = 2;      // the input cannot be read as a PDF
constexpr int kSwfToolNoPages = 3;      // the range holds none of its pages
constexpr int kSwfToolWriteFailed = 4;  // the output cannot be written

// False with the reason when the words are no command line of the tool.
bool ParseSwfToolArgs(const std::vector<std::string>& words, TSwfToolArgs& args, std::string& error);

// The pages of `range` within 1..count, ascending, each once; false with
// the reason when the range is malformed.
bool SelectSwfPages(const std::string& range, int count, std::vector<int>& pages, std::string& error);

// Pixels per point of a page's picture: two (144 dots per inch), fewer
// where a player could not hold the picture (8,191 pixels a side,
// 16,777,215 in all).
double SwfPixelsPerPoint(double widthPt, double heightPt);

// The whole run; messages go to standard error.
int RunSwfTool(const std::vector<std::string>& words);

}  // namespace kv
