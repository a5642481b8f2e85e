// The importers of this build, entered into the program's importer table.
// Called once at program start, by the window and by batch runs alike.
#pragma once

#include "program/importer_interface.h"

namespace kv {

void RegisterImporters(TImporterTable& table);

}  // namespace kv
