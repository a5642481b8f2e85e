// The printer-driver routes on the converter's own route printers: nothing
// is installed and nothing applied to a printer outlives the run.
#include "converter/driver_routes.h"

#include <cstdio>

#include "converter/print/driver_print.h"
#include "converter/print/print_engine.h"
#include "converter/print/printers.h"
#include "converter/print/route_printers.h"

namespace kv {

namespace {

// The settings this run gives the route printer go with the run. An input
// the PDF library cannot open prints nothing: the route says so and fails
// with kExitCannotOpen, as the page routes do, rather than end with 0.
int PrintOnRoutePrinter(const TConverterOptions& o, const char* printer) {
  PopplerDocument* doc = OpenPdfDocument(o.InputPath);
  if (!doc) {
    std::printf("Open '%s' file error.\n", o.InputPath.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "tracemill: \"%s\" cannot be opened as a PDF: nothing was printed\n",
                 o.InputPath.c_str());
    return kExitCannotOpen;
  }
  g_object_unref(doc);
  TRunPrinterSettings run;
  ApplyConverterDevMode(run, printer, o.Color, o.Scale);
  return PrintThroughDriver(run, printer, o.InputPath, o.OutputPath, o.FirstPage, o.LastPage);
}

// The reason a route printer cannot write, on standard error: the only
// back end it can lack.
void SayWhyPrinterCannotWrite(const char* printer) {
  std::fprintf(stderr, "The \"%s\" printer cannot write: %s\n", printer,
               FindProgramOnPath("gs").empty() ? "Ghostscript (gs) is not on PATH" : "it is not installed");
}

int ConvertThroughPrinter(const TConverterOptions& o, const char* printer) {
  if (!PrinterExists(printer)) {
    std::printf(
        "Can't install \"%s\" printer properly, please use Administrator right to run this "
        "application again.\n",
        printer);
    std::fflush(stdout);
    SayWhyPrinterCannotWrite(printer);
    return -1;
  }
  return PrintOnRoutePrinter(o, printer);
}

}  // namespace

int PrinterExists(const std::string& printerName) {
  TPrinterInfo printer;
  if (!FindPrinter(printerName, printer)) return 0;
  if (printer.kind == TPrinterKind::Route) return RouteBackEndCanRun(printer.name) ? 1 : 0;
  return 1;
}

void ApplyConverterDevMode(TRunPrinterSettings& run, const std::string& printerName, int color, int scale) {
  TJobSettings request;
  if (color != 0) {
    request.fields |= kDmColor;
    request.color = color;
  }
  if (scale != 0) {
    request.fields |= kDmScale;
    request.scale = scale;
  }
  if (request.fields == 0) return;
  const TPrintEngineOptions quiet;
  ApplyDevModeSettings(quiet, run, printerName, &request);
}

std::vector<std::string> DriverArguments(const std::string& printerName, const std::string& input,
                                         const std::string& output, int firstPage, int lastPage) {
  std::vector<std::string> args = {"tracemill"};
  if (firstPage > 0) args.insert(args.end(), {"-firstpage", std::to_string(firstPage)});
  if (lastPage > 0) args.insert(args.end(), {"-lastpage", std::to_string(lastPage)});
  args.insert(args.end(), {"-printer", printerName, "-pdforient", "4", "-scalex", "-1", "-scaley", "-1",
                           "-printtofile", output, input});
  return args;
}

int PrintThroughDriver(const TRunPrinterSettings& run, const std::string& printerName,
                       const std::string& input, const std::string& output, int firstPage, int lastPage) {
  std::vector<std::string> args = DriverArguments(printerName, input, output, firstPage, lastPage);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return PrintEngineMain(static_cast<int>(args.size()), argv.data(), run);
}

int ConvertToPcl(const TConverterOptions& o) { return ConvertThroughPrinter(o, kPclPrinter); }
int ConvertToHpgl(const TConverterOptions& o) { return ConvertThroughPrinter(o, kHpglPrinter); }
int ConvertToPsViaDriver(const TConverterOptions& o) { return ConvertThroughPrinter(o, kPsPrinter); }

int ConvertToXps(const TConverterOptions& o) {
  if (!PrinterExists(kXpsPrinter)) {
    std::printf("You haven't installed \"%s\" in this system.\n", kXpsPrinter);
    std::fflush(stdout);
    SayWhyPrinterCannotWrite(kXpsPrinter);
    return -1;
  }
  return PrintOnRoutePrinter(o, kXpsPrinter);
}

}  // namespace kv
