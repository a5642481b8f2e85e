// The Gerber and Excellon drill importer: detects which of the two an input
// is, puts the chosen parameter file in front of it, parses it, writes the
// image as HPGL/2 and builds the code usage report (the information text)
// and the message shown after a success.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "importers/gerber/gerber_buffer.h"
#include "importers/gerber/gerber_image.h"
#include "importers/gerber/gerber_parser.h"
#include "program/importer_interface.h"

namespace kv {

inline constexpr const char kUndefinedDCodeText[] = "undefined D code is used.";
inline constexpr const char kUndefinedToolText[] = "T code with undefined tool diameter is used.";
inline constexpr const char kNotDrawnText[] = "elements over the size limits are not drawn.";
// Damage of a file that was still read: said once each after the open.
inline constexpr const char kGerberCutShortText[] =
    "The file ends without M02: it may be cut short (what was read is drawn).";
inline constexpr const char kDrillCutShortText[] =
    "The file ends without M30: it may be cut short (what was read is drawn).";
inline constexpr const char kUndefinedMacroText[] = "Undefined aperture macro (its apertures draw nothing): ";
inline constexpr const char kLongOutlineText[] =
    "Aperture macro with an outline of more than 48 points (drawn without it and what follows): ";

// The two detection tests over 200-byte chunks; the read position goes back
// to 0. `binary` tells whether the Gerber test met a control byte.
bool IsGerberData(TGerberBuffer& buffer, bool* binary = nullptr);
bool IsDrillData(TGerberBuffer& buffer);

// Puts the bytes of the file at `path` and one CR in front of the buffer;
// false with "LoadFromFile error" when it cannot be loaded.
bool PrependParameterFile(TGerberBuffer& buffer, const std::string& path, std::string& message);

// The parameter file of number n in `folder`: "GERBER<n>.par" or
// "DRILL<n>.par"; empty for n = 0.
std::string ParameterFilePath(const std::string& folder, bool drill, int n);

// The code usage reports, every line ending with CR LF.
std::string GerberReport(const TGerberImage& image, const TGerberReadContext& ctx);
std::string DrillReport(const TGerberImage& image, const TGerberReadContext& ctx);

struct TGerberImportOptions {
  uint8_t gerberParamFile = 0;
  uint8_t drillParamFile = 0;
  uint8_t quadrantOption = 0;
  // Whether IF blocks may load files from the input's folder (off: none is
  // loaded, as for an input from memory that names no real folder).
  bool includeFiles = true;
};

// Detects and parses an input held in `buffer` (its path gives messages and
// the include folder); `folder` holds the parameter files. 1 with the
// image, or -1 with the reason in `message`.
int OpenGerberImage(std::unique_ptr<TGerberImage>& image, TGerberBuffer& buffer, const std::string& folder,
                    const TGerberImportOptions& options, TGerberReadContext& ctx, std::string& message);

// Reads the file at `input`. `outputPath` empty: a new file in the work
// folder's "Temp" named after the input (numbers with two decimals), whose
// path is stored; a path: that file (integer numbers). 0 on success (the
// message then tells of undefined codes and undrawn elements), 1 for a
// missing input (message "File not found:" + path, no output) or a drawing
// that stopped, -1 when loading, detection or parsing failed (message says
// why), else the errno of creating or writing the output.
int ReadGerberFile(const std::string& input, const TGerberImportOptions& options, std::string_view workFolder,
                   std::string& outputPath, std::string& info, std::string& message);

// The same on bytes in memory, into memory (tests, fuzzing); `path` names
// the input in messages.
int ReadGerberMemory(std::string_view data, const std::string& path, const std::string& folder,
                     const TGerberImportOptions& options, std::string& hpgl, std::string& info,
                     std::string& message);

// The importer of the file type Gerber, with the settings' parameter-file
// numbers and quadrant option.
int ReadGerberImport(const TImportRequest& request, TImportResult& result);

}  // namespace kv
