// The RS-274X command parser: reads a TGerberBuffer into a TGerberImage.
//
//   TGerberReadContext ctx;                 // one per read
//   ctx.quadrantOption = 0;                 // non-zero: start as after G74
//   std::string message;
//   auto image = ParseGerberImage(buffer, folder, ctx, message);
//
// A parameter block can end the parse with a message ("error at AD",
// "Unexpected nEOF found in file <path>", "LoadFromFile error",
// "GERB_FATAL_ERROR:malloc D_list failed(D<10)"); the image is then not
// returned. Codes the parser does not know are counted in the image's
// statistics and passed over.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "importers/gerber/gerber_buffer.h"
#include "importers/gerber/gerber_image.h"

namespace kv {

// How deep include files nest before an IF block is ignored.
inline constexpr int kGerberIncludeDepth = 10;
// How many include files one read loads at most.
inline constexpr int kGerberIncludeLoads = 1000;

// The values one read shares between its parts: the undefined-code bits of
// the report, the quadrant option, the running knockout measurement and the
// aperture-definition tokenizer's remainder.
struct TGerberReadContext {
  // Set by the parser; the import entry clears them before each file.
  std::bitset<kGerberApertureCount> undefinedCodeBits;
  uint8_t quadrantOption = 0;
  // A border knockout being measured: its layer and limits.
  bool measuring = false;
  int32_t measuredLayer = 0;
  double measureMinX = kGerberBoundsStart, measureMinY = kGerberBoundsStart;
  double measureMaxX = -kGerberBoundsStart, measureMaxY = -kGerberBoundsStart;
  // The aperture-definition text being split and how far it is read.
  std::string tokenText;
  std::size_t tokenPos = 0;
  int includeLoads = 0;
  // Tools of the drill reader used without a diameter.
  int64_t undefinedTools = 0;
};

// The position and modes of the parse; coordinates in file units.
struct TGerberParseState {
  int64_t curX = 0, curY = 0, prevX = 0, prevY = 0, centreI = 0, centreJ = 0;
  int32_t aperture = 0;
  bool changed = false;
  int32_t apertureState = gasOff;
  int32_t interpolation = giLinear;
  int32_t previousInterpolation = giLinear;
  int32_t regionStartNet = -1;  // index of the open region's start net
  bool inRegion = false;
  int32_t layer = 0;
  int32_t netState = 0;
  bool multiQuadrant = true;
  // The open region's edge count and the running bounds of a net or region.
  int64_t regionEdges = 0;
  double boundsMinX = kGerberBoundsStart, boundsMinY = kGerberBoundsStart;
  double boundsMaxX = -kGerberBoundsStart, boundsMaxY = -kGerberBoundsStart;
};

std::unique_ptr<TGerberImage> ParseGerberImage(TGerberBuffer& buffer, const std::string& folder,
                                               TGerberReadContext& ctx, std::string& message);

// The main loop over one buffer (the input or an included file); returns
// whether M00, M01 or M02 was seen.
bool ParseGerber(int level, TGerberImage& image, TGerberParseState& state, TGerberReadContext& ctx,
                 std::string& message, const std::string& folder, TGerberBuffer& buffer);

// One parameter block, right after "%" (or after the "*" of the block
// before it).
void ParseGerberParameter(int level, TGerberBuffer& buffer, TGerberImage& image, std::string& message,
                          const std::string& folder, TGerberParseState& state, TGerberReadContext& ctx);

// An AD block after its two letters: fills `aperture` and returns its D
// number, or -1 when the definition cannot be read (`why` says what was
// wrong).
int32_t ParseApertureDefinition(TGerberBuffer& buffer, TGerberAperture& aperture, TGerberImage& image,
                                TGerberReadContext& ctx, double unitFactor, std::string& why);

void FinishKnockoutMeasure(TGerberImage& image, TGerberReadContext& ctx);

// The unit factor of a net state: 25.4 for millimetres, else 1.
double GerberUnitFactor(const TGerberNetState& ns);

// A new current net state (scale factors 1) or layer (not the knockout's
// first instance), each a copy of the current one.
void NewGerberNetState(TGerberImage& image, TGerberParseState& state);
void NewGerberLayer(TGerberImage& image, TGerberParseState& state);

}  // namespace kv
