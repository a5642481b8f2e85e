/*
 * Turns fuzz bytes into an HPGL/2 program, interprets it into a drawing and runs one of four
 * exporters on that drawing. The first input byte chooses the settings; the rest drive a generator
 * that writes one well-formed instruction after another, so that the bytes reach the drawing and
 * export code instead of ending in syntax errors. Qt, the SXF libraries and a scratch folder are
 * set up once per process and shared by all runs. After an export the files it counted are
 * checked, and the folder is emptied for the next input; a broken check aborts.
 */
#include "fuzz/writer_input.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "hpgl/interpret.h"
#include "importers/sxf/sxf_reader.h"
#include "program/program_context.h"
#include "render/drawing_window.h"
#include "render/dxf_output.h"
#include "render/iges_output.h"
#include "render/pdf_export.h"
#include "render/sxf_output.h"

namespace kv::fuzz {
namespace {

namespace fs = std::filesystem;

// Reads the input byte by byte; past its end every byte reads as 0.
class TInput {
 public:
  explicit TInput(std::span<const uint8_t> data) : data_(data) {}
  bool AtEnd() const { return at_ >= data_.size(); }
  // The position stops at the end of the data, so an instruction cut short by the input is still
  // completed, with zeros.
  uint8_t Byte() { return AtEnd() ? 0 : data_[at_++]; }
  // Big-endian: the bytes 01 2C give 300. Fewer than four bytes are not sign-extended, so callers
  // wanting a signed 16-bit value cast the result: FF FE gives 65534 here and -2 after the cast to
  // int16_t.
  int32_t Int(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | Byte();
    return int32_t(v);
  }

