// Kept alone in its file: a program that defines MakeSystemPrinters itself
// does not link this one, nor the print support it names.
#include "app/system_printers.h"

#include "platform/qt/printer_qt.h"

namespace kv {

std::unique_ptr<TPrinterSystem> MakeSystemPrinters() { return CreateSystemPrinters(); }

}  // namespace kv
