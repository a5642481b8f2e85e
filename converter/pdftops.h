// PostScript and EPS through the PDF library's PostScript device: a
// command-line program of its own inside the converter ("-psmode 2"),
// with its own option table, called with a fixed argument vector.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// Results of PdftopsMain.
enum : int {
  kPsWritten = 0,
  kPsCannotOpen = 1,    // the PDF cannot be opened
  kPsCannotWrite = 2,   // the output cannot be written
  kPsNotPermitted = 3,  // the document forbids printing
  kPsBadArguments = 99  // bad arguments, or nothing to write
};

enum TPsLevel : int { psl1, psl1Sep, psl2, psl2Sep, psl3, psl3Sep };
enum TPsMode : int { psmPS, psmEPS, psmForm };

// What the library part of the route is asked to do.
struct TPsJob {
  // The output is the second name, or without one the input less
  // ".pdf"/".PDF", plus ".eps" or ".ps" (PsOutputFromInput).
  std::string input, output;
  std::string ownerPassword, userPassword;  // empty: not given
  bool ownerGiven = false, userGiven = false;
  int32_t firstPage = 1, lastPage = 0;
  TPsMode mode = psmPS;
  TPsLevel level = psl2;
  int32_t paperWidth = -1, paperHeight = -1;  // points; -1: each page's own size
  bool noCrop = false, expand = false, noShrink = false, noCenter = false, pageCrop = false, duplex = false;
  bool embedType1 = true, embedTrueType = true, embedCidPostScript = true, embedCidTrueType = true;
  bool quiet = false;
};

// The whole route: 0, 1, 2, 3 or 99 (see above).
int PdftopsMain(int argc, char** argv);

// "-paperw -1 -paperh -1" with the input and the output: every page on
// paper of its own size, level 2, plain PostScript also for ".eps".
int ConvertToPsViaPdftops(const std::string& input, const std::string& output);

// Paper by name: "match" (each page's size), "letter", "legal", "A4", "A3".
bool PsPaperByName(const char* name, int32_t& width, int32_t& height);

// The output name made from the input when none is given.
std::string PsOutputFromInput(const std::string& input, TPsMode mode);

// The library's data folder: "Resource" beside the program when present,
// else empty (the system's poppler-data).
std::string PdfDataFolder();

// Steps 4 to 9 on the PDF library: open, permission, page range, device,
// pages. Returns the route's result; prints the single blank of a document
// that forbids printing.
int KitWritePsJob(const TPsJob& job);

}  // namespace kv
