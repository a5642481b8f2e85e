// The SVG writer of tracemill: one enhanced metafile (a page the kit drew)
// becomes one SVG file. The metafile is played record by record, and
// before a record is played the writer emits SVG for the records it
// understands: filled and stroked paths, clip paths, bitmaps and texts.
// Every other record only changes the playback state (objects, mapping,
// transforms, the path) from which those elements take their attributes.
//
// Coordinates are the metafile's logical units: path points as the
// playback's GetPath gives them, texts at their reference point, images
// at their destination rectangle, under the world transform where the
// playback is in the advanced graphics mode. The page metafiles have 20
// logical units per point, and the outer group scales by 0.05, so that
// one SVG unit is one point. The root element has no size or viewBox.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kv {

class TFontMetricsProvider;

// Results of WriteSvgFromEmf.
constexpr int kSvgWritten = 0;
constexpr int kSvgEmfNotOpened = -1;   // unreadable, no metafile, or damaged
constexpr int kSvgHeaderNotRead = -2;  // a header without records
constexpr int kSvgNotCreated = -3;     // the SVG file could not be written

// Converts the metafile emfPath into svgPath, written under a temporary
// name and renamed when complete (a failure leaves no SVG). A metafile that
// is shorter than its header says, or whose records run past its end, is
// refused before anything is written. metrics give the A width of texts
// (nullptr or a provider that cannot measure: 0).
int WriteSvgFromEmf(const std::string& emfPath, const std::string& svgPath, TFontMetricsProvider* metrics);

// The same for a metafile in memory, written to a descriptor as it goes
// (kSvgNotCreated when a write fails).
int WriteSvgFromEmfBytes(std::span<const uint8_t> emf, int fd, TFontMetricsProvider* metrics);

}  // namespace kv
