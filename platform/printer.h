// Printers as the output code sees them: a list of queues, each with its
// papers and its page layout for a set of driver settings, and print
// documents whose pages are device contexts. The settings are the public
// part of a Windows DEVMODE block (dmOrientation, dmPaperSize as DMPAPER
// codes, ...), which "PrinterSet.par" keeps. The system's printers are in
// platform/qt/printer_qt.cpp; tests use a printer of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_context.h"

namespace kv {

// dmFields flags.
enum : uint32_t {
  kDmOrientation = 0x1,
  kDmPaperSize = 0x2,
  kDmPaperLength = 0x4,
  kDmPaperWidth = 0x8,
  kDmCopies = 0x100,
  kDmColor = 0x800,
  kDmDuplex = 0x1000,
  kDmYResolution = 0x2000,
  kDmFormName = 0x10000,
};

// The public part of a DEVMODE (what this program reads and writes of it).
struct TPrinterSettings {
  uint32_t fields = kDmOrientation | kDmPaperSize;
  int16_t orientation = 1;                  // 1 portrait, 2 landscape
  int16_t paperSize = 9;                    // DMPAPER code (9: A4)
  int16_t paperLength = 0, paperWidth = 0;  // 0.1 mm, for custom sizes
  int16_t copies = 1;
  int16_t color = 2;   // 1 monochrome, 2 colour
  int16_t duplex = 1;  // 1 simplex
  int16_t yResolution = 0;
  std::string formName;
};

// The page geometry of a printer in device pixels, as the Windows device
// capabilities give it.
struct TPrinterGeometry {
  int32_t LogPixelsX = 600, LogPixelsY = 600;
  int32_t PhysicalWidth = 0, PhysicalHeight = 0;
  int32_t HorzRes = 0, VertRes = 0;
  int32_t PhysicalOffsetX = 0, PhysicalOffsetY = 0;
};

// One paper a printer offers: its DMPAPER code, name and size (0.1 mm).
struct TPrinterPaper {
  int16_t code = 0;
  std::string name;
  int32_t width = 0, height = 0;
};

// One print document: pages drawn on a device context in pixels of the
// printer (origin at the top left of the printable area).
class TPrintDocument {
 public:
  virtual ~TPrintDocument() = default;
  virtual TDeviceContext& Canvas() = 0;
  // Maps the canvas's logical units onto the page: pixel = origin + unit x
  // scale (a negative y scale makes y grow upwards).
  virtual void SetMapping(double originX, double originY, double scaleX, double scaleY) = 0;
  // Ends the document; false when it could not be written.
  virtual bool End() = 0;
  // Why End failed, naming the file of a document sent to one ("" when
  // the printer gave no reason).
  virtual std::string FailureReason() const { return {}; }
};

class TPrinterSystem {
 public:
  virtual ~TPrinterSystem() = default;
  // The printer list (queue names); never empty where a fallback printer
  // (a PDF file) stands in.
  virtual std::vector<std::string> PrinterNames() = 0;
  virtual int DefaultPrinter() = 0;
  // The driver's own settings of printer `index`.
  virtual TPrinterSettings Defaults(int index) = 0;
  // The driver reports landscape support.
  virtual bool CanRotate(int index) = 0;
  virtual std::vector<TPrinterPaper> Papers(int index) = 0;
  // The page of printer `index` with the settings.
  virtual TPrinterGeometry PageOf(int index, const TPrinterSettings& s) = 0;
  // Starts a document; outputFile (when not empty) sends it to a PDF file.
  // nullptr when the printer cannot be opened.
  virtual std::unique_ptr<TPrintDocument> BeginDocument(int index, const TPrinterSettings& s,
                                                        const std::string& title,
                                                        const std::string& outputFile) = 0;
  // Why the last BeginDocument gave nullptr ("" when not known).
  virtual std::string LastError() const { return {}; }
};

// The DEVMODE block of the settings: the public part (156 bytes, dmSize
// 156) followed by extra driver bytes; and the settings read back from a
// block (false when it is shorter than the public part's fields).
std::vector<uint8_t> EncodeDevMode(const TPrinterSettings& s, const std::string& deviceName,
                                   std::size_t driverExtra = 0);
bool DecodeDevMode(const std::vector<uint8_t>& block, TPrinterSettings& s);
constexpr std::size_t kDevModePublicSize = 156;

}  // namespace kv
