// libFuzzer target for the Gerber RS-274X parser: parses the input from
// memory (without a folder, so no include file can be loaded), checks the
// image it returns, adds the default apertures where the import would,
// writes the image dump and draws the image as HPGL/2 into memory, which
// must hold no number that is not finite. Bit 0 of the last byte is the quadrant option (it
// is parsed as well). A broken invariant aborts, so that the fuzzer keeps
// the input.
//
// Then the whole import runs from memory (detection both ways, the Gerber
// or the drill reader, drawing and report) with the quadrant option from
// bit 0 of the last byte; its result must be 0, 1 or -1, with a report
// exactly on success.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "importers/gerber/gerber_draw.h"
#include "importers/gerber/gerber_dump.h"
#include "importers/gerber/gerber_parser.h"
#include "importers/gerber_import.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "fuzz_gerber: %s\n", what);
  std::abort();
}

bool Finite(double v) { return std::isfinite(v); }

void Import(const uint8_t* data, std::size_t size) {
  kv::TGerberImportOptions options;
  options.quadrantOption = size > 0 ? data[size - 1] & 1 : 0;
  options.includeFiles = false;
  std::string hpgl, info, message;
  const int code = kv::ReadGerberMemory(std::string_view(reinterpret_cast<const char*>(data), size),
                                        "fuzz.gbr", std::string(), options, hpgl, info, message);
  if (code != 0 && code != 1 && code != -1) Broken("an import result other than 0, 1 and -1");
  if ((code == 0) == info.empty()) Broken("a report without success, or success without a report");
  if (code == -1 && message.empty()) Broken("a failure without a message");
  if (hpgl.compare(0, 9, "IN;PW;PU;") != 0) Broken("an output without its start");
  if (hpgl.find("nan") != std::string::npos || hpgl.find("inf") != std::string::npos)
    Broken("an imported number that is not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Import(data, size);
  kv::TGerberReadContext ctx;
  ctx.quadrantOption = size > 0 ? data[size - 1] & 1 : 0;
  kv::TGerberBuffer buffer = kv::TGerberBuffer::View(std::span<const uint8_t>(data, size), "fuzz.gbr");
  std::string message;
  auto image = kv::ParseGerberImage(buffer, std::string(), ctx, message);
  if (!image) {
    if (message.empty()) Broken("no image and no message");
    return 0;
  }
  if (!message.empty()) Broken("an image and a message");
  if (image->nets.empty() || image->layers.empty() || image->netStates.empty())
    Broken("a list lost its head");
  for (const kv::TGerberNet& n : image->nets) {
    if (n.layer < 0 || std::size_t(n.layer) >= image->layers.size()) Broken("a net names no layer");
    if (n.netState < 0 || std::size_t(n.netState) >= image->netStates.size())
      Broken("a net names no net state");
    if (n.aperture < 0 || n.aperture >= kv::kGerberApertureCount) Broken("a net names no aperture number");
    if (!Finite(n.startX) || !Finite(n.startY) || !Finite(n.stopX) || !Finite(n.stopY))
      Broken("a net is not finite");
    const bool arc = n.interpolation == kv::giClockwiseArc || n.interpolation == kv::giCounterClockwiseArc;
    if (n.arc >= 0 && std::size_t(n.arc) >= image->arcs.size()) Broken("a net names no arc segment");
    const kv::TCircleSegment* s = image->ArcOf(n);
    if (arc != (s != nullptr)) Broken("an arc without its segment, or a segment without an arc");
    if (s && (!Finite(s->cx) || !Finite(s->cy) || !Finite(s->width) || !Finite(s->height) ||
              !Finite(s->startAngle) || !Finite(s->endAngle))) {
      Broken("an arc is not finite");
    }
  }
  for (const auto& a : image->apertures) {
    if (!a) continue;
    for (const kv::TMacroPrimitive& p : a->primitives) {
      for (double v : p.p) {
        if (!Finite(v)) Broken("a macro primitive is not finite");
      }
    }
  }
  const kv::TGerberImageInfo& in = image->info;
  if (!Finite(in.minX) || !Finite(in.minY) || !Finite(in.maxX) || !Finite(in.maxY))
    Broken("bounds not finite");
  if (kv::VerifyGerberImage(*image) == 3) kv::AddDefaultApertures(*image);
  const std::string dump = kv::DumpGerberImage(*image);
  if (dump.empty()) Broken("an empty dump");
  kv::TGerberOutput out;
  const int drawn = kv::DrawGerberImage(*image, 1, out, {});
  if (drawn != 0 && drawn != 1) Broken("a drawing result other than 0 and 1");
  if (drawn == 1 && !out.StackEmpty()) Broken("a transform left on the stack");
  const std::string& text = out.Text();
  if (text.find("nan") != std::string::npos || text.find("inf") != std::string::npos)
    Broken("a number that is not finite");
  return 0;
}