 private:
  std::span<const uint8_t> data_;
  std::size_t at_ = 0;
};

// Values that readers and writers tend to get wrong.
constexpr std::array<double, 14> kExtremes = {0,     -1,   1e9,   -1e9, 2147483647, -2147483648.0, 1e30,
                                              -1e30, 1e-6, 32767, 0.5,  3.6e6,      4e9,           -0.001};

// A number in fixed notation (the interpreter reads no exponents).
void AppendNumber(std::string& out, double v) {
  // Fixed notation gets long: 1e30 takes 31 digits, the point and four decimals. 400 characters
  // hold any finite double written this way.
  char text[400];
  int n = std::snprintf(text, sizeof text, "%.4f", v);
  if (n <= 0 || n >= int(sizeof text)) return out.append("0"), void();
  while (n > 1 && text[n - 1] == '0') --n;
  // The zeros went first, and they stop at the point, so zeros of the whole part stay: "10.0000"
  // becomes "10." and then "10". 1e-6 prints as "0.0000" and ends as "0".
  if (text[n - 1] == '.') --n;
  out.append(text, std::size_t(n));
}

// One byte picks the kind of number, the following bytes its value. Three of the eight choices
// fall to the default, 0 to 10200 in steps of 40, so moderate coordinates come up more often than
// extreme ones.
double Number(TInput& in) {
  switch (in.Byte() % 8) {
    case 0: return int8_t(in.Byte()) * 10.0;
    case 1: return int16_t(in.Int(2));
    case 2: return in.Int(4);
    case 3: return kExtremes[in.Byte() % kExtremes.size()];
    case 4: return int16_t(in.Int(2)) / 100.0;
    default: return in.Byte() * 40.0;
  }
}

// An instruction with `count` numbers read from the input.
void Instruction(std::string& out, TInput& in, std::string_view name, int count) {
  // An empty name continues an instruction whose beginning the caller has already written: after
  // "FT3," two numbers complete "FT3,1200,40;".
  out.append(name);
  for (int i = 0; i < count; ++i) {
    if (i > 0) out.push_back(',');
    AppendNumber(out, Number(in));
  }
  out.push_back(';');
}

// An instruction with small whole numbers below `limit`.
void Small(std::string& out, TInput& in, std::string_view name, int count, int limit) {
  out.append(name);
  for (int i = 0; i < count; ++i) {
    if (i > 0) out.push_back(',');
    // The value comes from one byte, so a limit above 256 does not widen the range: a limit of 300
    // still gives 0 to 255.
    out.append(std::to_string(in.Byte() % limit));
  }
  out.push_back(';');
}

void Label(std::string& out, TInput& in) {
  out.append("LB");
  // Up to 23 characters. The label ends early with the input, rather than being filled up with
  // zero bytes.
  for (int n = in.Byte() % 24; n > 0 && !in.AtEnd(); --n) {
    const uint8_t c = in.Byte();
    // Byte 3 is the label terminator. Kept inside the text it would end the label early, and the
    // remaining characters would be read as instructions.
    out.push_back(c == 3 ? 'x' : char(c));
  }
  out.push_back('\x03');
}

// A raster picture in HP RTL: width and rows from the input, rows of
// input bytes, optionally with run-length compression.
void Raster(std::string& out, TInput& in) {
  const int bytesPerRow = in.Byte() % 16 + 1;
  const int rows = in.Byte() % 12 + 1;
  const int mode = in.Byte() % 3;  // 0 plain, 1 run-length, 2 TIFF packbits
  // ESC %0A leaves HPGL/2 for PCL, where the raster commands are understood. The resolution is 75,
  // 175, 275 or 375, and the width is given in pixels, eight for each byte of a row.
  out += "\x1b%0A\x1b*t" + std::to_string(in.Byte() % 4 * 100 + 75) + "R\x1b*r" +
         std::to_string(bytesPerRow * 8) + "S\x1b*r1A\x1b*b" + std::to_string(mode) + "M";
  for (int r = 0; r < rows; ++r) {
    // A plain row has its exact length. A compressed one may have from 0 to twice the row's bytes,
    // so its data can end too soon or unpack to more than the row holds.
    const int n = mode == 0 ? bytesPerRow : in.Byte() % (2 * bytesPerRow + 1);
    out += "\x1b*b" + std::to_string(n) + "W";
    // Exactly the announced count must follow, or the commands after it would be swallowed as
    // picture data. Past the end of the input Byte still supplies zeros, which keeps the count
    // true.
    for (int i = 0; i < n; ++i) out.push_back(char(in.Byte()));
  }
  // Ends the raster and returns to HPGL/2, so that the next step is read as an instruction again.
  out += "\x1b*rC\x1b%0B";
}

// Appends one instruction chosen by one byte. Inserting a case or changing the 48 gives kept
// inputs another meaning, so they would no longer replay the same drawing.
void Step(std::string& out, TInput& in, int& pages) {
  switch (in.Byte() % 48) {
    case 0: return Instruction(out, in, "PU", 2);
    case 1: return Instruction(out, in, "PD", 2 * (in.Byte() % 6 + 1));
    case 2: return out.append("PA;"), void();
    case 3: return out.append("PR;"), void();
    case 4: return Instruction(out, in, "CI", in.Byte() % 2 + 1);
    case 5: return Instruction(out, in, "AA", 3 + in.Byte() % 2);
    case 6: return Instruction(out, in, "AR", 3);
    case 7: return Instruction(out, in, "AT", 4);
    case 8: return Instruction(out, in, "EA", 2);
    case 9: return Instruction(out, in, "RA", 2);
    case 10: return Instruction(out, in, "ER", 2);
    case 11: return Instruction(out, in, "RR", 2);
    case 12: return Instruction(out, in, "WG", 3);
    case 13: return Instruction(out, in, "EW", 3);
    case 14: return Small(out, in, "PM", 1, 3);
    case 15: return Small(out, in, "FP", 1, 2);
    case 16: return out.append("EP;"), void();
    case 17:
    case 18: return Label(out, in);
    case 19: return Instruction(out, in, "SI", 2);
    case 20: return Instruction(out, in, "DI", 2);
    case 21: return Instruction(out, in, "SL", 1);
    case 22:
      out.append("LT").append(std::to_string(int(in.Byte() % 17) - 8)).push_back(',');
      AppendNumber(out, Number(in));
      return out.push_back(';');
    case 23: return Instruction(out, in, "PW", 1);
    case 24: return Small(out, in, "SP", 1, 10);
    case 25:
      out.append("FT").append(std::to_string(in.Byte() % 12)).push_back(',');
      return Instruction(out, in, "", 2);
    case 26:
      // Pages beyond the fourth are not exported: stop making them.
      if (pages < 6) ++pages, out.append("PG;");
      return;
    case 27: return Instruction(out, in, "IW", 4);
    case 28: out.append("RO").append(std::to_string(in.Byte() % 4 * 90)); return out.push_back(';');
    case 29: return Instruction(out, in, "SC", 4);
    case 30: return Small(out, in, "LA", 4, 5);
    case 31:
      out.append("PC").append(std::to_string(in.Byte() % 10)).push_back(',');
      return Small(out, in, "", 3, 256);
    case 32: return Small(out, in, "NP", 1, 300);
    case 33: return Small(out, in, "TR", 1, 2);
    case 34: return Small(out, in, "MC", 2, 256);
    case 35: return Instruction(out, in, in.Byte() % 2 ? "BZ" : "BR", 6);
    case 36: return Instruction(out, in, "CP", 2);
    case 37: return Small(out, in, "LO", 1, 22);
    case 38: return Small(out, in, "DV", 1, 4);
    case 39: return Instruction(out, in, "ES", 2);
    case 40:
      // The attributes are pairs of kind and value. Only the values of kinds 1, 4 and 6 come from
      // the input: 0 to 599, 0 to 39 and -3 to 4.
      out.append(in.Byte() % 2 ? "AD" : "SD").append("1,").append(std::to_string(in.Byte() * 7 % 600));
      out.append(",2,1,4,").append(std::to_string(in.Byte() % 40)).append(",5,0,6,");
      return out.append(std::to_string(in.Byte() % 8 - 3)).append(",7,5;"), void();
    case 41: return Small(out, in, in.Byte() % 2 ? "CA" : "CS", 1, 40);
    case 42: return Raster(out, in);
    case 43: return Instruction(out, in, "PS", 2);
    case 44: return Instruction(out, in, "PT", 1);
    case 45: return Instruction(out, in, "SR", 2);
    case 46: return Small(out, in, "UL", 3, 100);
    default: return Small(out, in, "WU", 1, 2);
  }
}

// Reports of the exports are expected (bad sizes, refused values): they
// are dropped.
class TQuietSink final : public TMessageSink {
 public:
  void ShowWarning(std::string_view) override {}
};

// The process's scratch folder under TMPDIR, removed at exit.
class TScratch {
 public:
  TScratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-fuzz-writer-XXXXXX";
    // mkdtemp writes the name it chose over the XXXXXX in place, so t holds the real folder
    // afterwards.
    if (!::mkdtemp(t.data())) {
      std::perror("writer fuzz: cannot make a scratch folder");
      std::abort();
    }
    path_ = t;
  }
  ~TScratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // Qt's runtime folder, kept for the process.
  std::string Runtime() const { return path_ + "/runtime"; }
  // The runtime folder must survive, since Qt was pointed to it once for the whole process.
  void Empty() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path_, ec))
      if (e.path() != Runtime()) fs::remove_all(e.path(), ec);
  }

 private:
  std::string path_;
};

