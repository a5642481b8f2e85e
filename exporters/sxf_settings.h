// What the SXF export reads of its settings: the record that "Set SXF"
// stores on OK, and its parameter file "SXF.par" in the work folder.
//
// "SXF.par" is a UTF-8 text file of 20 lines with CR LF ends: 1 the output
// folder choice (0, 1), 2 the SXF version ("2.0", "3.0", "3.1"), 3 the file
// kind ("p21", "sfc"), 4 the last output folder, 5 the scale with four
// decimals, 6 the page range mode (0..2), 7-18 the twelve title-block
// texts, 19 the file creator, 20 the creator's affiliation. A line whose
// bytes are not UTF-8 is read as code page 932.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "program/system_helpers.h"

namespace kv {

inline constexpr char kSxfParFileName[] = "SXF.par";
inline constexpr int kSxfTitleTexts = 12;

struct TSxfExportSettings {
  uint8_t OutputFolderChoice = 0;  // 0 the last output folder, 1 the input's
  std::string Version = "3.1";     // "2.0", "3.0" or "3.1"
  int SxfFileIsSfc = 1;            // 1 an .sfc file, 0 a .p21 file (as the SXF binding reads it)
  std::string OutputFileName;
  std::string LastFolder;
  double SxfScale = 1.0;
  TPageRange Pages;  // the mode as chosen; from and to resolved on OK
  // Project name, construction name, contract classification, drawing
  // name, drawing number, drawing type, scale, preparation year, month and
  // day, order received company name, order entrepreneur name (UTF-8).
  std::array<std::string, kSxfTitleTexts> TitleBlock;
  std::string FileCreator, CreatorAffiliation;  // the two header texts
};

// The values of an "SXF.par" text; what is missing or unreadable takes the
// default (folder choice 0, version "3.1", SFC, scale 1.0, page mode 0,
// empty texts).
TSxfExportSettings ParseSxfPar(std::string_view text);
// The file's text as written on OK. A text holding CR, LF or NUL is written
// as an empty line.
std::string SxfParText(const TSxfExportSettings& v);

// A text as the SXF writer takes it: code page 932 (a character the code
// page lacks becomes "?"), cut to at most 256 bytes without splitting a
// double-byte character.
std::string SxfWriterText(std::string_view utf8);

}  // namespace kv
