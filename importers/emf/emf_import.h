// The EMF importer: an enhanced metafile becomes HPGL/2 text and an
// information text, which the open dispatcher interprets like a plot file.
// The PDF import converts its pages one by one through the page converter.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "importers/emf/emf_converter.h"
#include "program/importer_interface.h"

namespace kv {

// Drawing records of one or more metafiles that no handler converts, by
// type.
struct TEmfUndrawnTally {
  std::array<std::size_t, kEmfHandlerSlots> byType{};
  std::size_t total = 0;
  void Add(std::span<const uint8_t> emf);
  // "N EMF records are not drawn (NAME n, ...): ..." or empty when none.
  std::string Message() const;
};

// The open message of a conversion that succeeded: the records not drawn
// and the characters of text that no character set of the labels holds
// (empty when there is nothing to say).
std::string EmfImportMessage(const TEmfUndrawnTally& undrawn, const TEmfConvertOptions& options);

// Loads a file that must be an enhanced metafile (a regular file with the
// metafile header); false otherwise.
bool LoadEmfFile(const std::string& path, std::vector<uint8_t>& bytes);

// One page: the metafile at emfPath into outPath (appended to when append
// is set, else rewritten), with the caller's options. The metafile is
// mapped, not copied: it is a page the converter wrote, and nothing may
// shorten it meanwhile. The information text
// grows by three lines. Returns 0, 1 (empty bounds or reference device, or
// a record list that turns bad), 10000 (no metafile) or the errno of
// opening or writing the output (nothing written when it cannot be opened).
// undrawn, when given, gets the count of drawing records no handler converts;
// reason, when given, why the metafile was refused or where its records
// turned bad (empty otherwise).
int ConvertEmfPageToHpgl(const std::string& emfPath, const std::string& outPath, bool append,
                         TEmfConvertOptions& options, TEmfUndrawnTally* undrawn = nullptr,
                         std::string* reason = nullptr);
// Why a file that LoadEmfFile refused is no metafile.
std::string EmfLoadFailureText(const std::string& path, const std::vector<uint8_t>& bytes);
// The same from memory into memory (tests, fuzzing).
int ConvertEmfPageToHpgl(std::span<const uint8_t> emf, std::string& hpgl, TEmfConvertOptions& options);

// The open message of what a page writer left out at its work limits
// (TEmfConvertOptions::LeftOutElements, ElementLimit and OperatorLimit,
// counted by the conversions from files); empty when nothing was.
std::string LeftOutNote(const TEmfConvertOptions& options);

// The importer of input type EMF (scale 1.0). result.hpglPath empty: a new
// file "<name>-XXXXXX.hgl" in the work folder's "Temp" (or $TMPDIR); an
// existing folder: "<input's name>.hgl" in it; anything else: that file.
// The information text starts with "<<EMF information>>".
int ConvertEmfToHpgl(const TImportRequest& request, TImportResult& result);

}  // namespace kv
