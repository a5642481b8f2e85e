// ".swf": Flash output comes from an outside tool, "flarnet.dll" beside
// tracemill (an executable despite its name). tracemill hands it the
// -swfopt words, a page range or page number with "-p", the input and the
// output with "-o"; the tool's own output is read and dropped.
#pragma once

#include <string>
#include <vector>

namespace kv {

// Exit codes of ConvertToSwf besides the tool's own.
constexpr int kSwfToolMissing = -1;
constexpr int kSwfInputMissing = -2;
// The tool's own exit code for an input it cannot read.
constexpr int kSwfToolCannotRead = 2;

// The tool's path: "flarnet.dll" in tracemill's folder.
std::string SwfToolPath();

// The -swfopt text as argument words: blanks and tabs separate words,
// double quotes group blanks into a word and are dropped, \" is a quote
// character; nothing else is special ($, ;, |, * and backslashes stay as
// they are). The words go to the tool as they are, never through a shell.
std::vector<std::string> SplitOptionText(const std::string& text);

// Pages of a PDF (or of a PostScript file with a "%%Pages:" comment); 0
// when the file has none or cannot be read.
int GetFilePageCount(const std::string& path);

// Runs the tool once for the document, or with burst once per page
// ("Converting page %d of %d..." each, outputs named name0001.ext onward).
// first or last not 0 (without burst) adds "-p first-last". Returns the
// exit code of the last run (0 when no page was run), kSwfToolMissing when
// tool is not an executable file, kSwfInputMissing when input does not
// exist or (with burst) is neither PostScript nor a PDF the library opens.
int ConvertToSwf(const std::string& input, const std::string& output, int first, int last,
                 const std::string& swfOptions, bool burst, const std::string& tool = SwfToolPath());

}  // namespace kv
