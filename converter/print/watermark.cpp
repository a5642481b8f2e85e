/*
 * Draws one text watermark on a cairo page: centred and turned, or as a single line at the top or
 * bottom. DrawWatermark first writes defaults over the unset fields of the caller's record, then
 * picks the drawing routine by placement; the routines read the record after that, so the order
 * matters. Each one selects the font before it measures, since cairo's extents depend on the font
 * and size in force. Moving, turning and colouring happen between cairo_save and cairo_restore, so
 * they do not leak into later drawing, while the selected font stays set on cr.
 */
#include "converter/print/watermark.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kv {

namespace {

void SelectFont(cairo_t* cr, const TWatermarkSpec& w, double pixels) {
  cairo_select_font_face(cr, w.font.faceName,
                         w.font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         w.font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, pixels);
}

// The colour holds red in its lowest byte, then green, then blue: 0x0000FF is pure red.
void SetColor(cairo_t* cr, int32_t color, double alpha) {
  cairo_set_source_rgba(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                        ((color >> 16) & 0xFF) / 255.0, alpha);
}

// The text from the current point, underlined and struck out as the font
// says.
void ShowText(cairo_t* cr, const TWatermarkSpec& w) {
  double x = 0, y = 0;
  // Taken before cairo_show_text, which moves the current point to the end of the text; both lines
  // start from here.
  cairo_get_current_point(cr, &x, &y);
  cairo_text_extents_t e;
  cairo_text_extents(cr, w.text, &e);
  cairo_show_text(cr, w.text);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  // A fourteenth of the ascent, but at least one unit: an ascent of 28 gives 2.
  const double thickness = std::max(1.0, fe.ascent / 14);
  if (w.font.underline) {
    cairo_rectangle(cr, x, y + fe.descent / 2, e.x_advance, thickness);
    cairo_fill(cr);
  }
  if (w.font.strikeOut) {
    cairo_rectangle(cr, x, y - fe.ascent / 3, e.x_advance, thickness);
    cairo_fill(cr);
  }
}

double TextWidth(cairo_t* cr, const char* text) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  return e.x_advance;
}

// Centred in the rectangle, turned by the angle, at the record's opacity.
void DrawCenteredWatermark(cairo_t* cr, double x0, double y0, double x1, double y1, int dpiY,
                           TWatermarkSpec& w) {
  if (!*w.text) return;
  const double rw = x1 - x0, rh = y1 - y0;
  int height = w.font.height != 0 ? std::abs(w.font.height) : 12;
  if (w.autoSize) {
    // The largest of 10, 20, 30 ... points whose text stays shorter than the
    // rectangle's smaller side.
    const double limit = rw >= rh ? rh : rw;
    int best = 10;
    // Text 100 pixels wide at 10 points and growing evenly, against a limit of 500, reaches the
    // limit at 50, so 40 is kept. Text too wide even at 10 points still gets 10. The width is
    // measured unturned.
    for (int h = 10; h <= 10000; h += 10) {
      SelectFont(cr, w, h * dpiY / 72.0);
      if (TextWidth(cr, w.text) >= limit) break;
      best = h;
    }
    height = best;
  }
  SelectFont(cr, w, height * dpiY / 72.0);
  cairo_text_extents_t e;
  cairo_text_extents(cr, w.text, &e);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_save(cr);
  cairo_translate(cr, x0 + rw / 2, y0 + rh / 2);
  // Degrees to radians. The sign is turned because cairo's positive angles run clockwise when y
  // grows downwards; 45 makes the text rise to the right.
  cairo_rotate(cr, -w.angle * 0.017453292519444445);
  SetColor(cr, w.color, w.opacity * 255 / 100 / 255.0);
  // The origin is now the centre. With an ascent of 80 and a descent of 20 the baseline goes 30
  // below it, so the text reaches from 50 above to 50 below.
  cairo_move_to(cr, -e.x_advance / 2, (fe.ascent - fe.descent) / 2);
  ShowText(cr, w);
  cairo_restore(cr);
}

// One line at a point: the top of the text there (header) or its bottom
// (footer); the opacity is not used.
void DrawWatermarkLine(cairo_t* cr, double x, double y, bool bottom, int dpiY, const TWatermarkSpec& w) {
  if (!*w.text) return;
  const int height = w.font.height != 0 ? std::abs(w.font.height) : 12;
  SelectFont(cr, w, height * dpiY / 72.0);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, -w.angle * 0.017453292519444445);
  SetColor(cr, w.color, 1.0);
  // The baseline lies an ascent below the point or a descent above it, which keeps an unturned
  // line inside the page edge.
  cairo_move_to(cr, 0, bottom ? -fe.descent : fe.ascent);
  ShowText(cr, w);
  cairo_restore(cr);
}

}  // namespace

int DrawWatermark(cairo_t* cr, int width, int height, int dpiY, TWatermarkSpec& w) {
  if (!*w.text) return 0;
  // Only the centred placement reads autoSize; a header or footer without a height takes 12
  // points.
  if (w.font.height == 0) w.autoSize = 1;
  if (w.font.weight == 1) w.font.weight = 700;
  if (w.color == -1) w.color = 0;
  if (w.opacity < 0 || w.opacity > 100) w.opacity = 50;
  w.font.escapement = w.font.orientation = 0;
  if (!*w.font.faceName) std::snprintf(w.font.faceName, sizeof w.font.faceName, "%s", "Times New Roman");
  const double ox = w.xOffset, oy = w.yOffset;
  switch (w.placement) {
    case 0:
      if (w.angle == -1) w.angle = 45;
      // The offsets move only the top left corner of the rectangle, so the centre moves by half:
      // an xOffset of 100 on a page 600 wide centres the text at 350.
      DrawCenteredWatermark(cr, ox, oy, width, height, dpiY, w);
      break;
    case 1:
      if (w.angle == -1) w.angle = 0;
      DrawWatermarkLine(cr, ox, oy, false, dpiY, w);
      break;
    case 2:
      if (w.angle == -1) w.angle = 0;
      // The footer stands on the bottom edge of the page; yOffset plays no part here.
      DrawWatermarkLine(cr, ox, height, true, dpiY, w);
      break;
    default: break;
  }
  return 1;
}

}  // namespace kv
