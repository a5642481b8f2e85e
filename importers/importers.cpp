#include "importers/importers.h"

#include "importers/dxf/dxf_import.h"
#include "importers/emf/emf_import.h"
#include "importers/gerber_import.h"
#include "importers/iges/iges_import.h"
#include "importers/pdf/pdf_import.h"
#include "importers/sxf/sxf_reader.h"

namespace kv {

void RegisterImporters(TImporterTable& table) {
  table[ftPdf] = &ReadPdfFile;
  table[ftEmf] = &ConvertEmfToHpgl;
  table[ftDxf] = &ReadDxfFile;
  table[ftIges] = &ReadIgesFile;
  table[ftGerber] = &ReadGerberImport;
  table[ftSxf] = &ReadSxfFile;
}

}  // namespace kv
