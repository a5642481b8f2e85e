/*
 * Tells from the raw bytes whether an input is a Gerber or a drill file, parses it into a
 * TGerberImage and draws that as plotter text into a TGerberOutput. The file entry and the memory
 * entry set up their own output and limits, then share DrawInput, which opens the image, draws it
 * and builds either a report or an error text. One TGerberReadContext lives for the length of
 * DrawInput, so the parser, the report and the success message see the same undefined-code bits
 * and counters. Results are 0 for success, -1 for an input that could not be opened as an image, 1
 * for a missing input or a failed drawing, or a system error number from the output file.
 */
#include "importers/gerber_import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "importers/gerber/drill_parser.h"
#include "importers/gerber/gerber_draw.h"
#include "importers/import_output.h"
#include "program/settings.h"

namespace kv {

namespace {

// Chunks are searched one by one, so a two-letter code with its first letter at byte 199 and its
// second at byte 200 is matched in neither chunk.
constexpr std::size_t kChunkSize = 200;

// The chunks of the detection: 200 bytes each, each a text that ends at its
// first zero byte; the scan stops at a chunk that starts with a zero byte.
template <typename F>
void ForEachChunk(const TGerberBuffer& buffer, F&& test) {
  const std::span<const uint8_t> bytes = buffer.bytes();
  // The step is the full chunk size even when a zero byte cuts the text short. With a zero at byte
  // 50, bytes 0 to 49 are tested and the scan goes on at byte 200; a zero at byte 200 itself ends
  // it.
  for (std::size_t at = 0; at < bytes.size(); at += kChunkSize) {
    const std::size_t n = std::min(kChunkSize, bytes.size() - at);
    std::string_view chunk(reinterpret_cast<const char*>(bytes.data() + at), n);
    const std::size_t zero = chunk.find('\0');
    if (zero == 0) return;
    if (zero != std::string_view::npos) chunk = chunk.substr(0, zero);
    test(chunk);
  }
}

bool Contains(std::string_view chunk, std::string_view text) {
  return chunk.find(text) != std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the character after the first `letter` of the chunk is a digit,
// "+" or "-".
bool NumberAfter(std::string_view chunk, char letter) {
  // Only the first occurrence in the chunk is looked at: "XA X10" gives false for 'X', and so does
  // a letter that is the last character of the chunk.
  const std::size_t at = chunk.find(letter);
  if (at == std::string_view::npos || at + 1 >= chunk.size()) return false;
  const char c = chunk[at + 1];
  return IsDigit(c) || c == '+' || c == '-';
}

void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, which can exceed the array, so the
  // append is capped at the 255 characters really stored. On a format error only the line end is
  // added.
  if (n > 0) out.append(line, std::min(std::size_t(n), sizeof line - 1));
  out += "\r\n";
}

void Counter(std::string& out, const char* name, int64_t v) {
  // A count of zero leaves no line, so the report lists just the codes that occurred.
  if (v > 0) AppendFormat(out, "  %s = %6lld", name, static_cast<long long>(v));
}

void UndefinedCodes(std::string& out, const TGerberReadContext& ctx, const char* heading,
                    const char* prefix) {
  bool any = false;
  // Looks for a set bit first so that the heading is not written above an empty list. Both loops
  // start at 1, so number 0 is not reported.
  for (std::size_t n = 1; n < kGerberApertureCount; ++n) any = any || ctx.undefinedCodeBits.test(n);
  if (!any) return;
  out += heading;
  out += "\r\n";
  for (std::size_t n = 1; n < kGerberApertureCount; ++n) {
    if (ctx.undefinedCodeBits.test(n)) AppendFormat(out, "  %s%zu", prefix, n);
  }
}

bool FileExists(const std::string& path) {
  struct stat st;
  // False also for a directory and for a path that stat cannot reach, not just for a name that
  // does not exist.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // A slash at position 0 is kept, so "/a.gbr" gives "/" and not an empty text; "/x/a.gbr" gives
  // "/x" and "a.gbr" gives ".".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The success message: undefined D codes, tools without a diameter,
// elements not drawn and the damage of a file that was still read, one
// line each.
std::string SuccessMessage(const TGerberImage& image, const TGerberReadContext& ctx, int64_t notDrawn,
                           const std::vector<std::string>& cuts) {
  std::string message;
  // The separator goes in front of a line and only when text is already there, so the message has
  // no trailing line end and stays empty when there is nothing to tell.
  auto line = [&message](int64_t n, const char* text) {
    if (n <= 0) return;
    if (!message.empty()) message += "\r\n";
    message += std::to_string(n) + " " + text;
  };
  line(image.stats.undefinedD, kUndefinedDCodeText);
  line(ctx.undefinedTools, kUndefinedToolText);
  const int64_t repeats = image.drill.repeatsNotMade;
  // Compares by subtraction because the sum itself could overflow; a total beyond INT64_MAX is
  // shown as INT64_MAX.
  line(notDrawn > INT64_MAX - repeats ? INT64_MAX : notDrawn + repeats, kNotDrawnText);
  auto damage = [&message](const std::string& text) {
    if (!message.empty()) message += "\r\n";
    message += text;
  };
  // Kind 1 is a drill image, which counts as complete with an M30 or M00; other images need an M02
  // or M00. One such code anywhere in the counts is enough.
  if (image.kind == 1 ? image.drill.m30 == 0 && image.drill.m00 == 0
                      : image.stats.m02 == 0 && image.stats.m00 == 0) {
    damage(image.kind == 1 ? kDrillCutShortText : kGerberCutShortText);
  }
  auto joined = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
  };
  if (!image.undefinedMacros.empty()) damage(kUndefinedMacroText + joined(image.undefinedMacros));
  // Each macro named once, in the order of the apertures.
  std::vector<std::string> cutMacros;
  for (const auto& a : image.apertures) {
    // Entries of the aperture list can be null, and the macro pointer is tested because its name
    // is read below.
    if (!a || !a->macroCutShort || !a->macro) continue;
    if (std::find(cutMacros.begin(), cutMacros.end(), a->macro->name) == cutMacros.end())
      cutMacros.push_back(a->macro->name);
  }
  if (!cutMacros.empty()) damage(kLongOutlineText + joined(cutMacros));
  for (const std::string& cut : cuts) damage(cut);
  return message;
}

// Steps after the output is open: open, draw, report. The drawing goes to
// `out`; returns the error code.
int DrawInput(TGerberBuffer& buffer, const std::string& folder, const TGerberImportOptions& options,
              TGerberOutput& out, std::string& info, std::string& message) {
  TGerberReadContext ctx;
  ctx.quadrantOption = options.quadrantOption;
  std::unique_ptr<TGerberImage> image;
  if (OpenGerberImage(image, buffer, folder, options, ctx, message) != 1) return -1;
  // The report callback keeps references to info and ctx, so it must not outlive this function.
  const TGerberReport report = [&info, &ctx](const TGerberImage& im, TGerberOutput&) {
    info = im.kind == 1 ? DrillReport(im, ctx) : GerberReport(im, ctx);
  };
  if (DrawGerberImage(*image, 1, out, report) != 1) {
    // The callback may already have filled the report when the drawing fails, and a failed read
    // must not hand one back.
    info.clear();
    return 1;
  }
  // A message left by the parser has priority; the summary is built only when there is none.
  if (message.empty()) message = SuccessMessage(*image, ctx, out.NotDrawn(), out.cuts);
  return 0;
}

}  // namespace

// The flags add up over all chunks, so the code, the star and the coordinate may lie far apart.
// "G01X100Y100D02*" passes: it has "D0", "*" and an X followed by a digit. A drill text such as
// "T1 X10Y10 M30" fails for lack of a star.
bool IsGerberData(TGerberBuffer& buffer, bool* binary) {
  bool code = false, star = false, coordinate = false, control = false;
  ForEachChunk(buffer, [&](std::string_view chunk) {
    code = code || Contains(chunk, "D0") || Contains(chunk, "D2") || Contains(chunk, "M0") ||
           Contains(chunk, "M2");
    star = star || Contains(chunk, "*");
    coordinate = coordinate || NumberAfter(chunk, 'X') || NumberAfter(chunk, 'Y');
    for (const char ch : chunk) {
      // Plain char may be signed, so the range tests need the unsigned value. Bytes 128 to 254
      // count as text; 127, 255 and control characters other than CR, LF and tab mark the input as
      // binary. Zero bytes do not get here, since the chunk ends before them.
      const auto c = static_cast<unsigned char>(ch);
      const bool text =
          (c >= 32 && c <= 126) || (c >= 128 && c <= 254) || c == '\r' || c == '\n' || c == '\t';
      control = control || !text;
    }
  });
  buffer.setPosition(0);
  if (binary) *binary = control;
  return code && star && coordinate;
}

bool IsDrillData(TGerberBuffer& buffer) {
  bool commentsEnded = false;
  bool m48 = false, m30 = false, m02 = false, percent = false, tool = false, x = false, y = false;
  ForEachChunk(buffer, [&](std::string_view chunk) {
    if (!commentsEnded) {
      // The comments end at the first line that is no comment: the lines
      // after it (tools, coordinates) are tested.
      if (Contains(chunk, ";")) {
        std::size_t end = std::string_view::npos;
        for (std::size_t i = 0; i + 1 < chunk.size(); ++i) {
          // Blank lines and further comment lines do not end the comments. In ";a\nM48" the
          // newline at index 2 is followed by 'M', so the chunk becomes "M48". Without such a
          // newline the whole chunk is skipped and the next one is tried.
          if (chunk[i] == '\n' && chunk[i + 1] != ';' && chunk[i + 1] != '\r' && chunk[i + 1] != '\n') {
            end = i;
            break;
          }
        }
        if (end == std::string_view::npos) return;
        chunk = chunk.substr(end + 1);
      }
      commentsEnded = true;
    }
    m48 = m48 || Contains(chunk, "M48");
    // The percent flag is updated below this test, so M30 and M02 count only in a chunk after the
    // one where the percent line was found.
    m30 = m30 || (percent && Contains(chunk, "M30"));
    m02 = m02 || (percent && Contains(chunk, "M02"));
    if (const std::size_t at = chunk.find('%'); at != std::string_view::npos && at + 1 < chunk.size()) {
      // The percent sign must stand at the end of its line; one that opens a Gerber parameter, as
      // in "%FS", does not count.
      percent = percent || chunk[at + 1] == '\r' || chunk[at + 1] == '\n';
    }
    for (std::size_t at = chunk.find('T'); at != std::string_view::npos; at = chunk.find('T', at + 1)) {
      // x and y still hold the findings of earlier chunks here. A tool must therefore appear no
      // later than the chunk with the first coordinate, though within that chunk the order does
      // not matter.
      if (!tool && (x || y)) break;
      if (at + 1 < chunk.size() && (IsDigit(chunk[at + 1]) || chunk[at + 1] == '-')) tool = true;
    }
    x = x || NumberAfter(chunk, 'X');
    y = y || NumberAfter(chunk, 'Y');
  });
  buffer.setPosition(0);
  // A tool and a coordinate are enough to pass. A file without coordinates can still pass when it
  // has M48, a tool, a percent line and a later M30.
  const bool drillLike = (x || y) && tool;
  const bool drill = (drillLike && (m48 || (percent && (m30 || m02)))) || (m48 && tool && percent && m30);
  return drillLike || drill;
}

bool PrependParameterFile(TGerberBuffer& buffer, const std::string& path, std::string& message) {
  TGerberBuffer front;
  if (!TGerberBuffer::LoadFromFile(path, front)) {
    message = "LoadFromFile error";
    return false;
  }
  // The parameter bytes become the start of the input, so the parser reads them before the file's
  // own commands. When loading fails, the buffer is left as it was.
  buffer.Prepend(front.bytes());
  return true;
}

std::string ParameterFilePath(const std::string& folder, bool drill, int n) {
  // A number of zero or less, or no folder, means that no parameter file is wanted. Folder "/work"
  // with number 2 gives "/work/GERBER2.par", or "/work/DRILL2.par" for drill input.
  if (n <= 0 || folder.empty()) return {};
  return folder + (drill ? "/DRILL" : "/GERBER") + std::to_string(n) + ".par";
}

std::string GerberReport(const TGerberImage& image, const TGerberReadContext& ctx) {
  const TGerberStats& s = image.stats;
  std::string out = "<<Gerber information>>\r\n";
  UndefinedCodes(out, ctx, "<<Undefined D code>>", "D");
  out += "<<G code usage number>>\r\n";
  const std::pair<const char*, int64_t> g[] = {
      {"G00", s.g00}, {"G01", s.g01}, {"G02", s.g02}, {"G03", s.g03}, {"G04", s.g04}, {"G10", s.g10},
      {"G11", s.g11}, {"G12", s.g12}, {"G36", s.g36}, {"G37", s.g37}, {"G54", s.g54}, {"G55", s.g55},
      {"G70", s.g70}, {"G71", s.g71}, {"G74", s.g74}, {"G75", s.g75}, {"G90", s.g90}, {"G91", s.g91}};
  for (const auto& [name, v] : g) Counter(out, name, v);
  if (s.unknownG > 0) AppendFormat(out, "Unknown G codes = %lld", static_cast<long long>(s.unknownG));
  out += "<<D1..D3 code usage number>>\r\n";
  Counter(out, "D1", s.d01);
  Counter(out, "D2", s.d02);
  Counter(out, "D3", s.d03);
  if (s.undefinedD > 0) AppendFormat(out, "  Undefined d codes = %lld", static_cast<long long>(s.undefinedD));
  if (s.dErrors > 0) AppendFormat(out, "  D code Errors = %lld", static_cast<long long>(s.dErrors));
  out += "<<Aperture-type, Modifer, usage number of D10..D999 code>\r\n";
  if (s.apertureList.empty()) {
    out += "  With no setup\r\n";
  } else {
    out += "            APT-Type Modifier1  Modifier2  Modifier3 Quantity\r\n";
    int64_t total = 0;
    for (const TApertureListEntry& e : s.apertureList) {
      // dCodeIndex maps a D number to its place in dCodeList, with a negative value for none. The
      // range test comes before the cast, as a negative number would turn into a huge index.
      const int32_t at =
          e.number >= 0 && e.number < kGerberApertureCount ? s.dCodeIndex[std::size_t(e.number)] : -1;
      const int64_t count = at >= 0 ? s.dCodeList[std::size_t(at)].count : 0;
      // Defined but unused apertures get no row. If none was used, the column heading and a total
      // of 0 still appear.
      if (count <= 0) continue;
      total += count;
      AppendFormat(out, "  D%-4d%13s  %8.3f   %8.3f   %8.3f   %6lld", e.number,
                   GerberApertureTypeName(e.type), e.p[0], e.p[1], e.p[2], static_cast<long long>(count));
    }
    AppendFormat(out, "  Total :                                              %6lld",
                 static_cast<long long>(total));
  }
  out += "<<M code usage number>>\r\n";
  Counter(out, "M0", s.m00);
  Counter(out, "M1", s.m01);
  Counter(out, "M2", s.m02);
  if (s.unknownM > 0) AppendFormat(out, "  Unknown M code = %lld", static_cast<long long>(s.unknownM));
  return out;
}

std::string DrillReport(const TGerberImage& image, const TGerberReadContext& ctx) {
  const TDrillStats& s = image.drill;
  std::string out = "<<NC-Drill information>>\r\n";
  UndefinedCodes(out, ctx, "<<Undefine T code>>", "T");
  out += "<<G code usage number>>\r\n";
  const std::pair<const char*, int64_t> g[] = {{"G00", s.g00}, {"G01", s.g01}, {"G02", s.g02},
                                               {"G03", s.g03}, {"G04", s.g04}, {"G05", s.g05},
                                               {"G90", s.g90}, {"G91", s.g91}, {"G93", s.g93}};
  for (const auto& [name, v] : g) Counter(out, name, v);
  if (s.unknownG > 0) AppendFormat(out, "Unknown G codes = %lld", static_cast<long long>(s.unknownG));
  out += "<<M code usage number>>\r\n";
  const std::pair<const char*, int64_t> m[] = {{"M00", s.m00}, {"M01", s.m01}, {"M18", s.m18}, {"M25", s.m25},
                                               {"M30", s.m30}, {"M31", s.m31}, {"M45", s.m45}, {"M47", s.m47},
                                               {"M48", s.m48}, {"M71", s.m71}, {"M72", s.m72}, {"M95", s.m95},
                                               {"M97", s.m97}, {"M98", s.m98}};
  for (const auto& [name, v] : m) Counter(out, name, v);
  if (s.unknownM > 0) AppendFormat(out, "Unknown M codes = %lld", static_cast<long long>(s.unknownM));
  out += "<<T code Diameter   unit   usage number>>\r\n";
  int64_t total = 0;
  for (const TDrillListEntry& e : s.tools) {
    // Unlike the Gerber apertures, a tool carries its own count, so no index lookup is needed;
    // unused tools are left out.
    if (e.count <= 0) continue;
    total += e.count;
    AppendFormat(out, "%6d %8.3f %8s  %8lld", e.tool, e.diameter, e.unit.c_str(),
                 static_cast<long long>(e.count));
  }
  AppendFormat(out, "  Total :                 %8lld", static_cast<long long>(total));
  return out;
}

// Returns 1 with an image or -1 without one. The Gerber test comes first, so an input that passes
// both tests is read as Gerber.
int OpenGerberImage(std::unique_ptr<TGerberImage>& image, TGerberBuffer& buffer, const std::string& folder,
                    const TGerberImportOptions& options, TGerberReadContext& ctx, std::string& message) {
  message.clear();
  image.reset();
  // Binary input is allowed: the control-byte result is not used here.
  if (IsGerberData(buffer)) {
    const std::string par = ParameterFilePath(folder, false, options.gerberParamFile);
    // A parameter file that does not exist is passed over, but one that exists and cannot be
    // loaded ends the read. It is added after the type test, so its contents cannot change which
    // parser is chosen.
    if (!par.empty() && FileExists(par) && !PrependParameterFile(buffer, par, message)) return -1;
    // The parser gets the folder of the input itself, while the parameter file comes from the work
    // folder. With includeFiles off it gets an empty folder.
    image = ParseGerberImage(buffer, options.includeFiles ? FolderOf(buffer.path()) : std::string(), ctx,
                             message);
  } else if (IsDrillData(buffer)) {
    const std::string par = ParameterFilePath(folder, true, options.drillParamFile);
    if (!par.empty() && FileExists(par) && !PrependParameterFile(buffer, par, message)) return -1;
    image = ParseDrillFile(buffer, ctx, message);
  } else {
    message = "GERB_COMPILE_ERROR:" + buffer.path() + ": Unknown file type.";
  }
  // Reached both for an unknown file type and for a parse that returned nothing.
  if (!image) return -1;
  const int verified = VerifyGerberImage(*image);
  // Here 1 is the failure result, unlike this function's own return value. Result 3 is mended
  // below with default apertures; other results leave the image as parsed.
  if (verified == 1) {
    message = "GERB_COMPILE_ERROR:Missing netlist - aborting file read";
    image.reset();
    return -1;
  }
  if (verified == 3) AddDefaultApertures(*image);
  return 1;
}

int ReadGerberFile(const std::string& input, const TGerberImportOptions& options, std::string_view workFolder,
                   std::string& outputPath, std::string& info, std::string& message) {
  info.clear();
  message.clear();
  // Checked before the output is created, so a wrong input path leaves no output file behind.
  if (!FileExists(input)) {
    message = "File not found:" + input;
    return 1;
  }
  TGerberBuffer buffer;
  // A failed load is only noted here and reported once the output is open; the output then holds
  // just the opening commands.
  const bool loaded = TGerberBuffer::LoadFromFile(input, buffer);

  // Taken before outputPath is passed to CreateImportOutput, so it records whether the caller had
  // named a path.
  const bool decimal = outputPath.empty();
  // Cleared so that a value left by an earlier call is not returned as the reason; a failure that
  // sets no errno becomes EIO.
  errno = 0;
  const int fd = CreateImportOutput(outputPath, workFolder, input, "gerber");
  if (fd < 0) return errno ? errno : EIO;
  TGerberOutput out(fd);
  out.decimal = decimal;
  // The limits follow the size of the input alone: they are computed before DrawInput can put a
  // parameter file in front of it.
  out.outputLimit = GerberOutputLimit(buffer.size());
  out.macroWorkLimit = GerberMacroWorkLimit(buffer.size());
  out.joinWorkLimit = GerberJoinWorkLimit(buffer.size());
  out.Write("IN;PW;PU;");
  int code = 0;
  if (!loaded) {
    message = "GERB_MESSAGE:Trying to open " + input + ":" + "LoadFromFile error";
    code = -1;
  } else {
    code = DrawInput(buffer, std::string(workFolder), options, out, info, message);
  }
  // Flush must come before close, and both run after a failed read too, so the descriptor is not
  // leaked.
  const int writeError = out.Flush();
  const int closeError = ::close(fd) == 0 ? 0 : (errno ? errno : EIO);
  // The first failure wins: a read or drawing error hides a write error, and a write error hides a
  // close error.
  if (code == 0) code = writeError != 0 ? writeError : closeError;
  if (code != 0) info.clear();
  return code;
}

int ReadGerberMemory(std::string_view data, const std::string& path, const std::string& folder,
                     const TGerberImportOptions& options, std::string& hpgl, std::string& info,
                     std::string& message) {
  info.clear();
  message.clear();
  TGerberBuffer buffer(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
                       path);
  TGerberOutput out;
  out.outputLimit = GerberOutputLimit(buffer.size());
  out.macroWorkLimit = GerberMacroWorkLimit(buffer.size());
  out.joinWorkLimit = GerberJoinWorkLimit(buffer.size());
  out.Write("IN;PW;PU;");
  const int code = DrawInput(buffer, folder, options, out, info, message);
  // Assigned whatever the code is, so after a failure the text can be incomplete and the caller
  // must look at the code first.
  hpgl = out.Text();
  return code;
}

int ReadGerberImport(const TImportRequest& request, TImportResult& result) {
  // includeFiles is not set from the settings here and keeps the default of the options type.
  TGerberImportOptions options;
  options.gerberParamFile = request.settings.GerberParamFileNumber;
  options.drillParamFile = request.settings.DrillParamFileNumber;
  options.quadrantOption = request.settings.GerberQuadrantG74 ? 1 : 0;
  // hpglPath goes in as well as out: left empty, it also selects decimal output in ReadGerberFile.
  return ReadGerberFile(request.input, options, request.workFolder, result.hpglPath, result.info,
                        result.message);
}

}  // namespace kv
