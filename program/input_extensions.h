// The input types that are recognised by an extension list, a row each:
// the kind's caption (the open dialog's filter and the label of its edit
// in the input-file settings), the list a first start has, the settings
// line that stores it and whether an empty list switches the type off.
// The filters, the lists of every extension, the open dispatcher, the
// settings file and the settings dialog all loop over these rows; a new
// input type adds its row here, before the comment file.
#pragma once

#include <cstddef>
#include <iterator>

#include "program/importer_interface.h"

namespace kv {

struct TExtensionRow {
  TInputFileType type;
  const char* caption;
  const char* defaults;  // ";"-separated, without dots
  int settingsLine;      // 0: a fixed list, neither stored nor edited
  bool offWhenEmpty;     // an empty list reads no file of the type
};

inline constexpr TExtensionRow kExtensionRows[] = {
    {ftHpgl, "HPGL", "hgl", 57, false},  {ftRasterImage, "Image", "tif", 58, false},
    {ftPdf, "PDF", "pdf", 59, false},    {ftEmf, "EMF", "emf", 60, false},
    {ftDxf, "DXF", "dxf", 61, false},    {ftDwg, "DWG", "", 62, true},
    {ftIges, "IGES", "igs", 63, false},  {ftGerber, "GERBER", "gbr", 64, false},
    {ftSxf, "SXF", "p21;sfc", 0, false},
};
static_assert(std::size(kExtensionRows) == std::size_t(kExtensionListCount),
              "one row per type read by its extension list");

// The rows stored in the settings file: the first ones, on lines that
// follow each other.
constexpr int StoredExtensionListCount() {
  int n = 0;
  while (n < kExtensionListCount && kExtensionRows[n].settingsLine != 0) ++n;
  return n;
}
inline constexpr int kStoredExtensionListCount = StoredExtensionListCount();

constexpr bool ExtensionRowsInOrder() {
  for (int i = 0; i < kExtensionListCount; ++i) {
    const TExtensionRow& r = kExtensionRows[i];
    if (r.type != TInputFileType(i + 1)) return false;
    if (i < kStoredExtensionListCount && i > 0 && r.settingsLine != kExtensionRows[i - 1].settingsLine + 1)
      return false;
    if (i >= kStoredExtensionListCount && r.settingsLine != 0) return false;
  }
  return true;
}
static_assert(ExtensionRowsInOrder(), "rows in type order; stored rows first, on consecutive lines");

// The row of a type read by its extension list.
constexpr const TExtensionRow& ExtensionRowOf(TInputFileType t) { return kExtensionRows[t - 1]; }

}  // namespace kv
