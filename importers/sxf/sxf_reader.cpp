/*
 * Turns an SXF file into HPGL/2 text and an information text, using a session that wraps the SXF
 * libraries. ReadSxfFile binds the libraries, then TSxfTableReader fills the session's tables and
 * its lists of assemblies and features while composing the information text. Only then does
 * TSxfWalker draw from that session into memory, and the text is written to the output file in one
 * go. The session is the shared state, so its lists must outlive the walker's work, and after
 * binding, each way out must unbind the libraries.
 */
#include "importers/sxf/sxf_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bridge/sxf_records.h"
#include "formats/sxf_binding.h"
#include "importers/import_output.h"
#include "importers/sxf/sxf_walker.h"
#include "platform/process.h"

namespace kv {

namespace {

using namespace sxf;

// The string lives inside the function, so it is built on first use and does not depend on the
// order in which globals are initialised. Empty means that no folder has been set.
std::string& LibraryFolderOverride() {
  static std::string folder;
  return folder;
}

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 2 and its values start at 3.
void Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string& out, const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the whole text would need, which can exceed the buffer. Such text
  // is cut to 1023 characters, and a negative result adds nothing.
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0) out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

// The information text and the assembly lists of one read.
class TSxfTableReader {
 public:
  TSxfTableReader(SxfSession& s, std::string& info) : s_(s), info_(info) {}

  // 0, 1 (the file does not open) or 2 (its version cannot be had).
  int ReadSxfTables(const std::string& path);

 private:
  void ReadTables();
  void ReadAssemblies(int kind);
  void ReadSxfAssemblyFeatures(int kind, bool curvesOnly);