const TScratch& Scratch() {
  static const TScratch scratch;
  return scratch;
}

// The static's initializer runs on the first call only. The environment variables have to be set
// before the application object is made, because Qt reads them while starting.
void StartOnce() {
  static const bool started = [] {
    // Text measurement needs the GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt would otherwise make its runtime folder in TMPDIR and leave it.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      const std::string runtime = Scratch().Runtime();
      ::mkdir(runtime.c_str(), 0700);
      qputenv("XDG_RUNTIME_DIR", runtime.c_str());
    }
    // QGuiApplication keeps references to argc and argv, so they must live as long as it does. The
    // application itself is never deleted.
    static int argc = 1;
    static char name[] = "fuzz_writer";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    SetSxfReaderLibraryFolder(KORVANE_LIBRARY_BUILD_DIR);
    // The SXF libraries stay mapped for the process: libFuzzer keeps the
    // coverage counters of every library it saw and would touch an
    // unloaded one's.
    for (const char* name : {"libkvsxf.so", "libkvsxf_ap202.so", "libquillet.so"})
      ::dlopen((std::string(KORVANE_LIBRARY_BUILD_DIR) + "/" + name).c_str(), RTLD_NOW | RTLD_NODELETE);
    return true;
  }();
  (void)started;
}

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "writer fuzz: %s\n", what.c_str());
  std::abort();
}

