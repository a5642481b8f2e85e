// The printers' settings for one run. Applying settings to a printer
// changes what its later jobs in the run start from; nothing is written
// back to the printer, so no setting outlives the run.
#include <cerrno>

#include "converter/print/print_engine.h"
#include "converter/print/printers.h"

namespace kv {

int ApplyDevModeSettings(const TPrintEngineOptions& options, TRunPrinterSettings& run,
                         const std::string& printerName, const TJobSettings* request) {
  if (printerName.empty() || !request) return 0;
  PrintDebug(options, "Change settings to '%s' printer.\n", printerName.c_str());
  TPrinterInfo printer;
  if (!FindPrinter(printerName, printer)) {
    PrintDebug(options, "OpenPrinter(%s) Failed, Error Code = %d.\n", printerName.c_str(), ENOENT);
    return 0;
  }
  TRunPrinterSettings::TEntry* entry = nullptr;
  for (TRunPrinterSettings::TEntry& e : run.entries)
    if (e.printer == printer.name) entry = &e;
  if (!entry) entry = &run.entries.emplace_back(TRunPrinterSettings::TEntry{printer.name, {}});
  MergeJobSettings(*request, entry->settings);
  PrintDebug(options, "Change settings to '%s' printer OK.\n", printerName.c_str());
  return 1;
}

TJobSettings TRunPrinterSettings::For(const std::string& printerName) const {
  for (const TEntry& e : entries)
    if (e.printer == printerName) return e.settings;
  return {};
}

}  // namespace kv