  SxfSession& s_;
  std::string& info_;
  // A member, not a local, because AddSxfAssembly receives it for kinds 3, 2 and 1 in turn, and
  // AddSxfFeature for the features of the assembly just added.
  SxfAssemblyNode* tail_ = nullptr;
};

// On 1 or 2 the information text has not been touched and nothing is closed here; ReadSxfFile
// cleans up.
int TSxfTableReader::ReadSxfTables(const std::string& path) {
  char h[4][kSxfBufferSize] = {};
  if (s_.SxfOpen(path, 0, 1e-5, 1e-11, 0.0, 2, 2, h[0], h[1], h[2], h[3]) < 0) return 1;
  char version[kSxfBufferSize] = {};
  if (s_.SxfGetFileVersion(version) < 0) return 2;
  info_ = "<<Information on SXF file>>\r\n  File creator          : ";
  info_ += h[0];
  info_ += "\r\n  Creator's affiliation: ";
  info_ += h[1];
  info_ += "\r\n  Translator name       : ";
  info_ += h[2];
  info_ += "\r\n  Common library version: ";
  info_ += h[3];
  info_ += "\r\n  File version          : ";
  info_ += version;
  info_ += "\r\n";
  ReadTables();
  // Kind 1 is the sheet and kind 2 the compound figures. This order puts the figure list above the
  // paper data and the placements in the information text.
  for (int kind : {3, 2, 1}) ReadAssemblies(kind);
  return 0;
}

// Reads tables 1 to 7 one entry at a time. The table number k also indexes kHeadings and records,
// so the three must stay in step; element 0 is only a filler.
void TSxfTableReader::ReadTables() {
  static const char* const kHeadings[8][2] = {
      {},
      {"<<Layer Information>>", "  Page-No. Layer-code Display Layer-name"},
      {"<<Predefined color Information>>", "  Color-code Color-name"},
      {"<<User defined color Information>>", "  Color-code   Red Green  Blue"},
      {"<<Predefined line kind Information>>", "  Code Name"},
      {"<<User defined line kind Information>>", "  code name DownUpNo Pitch"},
      {"<<Line width Information>>", "  Code Width"},
      {"<<Font Information>>", "  Code Name"}};
  LayerRecord layer{};
  // Starts at -1, not 0, so a layer whose flag is left unset counts as displayed.
  layer.visible = -1;
  PredefinedColourRecord colourName{};
  UserColourRecord colour{};
  PredefinedLineKindRecord kindName{};
  UserLineKindRecord kind{};
  LineWidthRecord width{};
  TextFontRecord font{};
  void* records[8] = {nullptr, &layer, &colourName, &colour, &kindName, &kind, &width, &font};
  int listedLayers = 0;
  for (int k = 1; k <= 7; ++k) {
    bool listed = false;
    int end = 0;
    while (!end) {
      const int code = s_.SxfReadTable(k, records[k], end);
      // No usable entry: the loop goes back to test end, which alone finishes a table.
      if (code <= 0) continue;
      const size_t before = info_.size();
      switch (k) {
        case 1:
          // Codes count from 1 and slots from 0, so 256 is the last that fits. A larger code
          // leaves the switch before any text is added and is therefore neither stored nor listed.
          if (code > 256) break;
          s_.SxfLayerVisible[size_t(code - 1)] = layer.visible != 0 ? 1 : 0;
          // The page number counts hidden layers too, since it rises with each listed entry.
          Appendf(info_, "      %3d         %3d     %3s %-s", ++listedLayers, code,
                  layer.visible ? "ON " : "OFF", layer.name);
          break;
        case 2: Appendf(info_, "         %3d %-s", code, colourName.name); break;
        case 3:
          if (code > 256) break;
          // Red goes in the low byte: 255, 128, 0 becomes 255 + 256 * 128 = 33023.
          s_.SxfColorTable[size_t(code - 1)] =
              uint32_t(colour.red) + 256u * uint32_t(colour.green) + 65536u * uint32_t(colour.blue);
          Appendf(info_, "         %3d   %3d   %3d   %3d", code, colour.red, colour.green, colour.blue);
          break;
        case 4: Appendf(info_, "   %3d %-s", code, kindName.name); break;
        case 5: {
          if (code > 32) break;
          SxfLineKind& lk = s_.SxfLineKindTable[size_t(code - 1)];
          // Held to 0 to 8 before it limits the loops over pitch and segments. The text below
          // shows the count as read, but at most 8 pitches.
          const int n = kind.segmentCount < 0 ? 0 : kind.segmentCount > 8 ? 8 : kind.segmentCount;
          // Emptied first because patternLength is a running sum: a code defined twice would
          // otherwise add its new pitches to the old total.
          lk = SxfLineKind{};
          lk.segmentCount = uint8_t(n);
          for (int i = 0; i < n; ++i) {
            lk.segments[i] = float(kind.pitch[i]);
            lk.patternLength += lk.segments[i];
          }
          Appendf(info_, "   %3d %-s  %1d", code, kind.name, kind.segmentCount);
          for (int i = 0; i < n; ++i) Appendf(info_, " %3.1f", kind.pitch[i]);
          break;
        }
        case 6:
          if (code > 16) break;
          s_.SxfLineWidthTable[size_t(code - 1)] = float(width.width);
          Appendf(info_, "   %3d %4.2f", code, width.width);
          break;
        case 7: {
          if (code > 1024) break;
          auto& name = s_.SxfFontNames[size_t(code - 1)];
          // The buffer is allocated once per code; a repeated code overwrites it. Its last byte is
          // set to zero after the copy, so the stored name always ends.
          if (!name) name = std::make_unique<char[]>(260);
          std::memcpy(name.get(), font.name, 260);
          name[259] = 0;
          Appendf(info_, "   %3d %-s", code, font.name);
          break;
        }
      }
      // Added text is the sign that the entry was accepted. An empty table, or one whose codes are
      // all out of range, thus gets no heading.
      if (info_.size() != before) {
        if (!listed) {
          // The heading goes before the first listed entry.
          const std::string line = info_.substr(before);
          info_.resize(before);
          info_ += kHeadings[k][0];
          info_ += "\r\n";
          info_ += kHeadings[k][1];
          info_ += "\r\n";
          info_ += line;
          listed = true;
        }
        info_ += "\r\n";
      }
      // Reset for the next call (the font record stays).
      layer.name[0] = 0;
      layer.visible = -1;
      colourName.name[0] = 0;
      kindName.name[0] = 0;
      colour = UserColourRecord{};
      kind.segmentCount = 0;
      width.width = 0;
    }
  }
}

// Adds each assembly of one kind to the session and reads its features before going on to the next
// name. The sheet and the compound figures are also described in the information text.
void TSxfTableReader::ReadAssemblies(int kind) {
  static const char* const kFigureKinds[5] = {
      "", "Figure of part(mathematics coordinate)", "Figure of part(geodetic coordinate)   ",
      "Drawing group                         ", "Drawing part                          "};
  static const int kPaper[5][2] = {{1189, 841}, {841, 594}, {594, 420}, {420, 297}, {297, 210}};
  bool listedFigure = false;
  int end = 0;
  while (!end) {
    void* record = nullptr;
    const int number = s_.SxfReadAssemblyName(kind, record, end);
    if (number < 0) {
      // A failed sheet ends the reading of its kind, while for the other kinds the loop goes on to
      // the next name until end is set.
      if (kind == 1) break;
      continue;
    }
    if (kind == 1) {
      const auto* sheet = static_cast<const SheetRecord*>(record);
      char paper[96];
      // Paper 0 to 4 selects a row of kPaper: 3 gives "A3(420 X 297)". Any other value, negative
      // ones included, prints the sheet's own size as "Free".
      if (sheet->paper >= 0 && sheet->paper <= 4)
        std::snprintf(paper, sizeof paper, "A%d(%d X %d)", sheet->paper, kPaper[sheet->paper][0],
                      kPaper[sheet->paper][1]);
      else
        std::snprintf(paper, sizeof paper, "Free(%d X %d)", sheet->width, sheet->height);
      info_ += "<<Paper information>>\r\n  Paper name      : ";
      info_ += sheet->name;
      info_ += "\r\n  Paper type      : ";
      info_ += paper;
      info_ += "\r\n  Page orientation: ";
      info_ += sheet->orientation == 0 ? "Portrait" : "Landscape";
      info_ += "\r\n";
    }
    // Must come before ReadSxfAssemblyFeatures, which passes tail_ on as the assembly that its
    // features belong to.
    s_.AddSxfAssembly(tail_, kind, number, record);
    if (kind == 2) {
      const auto* figure = static_cast<const CompoundFigureRecord*>(record);
      if (!listedFigure)
        info_ += "<<Compound figure Information>>\r\n  Kind                                    Name\r\n";
      listedFigure = true;
      // An unknown kind falls back to entry 0, an empty text, so the figure is still listed by
      // name.
      const int k = figure->figureKind >= 1 && figure->figureKind <= 4 ? figure->figureKind : 0;
      info_ += "  ";
      info_ += kFigureKinds[k];
      info_ += "  ";
      info_ += figure->name;
      info_ += "\r\n";
    }
    ReadSxfAssemblyFeatures(kind, kind == 3);
  }
}

// Reads the features of the assembly at tail_. With curvesOnly set, as for kind 3, only five
// feature codes are kept.
void TSxfTableReader::ReadSxfAssemblyFeatures(int kind, bool curvesOnly) {
  // Local, so that each assembly starts a feature list of its own.
  SxfFeatureNode* tail = nullptr;
  bool listedPlacement = false;
  int end = 0;
  std::string name;
  while (!end) {
    char typeName[kSxfTypeNameSize] = {};
    void* record = nullptr;
    if (s_.SxfReadNextFeature(typeName, record, end) < 1) continue;
    int code = -1;
    // The library names the type in text; its code is the index, 0 to 23, whose name matches. The
    // search stops at the first match, and a type that matches none is dropped below without being
    // stored.
    for (int c = 0; c <= 23 && code < 0; ++c) {
      name.clear();
      SxfFeatureTypeName(c, name);
      if (name == typeName) code = c;
    }
    if (code < 0) continue;
    if (curvesOnly && code != 2 && code != 4 && code != 5 && code != 8 && code != 9) continue;
    s_.AddSxfFeature(tail_, tail, kind, code, record);
    // Only placements on the sheet itself are listed. Those inside compound figures have already
    // been stored by the line above, but leave no text.
    if (code == 22 && kind == 1) {
      const auto* p = static_cast<const SfigLocateRecord*>(record);
      if (!listedPlacement)
        info_ +=
            "<<Compound figure placement Information>>\r\n    Layer   X-coord    Y-coord  Angle X-scale "
            "Y-scale "
            "name\r\n";
      listedPlacement = true;
      Appendf(info_, "    %3d %10.3f %10.3f %6.2f %7.2f %7.2f %s\r\n", p->layer, p->x, p->y, p->angle,
              p->scaleX, p->scaleY, p->name);
    } else if (code == 23) {
      const auto* a = static_cast<const AttributeRecord*>(record);
      info_ += "<<Drawing title block>>\r\n";
      const std::pair<const char*, const char*> lines[] = {
          {"  project name               : ", a->project},
          {"  Construction name          : ", a->construction},
          {"  Contract classification    : ", a->contract},
          {"  Drawing name               : ", a->drawingName},
          {"  Drawing number             : ", a->drawingNumber},
          {"  Drawing type               : ", a->drawingType},
          {"  Scale                      : ", a->scale}};
      for (const auto& [label, text] : lines) {
        info_ += label;
        // strnlen bounds the read, so a field filled to its end without a terminator does not run
        // on into the next.
        info_.append(text, strnlen(text, 257));
        info_ += "\r\n";
      }
      Appendf(info_, "  Drawing preparation date   : %d/%d/%d/\r\n", a->month, a->day, a->year);
      info_ += "  Order received company name: ";
      info_.append(a->company, strnlen(a->company, 257));
      info_ += "\r\n  Order entrepreneur name    : ";
      info_.append(a->entrepreneur, strnlen(a->entrepreneur, 259));
      info_ += "\r\n";
    }
  }
}

// Returns 0 or an errno value. write may take only part of the text: if 6 of 10 bytes go out, the
// next call starts at byte 6.
int WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A call interrupted by a signal is repeated, not reported.
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes is reported as EIO, since trying again could loop forever.
    if (n <= 0) return n < 0 ? errno : EIO;
    done += size_t(n);
  }
  return 0;
}

}  // namespace

