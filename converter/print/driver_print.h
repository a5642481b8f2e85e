// What the printer-driver routes do with a route printer: check that it can
// print, give it the converter's colour and scale for this run, and hand
// the print engine the argument vector that prints the PDF into the output.
#pragma once

#include <string>
#include <vector>

namespace kv {

struct TRunPrinterSettings;

// 1 when the printer is known and can print here (for a route printer:
// when its back end can run), else 0.
int PrinterExists(const std::string& printerName);

// -color and -scale (when not 0) applied to the printer for the run;
// nothing else is set.
void ApplyConverterDevMode(TRunPrinterSettings& run, const std::string& printerName, int color, int scale);

// The engine's argument vector for one route run.
std::vector<std::string> DriverArguments(const std::string& printerName, const std::string& input,
                                         const std::string& output, int firstPage, int lastPage);

// PrintEngineMain on DriverArguments within the run; its exit code.
int PrintThroughDriver(const TRunPrinterSettings& run, const std::string& printerName,
                       const std::string& input, const std::string& output, int firstPage, int lastPage);

}  // namespace kv
