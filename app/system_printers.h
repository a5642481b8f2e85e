// The system's printers for the batch letter "h".
#pragma once

#include <memory>

#include "platform/printer.h"

namespace kv {

// The printers of the program's print support. The batch program, which
// hands "h" to the window program, links a definition of its own that has
// none, so that the print support's libraries stay out of it; this file's
// definition is then not linked.
std::unique_ptr<TPrinterSystem> MakeSystemPrinters();

}  // namespace kv
