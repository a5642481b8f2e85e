// The printers' settings for this run. Applying settings to a printer
// changes what its later jobs in this process start from; nothing is
// written back to the printer, so no setting outlives the run.
#include <cerrno>
#include <vector>

#include "converter/print/print_engine.h"
#include "converter/print/printers.h"

namespace kv {

namespace {

struct TRunSettings {
  std::string printer;
  TJobSettings settings;
};

std::vector<TRunSettings>& RunSettingsTable() {
  static std::vector<TRunSettings> table;
  return table;
}

}  // namespace

int ApplyDevModeSettings(const TPrintEngineOptions& options, const std::string& printerName,
                         const TJobSettings* request) {
  if (printerName.empty() || !request) return 0;
  PrintDebug(options, "Change settings to '%s' printer.\n", printerName.c_str());
  TPrinterInfo printer;
  if (!FindPrinter(printerName, printer)) {
    PrintDebug(options, "OpenPrinter(%s) Failed, Error Code = %d.\n", printerName.c_str(), ENOENT);
    return 0;
  }
  std::vector<TRunSettings>& table = RunSettingsTable();
  TRunSettings* entry = nullptr;
  for (TRunSettings& e : table)
    if (e.printer == printer.name) entry = &e;
  if (!entry) entry = &table.emplace_back(TRunSettings{printer.name, {}});
  MergeJobSettings(*request, entry->settings);
  PrintDebug(options, "Change settings to '%s' printer OK.\n", printerName.c_str());
  return 1;
}

TJobSettings RunPrinterSettings(const std::string& printerName) {
  for (const TRunSettings& e : RunSettingsTable())
    if (e.printer == printerName) return e.settings;
  return {};
}

void ClearRunPrinterSettings() { RunSettingsTable().clear(); }

}  // namespace kv