// A file that cannot be opened gives an empty string, which RunWriter treats like an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string WriterProgram(std::span<const uint8_t> input) {
  // The first byte belongs to the settings. An empty input is passed on as it is, since subspan(1)
  // needs at least one byte.
  TInput in(input.empty() ? input : input.subspan(1));
  std::string out = "IN;SP1;";
  int pages = 0;
  while (!in.AtEnd()) Step(out, in, pages);
  return out;
}

void RunWriter(TWriterKind kind, std::span<const uint8_t> input) {
  StartOnce();
  const std::string& folder = Scratch().path();
  // For example 0x2D sets multi-page mode, export version 1, scale 1e-4 (bits 2-3 are 3), line end
  // shape 0 and charset 1 (the top three bits).
  const uint8_t choice = input.empty() ? 0 : input[0];

  TQuietSink sink;
  TProgramContext program;
  program.run.WorkFolder = folder;
  program.run.MessageSink = &sink;
  TSettings& s = program.settings;
  s.MultiPageMode = (choice & 1) != 0;
  s.DxfExportVersion = (choice & 2) ? 0 : 1;  // R12 or AC1015
  constexpr std::array<double, 4> kScales = {1, 0.5, 100, 1e-4};
  s.ExportScales.fill(kScales[(choice >> 2) & 3]);
  s.LineEndShape = (choice >> 4) & 1;
  s.DxfExportCharset = uint8_t((choice >> 5) % 5);

  // The settings must be complete here, because the interpreter's options are derived from them.
  TDrawing drawing(InterpretOptionsOf(s), &program.pens);
  const std::string text = WriterProgram(input);
  TMemorySource src(text);
  if (InterpretDrawing(drawing, src) != irOk) return;

  TKorvane2Form form(drawing, s, program.pens, 400, 300);
  form.textState().Fonts.Folder = KORVANE_FONT_BUILD_DIR;
  const TExtents e = drawing.dl.DrawingExtents;
  form.ZoomPnt(e.xmin, e.ymin, e.xmax, e.ymax);

  // Indexed by the kind's number, so the order must follow TWriterKind.
  static constexpr const char* kExtensions[] = {".pdf", ".dxf", ".igs", ".sfc"};
  TExportSession session;
  session.OutputFileName = folder + "/out" + kExtensions[int(kind)];
  session.Pages.PageRangeMode = 2;
  session.Pages.FromPage = 1;
  session.Pages.ToPage = std::min<int32_t>(drawing.dl.PageCount, 4);
  TExportJob job{program, session, ExportContextOf(form, folder + "/in.hgl")};

  int written = 0;
  switch (kind) {
    case TWriterKind::Pdf: written = ExportPdf(form, job); break;
    case TWriterKind::Dxf: written = ExportDxf(form, job); break;
    case TWriterKind::Iges: written = ExportIges(form, job); break;
    case TWriterKind::Sxf: written = ExportSxf(form, job); break;
  }

  // What the export says it wrote is there, and complete.
  const bool perPage = kind == TWriterKind::Dxf || kind == TWriterKind::Iges;
  // DXF and IGES leave one file per counted page, PDF and SXF one file in all: a count of 3 checks
  // three files or one. A count of 0 checks nothing.
  for (int i = 0; i < (perPage ? written : std::min(written, 1)); ++i) {
    const std::string path =
        perPage ? RasterFileName(1 + i, 1, session.OutputFileName) : session.OutputFileName;
    const std::string bytes = ReadFile(path);
    if (bytes.empty()) Broken("an export counted " + path + " but left no file there");
    // The marker must lie in the last 8 bytes, which leaves room for three more, such as a line
    // end. A shorter file is searched from its start.
    if (kind == TWriterKind::Pdf &&
        bytes.find("%%EOF", bytes.size() > 8 ? bytes.size() - 8 : 0) == bytes.npos)
      Broken("the PDF document does not end with %%EOF");
  }
  // A file left behind could satisfy the check of a later export that wrote nothing.
  Scratch().Empty();
}

}  // namespace kv::fuzz