// A folder that was set wins; setting an empty one brings back the program's.
std::string SxfReaderLibraryFolder() {
  if (!LibraryFolderOverride().empty()) return LibraryFolderOverride();
  return SxfLibraryFolder(ProgramFolder());
}

void SetSxfReaderLibraryFolder(std::string folder) { LibraryFolderOverride() = std::move(folder); }

int ReadSxfFile(const TImportRequest& request, TImportResult& result) {
  // Cleared first, so an early return cannot leave the texts of an earlier read.
  result.info.clear();
  result.message.clear();
  struct stat st;
  if (::stat(request.input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 3;

  SxfSession s(SxfReaderLibraryFolder());
  const size_t dot = request.input.find_last_of('.');
  const size_t slash = request.input.find_last_of('/');
  // A dot before the last slash belongs to a folder, so "/a.b/plan" has no extension.
  std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                        ? std::string()
                        : request.input.substr(dot);
  // The cast matters because tolower is undefined for negative values, which a plain char can hold
  // for bytes above 127.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  s.SxfFileIsSfc = ext == ".sfc" ? 1 : 0;
  int status = 0;
  s.BindSxfLibraries(status);
  // The binding's own status is returned as it is: this is where the codes 1 and 2 come from.
  if (status != 0) {
    s.UnbindSxfLibraries();
    return status;
  }
  // Comes before the reading, which overwrites only the entries that the file defines.
  s.InitSxfTables();
  std::string info;
  TSxfTableReader tables(s, info);
  // Both failures of ReadSxfTables, 1 and 2, become code 4 for the caller.
  if (tables.ReadSxfTables(request.input) != 0) {
    // The library's own words go on a line after the code's text.
    char *message = nullptr, *second = nullptr;
    int code = 0;
    s.SxfPopMsg(message, code, second);
    // Copied into the result while the library is still open and bound.
    result.message = message ? message : "";
    s.FreeSxfReaderLists();
    s.SxfClose();
    s.UnbindSxfLibraries();
    return 4;
  }

  errno = 0;
  // Must be read before CreateImportOutput, which is handed result.hpglPath and can fill it in.
  const bool decimal = result.hpglPath.empty();
  const int fd = CreateImportOutput(result.hpglPath, request.workFolder, request.input, "sxf");
  if (fd < 0) {
    s.FreeSxfReaderLists();
    s.SxfClose();
    s.UnbindSxfLibraries();
    return 5;
  }
  TSxfWalker walker(s, decimal);
  // Both budgets are set from the size of the file, so the limit on placed features follows what
  // was read.
  walker.Work = SxfWorkBudget(uint64_t(st.st_size));
  walker.Chords = TChordBudget(uint64_t(st.st_size));
  // Raster figures look for their images here. For "/plan.sfc" the folder is empty, and
  // SxfRasterFile's added "/" still gives a path in the root.
  walker.InputFolder = slash == std::string::npos ? "." : request.input.substr(0, slash);
  walker.WriteSxfDrawing();
  const int writeError = WriteAll(fd, walker.Out);
  // close runs even after a failed write, and its result counts too, since some systems report a
  // write error only then.
  const int closeError = ::close(fd);
  // Only now may the lists go: the walker was built on this session and has finished. Write errors
  // are tested after the release, so that path frees everything as well.
  s.FreeSxfReaderLists();
  s.SxfClose();
  s.UnbindSxfLibraries();
  if (writeError != 0 || closeError != 0) return 5;
  result.info = std::move(info);
  if (walker.Undrawn > 0)
    result.message = std::to_string(walker.Undrawn) +
                     " SXF features are not drawn: their kinds are not available in this build.";
  if (walker.Work.Cut() > 0) {
    // Both notes can apply to one file; the second then starts on a new line.
    if (!result.message.empty()) result.message += "\r\n";
    // A placement left out counts with what it holds (at least: a figure
    // is counted once, at the first depth it was met).
    result.message += "At least " + std::to_string(CountForMessage(walker.Work.Cut())) +
                      " SXF features are not drawn: the figures would place more than " +
                      std::to_string(walker.Work.Limit()) +
                      " features (every layer and every placement counted) for a file of this size.";
  }
  return 0;
}

}  // namespace kv
