// Pictures of Gerber drawings for the render tests: HPGL/2 text rendered
// into an ink mask, an SVG rasterised by rsvg-convert into another, and
// their overlap with the two ink boxes laid on each other.
#pragma once

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "tests/render/render_support.h"
#include "tests/test_support.h"

namespace kvtest {

namespace fs = std::filesystem;

inline constexpr const char* kRsvg = "/usr/bin/rsvg-convert";
inline constexpr double kGerberDpi = 400;

struct TMask {
  int w = 0, h = 0;
  std::vector<uint8_t> ink;
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // the ink box
  bool At(int x, int y) const {
    x += x0;
    y += y0;
    return x >= 0 && y >= 0 && x < w && y < h && ink[std::size_t(y) * std::size_t(w) + std::size_t(x)];
  }
  void Box() {
    x0 = w;
    y0 = h;
    x1 = y1 = -1;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (!ink[std::size_t(y) * std::size_t(w) + std::size_t(x)]) continue;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
  }
};

// The picture of HPGL/2 text rendered at dpi over view (plotter units).
inline TMask RenderHpglView(const std::string& hpgl, double dpi, kv::TExtents view) {
  TMask m;
  kv::test::TRenderFixture f;
  // The clear pen paints in the paper colour: pen 0 white, and no pen
  // colour changed for being the background's.
  f.pens.PenTableColors[0] = 0xFFFFFF;
  f.settings.ChangePenLikeBackground = 0;
  m.w = int(std::lround((view.xmax - view.xmin) / 1016.0 * dpi));
  m.h = int(std::lround((view.ymax - view.ymin) / 1016.0 * dpi));
  f.Load(hpgl, m.w, m.h, view);
  f.Render();
  m.ink.resize(std::size_t(m.w) * std::size_t(m.h));
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) m.ink[std::size_t(y) * std::size_t(m.w) + std::size_t(x)] = f.Ink(x, y);
  m.Box();
  return m;
}

// The picture of HPGL/2 text rendered at dpi (kGerberDpi) over its extents
// with some paper around them.
inline TMask RenderHpgl(const std::string& hpgl, double dpi = kGerberDpi) {
  kv::test::TRenderFixture f;
  f.Load(hpgl, 1, 1, kv::TExtents{0, 0, 1, 1});
  const kv::TExtents e = f.drawing->dl.DrawingExtents;
  const int32_t margin = 50;
  return RenderHpglView(hpgl, dpi, {e.xmin - margin, e.ymin - margin, e.xmax + margin, e.ymax + margin});
}

// KiCad's plots carry every text twice: as strokes and as an invisible
// <text> element for searching. Some rsvg-convert builds abort on the
// latter at KiCad's huge font sizes when certain faces are installed, so the
// invisible texts are taken out of a copy first; the picture is the same.
inline fs::path WithoutInvisibleTexts(const fs::path& svg, const fs::path& folder) {
  std::string text = ReadText(svg.string());
  std::string kept;
  kept.reserve(text.size());
  std::size_t at = 0;
  bool changed = false;
  for (std::size_t open; (open = text.find("<text", at)) != std::string::npos;) {
    const std::size_t tagEnd = text.find('>', open);
    const std::size_t close = text.find("</text>", open);
    if (tagEnd == std::string::npos || close == std::string::npos) break;
    kept.append(text, at, open - at);
    if (std::string_view(text).substr(open, tagEnd - open).find("opacity=\"0\"") != std::string_view::npos) {
      changed = true;
    } else {
      kept.append(text, open, close + 7 - open);
    }
    at = close + 7;
  }
  if (!changed) return svg;
  kept.append(text, at, std::string::npos);
  const fs::path copy = folder / "visible.svg";
  WriteText(copy.string(), kept);
  return copy;
}

inline TMask RasteriseSvg(const fs::path& svg, const fs::path& png) {
  TMask m;
  const std::string dpi = std::to_string(int(kGerberDpi));
  const fs::path drawn = WithoutInvisibleTexts(svg, png.parent_path());
  if (kv::RunProgramHiddenAndWait({kRsvg, "-d", dpi, "-p", dpi, "-o", png.string(), drawn.string()}) != 0)
    return m;
  QImage image(QString::fromStdString(png.string()));
  if (image.isNull()) return m;
  image = image.convertToFormat(QImage::Format_ARGB32);
  m.w = image.width();
  m.h = image.height();
  m.ink.resize(std::size_t(m.w) * std::size_t(m.h));
  // The fills are half transparent: ink where at least half a pixel is
  // covered.
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x)
      m.ink[std::size_t(y) * std::size_t(m.w) + std::size_t(x)] = qAlpha(image.pixel(x, y)) >= 64;
  m.Box();
  return m;
}

// An SVG rasterised by rsvg-convert at zoom on white paper: ink where a
// pixel is not near white (white shapes are no ink, as on our paper).
inline TMask RasteriseSvgOnWhite(const fs::path& svg, const fs::path& png, double zoom) {
  TMask m;
  if (kv::RunProgramHiddenAndWait(
          {kRsvg, "-z", std::to_string(zoom), "-b", "white", "-o", png.string(), svg.string()}) != 0)
    return m;
  QImage image(QString::fromStdString(png.string()));
  if (image.isNull()) return m;
  image = image.convertToFormat(QImage::Format_RGB32);
  m.w = image.width();
  m.h = image.height();
  m.ink.resize(std::size_t(m.w) * std::size_t(m.h));
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x)
      m.ink[std::size_t(y) * std::size_t(m.w) + std::size_t(x)] = qGray(image.pixel(x, y)) < 235;
  m.Box();
  return m;
}

// The share of the ink of either picture that both have, their ink boxes
// laid on each other at the top left corners.
inline double Overlap(const TMask& a, const TMask& b) {
  const int w = std::max(a.x1 - a.x0, b.x1 - b.x0) + 1, h = std::max(a.y1 - a.y0, b.y1 - b.y0) + 1;
  long both = 0, either = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool p = a.At(x, y), q = b.At(x, y);
      both += p && q;
      either += p || q;
    }
  }
  return either ? double(both) / double(either) : 1.0;
}

// Both pictures side by side (got left), for a look by eye.
inline void SaveBoth(const TMask& a, const TMask& b, const fs::path& png) {
  const int w = std::max(a.x1 - a.x0, b.x1 - b.x0) + 1, h = std::max(a.y1 - a.y0, b.y1 - b.y0) + 1;
  QImage image(2 * w + 4, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (a.At(x, y)) image.setPixel(x, y, qRgb(0, 0, 0));
      if (b.At(x, y)) image.setPixel(w + 4 + x, y, qRgb(200, 0, 0));
    }
  image.save(QString::fromStdString(png.string()));
}

// The share of the ink of both pictures that has ink of the other one
// within `r` pixels (boxes laid on each other as for Overlap): thin lines
// that differ by a pixel in width or place still count.
inline double NearOverlap(const TMask& a, const TMask& b, int r) {
  const int w = std::max(a.x1 - a.x0, b.x1 - b.x0) + 1, h = std::max(a.y1 - a.y0, b.y1 - b.y0) + 1;
  auto near = [r](const TMask& m, int x, int y) {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (m.At(x + dx, y + dy)) return true;
    return false;
  };
  long matched = 0, ink = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (a.At(x, y)) {
        ++ink;
        matched += near(b, x, y);
      }
      if (b.At(x, y)) {
        ++ink;
        matched += near(a, x, y);
      }
    }
  }
  return ink ? double(matched) / double(ink) : 1.0;
}

}  // namespace kvtest
