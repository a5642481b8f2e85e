// A render view's side of dimension and arc input: the parts of a
// dimension drawn through the comment painters, the arc tool's rubber band
// and its commit.
#include <cmath>

#include "comments/comment_dimension.h"
#include "comments/comment_store.h"
#include "model/numeric.h"
#include "render/comment_painters.h"
#include "render/render_view.h"

namespace kv {

namespace {

// A length of 1000 micrometres becomes 40. Coordinates and radii are scaled as they are passed to
// the device context; angles are passed in degrees, unscaled.
constexpr double kWorld = 0.04;      // micrometres to plotter units
constexpr int32_t kArcChords = 100;  // chord limit of input arcs

class TFormDimensionPainter final : public TDimensionPainter {
 public:
  TFormDimensionPainter(TRenderView& form, TCommentPainters& painters) : form_(form), painters_(painters) {}

  void DrawDimLine(const ComLinDataTyp& line, uint8_t penMode) override {
    painters_.DrawLineComment(line, penMode);
  }

  // The pen is set first because neither drawing call below is given a colour or width. The arrows
  // go to the painters in micrometres, the arc to the context in plotter units.
  void DrawDimArc(const ComFLinDataTyp& look, const TDimArcPart& a, uint8_t penMode) override {
    painters_.SetCommentPen(look.lineColor, look.lineWidth, penMode, look.gaps, look.pitch, look.lineKind);
    // The middle angle gives the arrows a third point on the arc: 30 and 90 degrees give 60.
    const double r = a.radius, m = (a.startAngle + a.endAngle) / 2;
    auto x = [&](double deg) { return a.cx + r * CosDeg(deg); };
    auto y = [&](double deg) { return a.cy + r * SinDeg(deg); };
    painters_.DrawArcArrows(a.startArrow, a.endArrow, x(a.startAngle), y(a.startAngle), x(m), y(m),
                            x(a.endAngle), y(a.endAngle), look.pitch);
    form_.Context().arcResolution = kArcChords;
    // The second argument is the turning sense: true from 30 to 90 degrees, false from 90 to 30.
    form_.Context().DrawArc(false, a.endAngle > a.startAngle, 1, 1, a.cx * kWorld, a.cy * kWorld, r * kWorld,
                            a.startAngle, a.endAngle);
  }

  void DrawDimText(const ComTxtDatatyp& text, uint8_t penMode) override {
    painters_.DrawTextComment(text, penMode);
  }

 private:
  TRenderView& form_;
  TCommentPainters& painters_;
};

}  // namespace

// Returns 0 without comment painters. The adapter lives on the stack, so it must not be kept
// beyond the call.
int DrawDimension(TRenderView& form, const ComDimDataTyp& tmpl, uint8_t mode) {
  TCommentPainters* painters = form.CommentPainters();
  if (!painters) return 0;
  TFormDimensionPainter painter(form, *painters);
  return DrawDimension(painters->store(), &painter, form.settings(), tmpl, mode);
}

// Draws the store's current input arc; a full circle ignores its direction and angles.
void DrawArcInput(TRenderView& form, bool fullCircle) {
  TCommentPainters* painters = form.CommentPainters();
  if (!painters) return;
  const TCommentArc& a = painters->store().CommentArc;
  form.Context().arcResolution = kArcChords;
  if (fullCircle)
    form.Context().DrawCircle(false, 1, 1, a.cx * kWorld, a.cy * kWorld, a.radius * kWorld);
  else
    form.Context().DrawArc(false, a.direction == 1, 1, 1, a.cx * kWorld, a.cy * kWorld, a.radius * kWorld,
                           a.startAngle, a.endAngle);
}

// Null when the view has no comment painters; otherwise the result is that of the store's own
// commit.
ComFLinDataTyp* CommitArcInput(TRenderView& form) {
  TCommentPainters* painters = form.CommentPainters();
  if (!painters) return nullptr;
  return CommitArcInput(painters->store(), painters);
}

}  // namespace kv
