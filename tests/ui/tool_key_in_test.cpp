// "Com:Insert Coordinates at Key(&X)" and the popup's arc and same-point
// aids on a started main window with two drawing windows: where SetTool
// enables them, what a keyed point does in each tool, exact relative and
// polar points, the polyline closed by keying its first point, the bitmap
// and macro load failures, the XOR previews erased bit for bit and every
// keyed commit undone to the comment file as it was. The coordinate dialog
// is the real one, answered through the tools' KeyInDialog member.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../test_support.h"
#include "comment_builders.h"
#include "comments/comment_dimension_record.h"
#include "comments/comment_file.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/drawing_tools.h"
#include "ui/dialogs/radio_group.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"
#include "ui_support.h"

namespace {

using kvtest::TStartedWindow;
using kvtest::TUiHome;

// Two lines of an L in plotter units; in comment units the drawing spans
// 100000 x 75000.
constexpr char kDrawing[] = "IN;SP1;PU0,0;PD4000,0,4000,3000;";

// Called while the fixture's members are being initialised, so the home directory must already
// exist. The returned path is what the window is started with.
std::string WriteDrawing(const TUiHome& home) {
  const std::string path = home.root() + "/keyin.hgl";
  kvtest::WriteText(path, kDrawing);
  return path;
}

// What the coordinate dialog is given: "Abs XY" (0), "Inc XY" (1) or "Inc
// Polar" (2), in the display unit.
struct TKeyed {
  // Also used as the index of the dialog's radio button, so the numbering must follow the order of
  // the buttons.
  int kind = 0;
  double a = 0, b = 0;  // X and Y, or length and angle
};

// The order of the members matters. The home directory comes first because the drawing is written
// into it, then the window that opens the drawing, then the references into that window and its
// program. Moving a reference above the window would bind it to an object that does not exist yet.
struct TKeyInFixture {
  TUiHome home;
  TStartedWindow w{{WriteDrawing(home)}};
  kvtest::TRecordingSink sink;
  kv::TKorvane2Widget* other = nullptr;  // the first window
  kv::TKorvane2Widget* d = nullptr;      // the second, active one
  kv::TDrawingTools& tools = w.window->Tools();
  kv::TInputState& in = w.program->Input;
  kv::TToolState& st = w.program->Tool;
  // The store is dereferenced at once, so the started program must already have one.
  kv::TCommentStore& store = *kv::CommentStoreOf(*w.program);
  // Answers are used up from the front, one for each opening of the dialog.
  std::vector<TKeyed> answers;
  int dialogs = 0;
  bool cancel = false;

  TKeyInFixture() {
    w.program->run.MessageSink = &sink;
    other = w.window->DrawingWindow(1);
    d = w.window->NewDrawingWindow();
    // The subwindow's size minus the widget's size is what the frame adds. With a frame of 8 x 30,
    // for example, the subwindow becomes 609 x 431 and the widget exactly 601 x 401. A fixed
    // widget size keeps the pixel positions the same from run to run.
    d->parentWidget()->resize(d->parentWidget()->size() - d->size() + QSize(601, 401));
    // The new size and the activation arrive through events. Both are awaited before the view is
    // set, because positions worked out earlier would belong to another size.
    kvtest::WaitFor([this] { return d->width() == 601 && d->height() == 401; });
    kvtest::WaitFor([this] { return w.window->ActiveDrawing() == d; }, 2000);
    d->DisAllClick();
    // Questions and notices are answered here without a window, since a modal box would stop the
    // run.
    tools.Questions.RetryCancel = [](QWidget*, const QString&) { return false; };
    tools.Questions.OkCancel = tools.Questions.RetryCancel;
    tools.edit.NotFoundOk = [](QWidget*, const QString&) {};
    tools.edit.NotFoundRetry = tools.edit.NotFoundOk;
    st.LineTemplate = kv::LineTemplateOf(w.program->settings);
    st.PolylineTemplate = kv::PolylineTemplateOf(w.program->settings);
    st.RectTemplate = st.LongCircleTemplate = kv::RectTemplateOf(w.program->settings);
    // This drives the real dialog instead of replacing it: the kind is chosen first, then the two
    // values of that kind are entered and OK is pressed. The conversion from display units and
    // from relative steps is therefore the dialog's own.
    tools.KeyInDialog = [this](kv::TXYKeyInForm& form) {
      ++dialogs;
      // With no answer waiting, the dialog is cancelled as well, so an unexpected opening neither
      // blocks the run nor reads from an empty list. It still shows up in the count of dialogs.
      if (cancel || answers.empty()) return 2;
      const TKeyed k = answers.front();
      answers.erase(answers.begin());
      form.RadioGroup1->SetItemIndex(k.kind);
      // Called directly so that the dialog is switched to the chosen kind before the values go in.
      form.RadioGroup1Click();
      if (k.kind == 2) {
        form.SpinFloatEditLng->setValue(k.a);
        form.SpinFloatEditAng->setValue(k.b);
      } else {
        form.SpinFloatEditX->setValue(k.a);
        form.SpinFloatEditY->setValue(k.b);
      }
      form.ButtonOKClick();
      return form.result();
    };
  }
  // The sink is declared after the window and is therefore destroyed before it. Clearing the
  // pointer first keeps messages sent while the window closes from reaching a dead object.
  ~TKeyInFixture() { w.program->run.MessageSink = nullptr; }

  QPoint At(double x, double y) const { return kvtest::ClientPointOfComment(d, x, y); }
  // The cursor can rest on whole pixels only, so a moved point is near the given one, not exactly
  // on it. Tests that need exact coordinates key them.
  void Move(double x, double y) {
    const QPoint p = At(x, y);
    kvtest::SendMouseMove(d, p, Qt::NoButton);
  }
  // The key goes to the second drawing window, the active one.
  void Key(int key) { QTest::keyClick(d, Qt::Key(key)); }
  // An absolute point keyed in millimetres (display unit mm) with key X.
  void KeyAbs(double xmm, double ymm) {
    // The answer is queued before the key is sent, because the dialog opens and reads it while the
    // key is being handled.
    answers.push_back({0, xmm, ymm});
    Key(Qt::Key_X);
  }
  void KeyIn(TKeyed k) {
    answers.push_back(k);
    Key(Qt::Key_X);
  }
  // A deep copy, so that drawing done later cannot change a picture kept for comparison.
  QImage Image() const { return d->BackImage().copy(); }
  // Comparing the encoded bytes finds a difference anywhere in what would be saved, not just in
  // the fields a test thinks of.
  std::vector<uint8_t> File() const { return kv::EncodeCommentFile(store); }
  std::vector<kv::TComEntityHeader*> Live(uint8_t kind) const { return kvtest::LiveComments(store, kind); }
  bool PopupEnabled(kv::TKorvane2Widget* win, const char* name) const {
    for (QAction* a : win->PopupMenu1()->actions())
      if (a->objectName() == QLatin1String(name)) return a->isEnabled();
    // A misspelt or removed item fails here. Without this, false would look like a disabled item
    // and pass the cases that expect one.
    ADD_FAILURE() << name << " is not in the popup";
    return false;
  }
};

// The entity must be a polyline, as the cast is not checked. The points come in the order of the
// linked list, which is the order of drawing.
std::vector<std::pair<int32_t, int32_t>> PointsOf(const kv::TComEntityHeader* e) {
  std::vector<std::pair<int32_t, int32_t>> v;
  for (const kv::ComPntDataTyp* q = static_cast<const kv::ComFLinDataTyp*>(e)->firstPoint; q; q = q->next)
    v.emplace_back(q->x, q->y);
  return v;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Binary mode keeps the encoded bytes free of newline conversion.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ---- where the aids are enabled ------------------------------------------------------------------------

TEST(ToolKeyIn, KeyInAndSamePointAreEnabledExactlyWhereSetToolEnablesThem) {
  TKeyInFixture f;
  // Both menus are opened once beforehand. They are not opened again in the loop below, so SetTool
  // itself has to keep their items up to date.
  for (kv::TKorvane2Widget* win : {f.other, f.d}) {
    win->ShowPopupMenu1(win->mapToGlobal(QPoint(10, 10)));
    win->PopupMenu1()->hide();
  }
  struct TCase {
    uint8_t mode;
    bool clickInput = false;
    uint8_t designation = 1, kind = kv::dkHorizontal;
    bool enabled = false;
  };
  std::vector<TCase> cases;
  // The expectation is a fixed list of modes with two exceptions. Modes 4 and 5 take keyed points
  // only with click input on. Mode 15 depends on the dimension: designation 1 allows it for the
  // horizontal, vertical, parallel and angle kinds but not for radius and diameter, and
  // designation 2 is expected to refuse it.
  for (uint8_t m = 0; m < 22; ++m) {
    const bool on = m == 6 || m == 7 || m == 8 || m == 9 || m == 14 || m == 16 || m == 19;
    if (m == 4 || m == 5) {
      cases.push_back({m, false, 1, kv::dkHorizontal, false});
      cases.push_back({m, true, 1, kv::dkHorizontal, true});
    } else if (m == 15) {
      for (uint8_t k : {kv::dkHorizontal, kv::dkVertical, kv::dkParallel, kv::dkAngle})
        cases.push_back({m, false, 1, k, true});
      for (uint8_t k : {kv::dkRadius, kv::dkDiameter}) cases.push_back({m, false, 1, k, false});
      cases.push_back({m, false, 2, kv::dkHorizontal, false});
    } else {
      cases.push_back({m, false, 1, kv::dkHorizontal, on});
    }
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " click " << c.clickInput << " by "
                                    << int(c.designation) << " kind " << int(c.kind));
    // These three values are set before SetTool, which decides from them whether the aids are
    // enabled. Changing them afterwards would test the state of the case before.
    f.st.RectClickInput = c.clickInput;
    f.store.DimensionTemplate.designation = c.designation;
    f.store.DimensionTemplate.kind = c.kind;
    f.tools.SetTool(c.mode);
    ASSERT_EQ(f.in.ToolMode, c.mode);
    EXPECT_EQ(f.tools.KeyInEnabled(), c.enabled);
    // The state belongs to the program, so the window that is not active must show the same as the
    // active one.
    for (kv::TKorvane2Widget* win : {f.other, f.d}) {
      EXPECT_EQ(f.PopupEnabled(win, "pComXYKeyIn"), c.enabled);
      EXPECT_EQ(f.PopupEnabled(win, "pComSameXYIn"), c.enabled);
      EXPECT_EQ(f.PopupEnabled(win, "pComInsLinArc"), c.mode == kv::tmPLine);
    }
    // Key X where the item is disabled is refused; it never opens the dialog.
    f.sink.messages.clear();
    const int dialogs = f.dialogs;
    if (!c.enabled) {
      // Exactly one message is expected. The sink was cleared above, so a refusal left over from
      // an earlier mode cannot satisfy the comparison.
      f.Key(Qt::Key_X);
      EXPECT_EQ(f.dialogs, dialogs);
      EXPECT_EQ(f.sink.messages, std::vector<std::string>{kv::kCommandCannotRun});
    }
  }
  // The popup items run the aids: the same-point request, the arc
  // sub-mode, the coordinate dialog.
  f.tools.ComPLineClick();
  // Runs the item through its action, so the link from the menu to the tool is tested and not just
  // the tool's method.
  auto trigger = [&](const char* name) {
    for (QAction* a : f.d->PopupMenu1()->actions())
      if (a->objectName() == QLatin1String(name)) a->trigger();
  };
  trigger("pComSameXYIn");
  EXPECT_EQ(f.in.SamePointSnap, 1);
  trigger("pComInsLinArc");
  EXPECT_EQ(f.st.PolylineSubMode, kv::psArc);
  const int dialogs = f.dialogs;
  f.answers.push_back({0, 30, 20});
  trigger("pComXYKeyIn");
  EXPECT_EQ(f.dialogs, dialogs + 1);
  EXPECT_EQ(f.in.ToolStep, 1);
  // The keyed 30 and 20 mm arrive as 30000 and 20000, at 1000 comment units per millimetre.
  EXPECT_EQ(f.in.AnchorPoint.x, 30000);
  EXPECT_EQ(f.in.AnchorPoint.y, 20000);
  f.tools.SetTool(kv::tmNone);
  // Grid input: the item (or key G) switches it for the program, checked
  // in both windows.
  auto gridChecks = [&] {
    // One entry is collected for each item found. A window without the item would make the list
    // shorter and fail the comparison with two values.
    std::vector<bool> v;
    for (kv::TKorvane2Widget* win : {f.other, f.d})
      for (QAction* a : win->PopupMenu1()->actions())
        if (a->objectName() == QLatin1String("pInsGrd")) v.push_back(a->isChecked());
    return v;
  };
  // The starting value is read, not assumed: the first switch must differ from it and the second
  // must return to it.
  const uint8_t grid = f.w.program->settings.InsertGridMode;
  trigger("pInsGrd");
  EXPECT_NE(f.w.program->settings.InsertGridMode, grid);
  const bool on = f.w.program->settings.InsertGridMode != 0;
  EXPECT_EQ(gridChecks(), (std::vector<bool>{on, on}));
  f.Key(Qt::Key_G);
  EXPECT_EQ(f.w.program->settings.InsertGridMode, grid);
  EXPECT_EQ(gridChecks(), (std::vector<bool>{!on, !on}));
}

// ---- a keyed point in each tool ---------------------------------------------------------------------

TEST(ToolKeyIn, EachEnabledToolTakesTheKeyedPointAndItsCommitUndoesExactly) {
  // Each row prepares a tool, gives the points to key in millimetres and checks what was created.
  // The loop below does the rest the same way for each row: start the tool, key the points, check,
  // undo and compare the file.
  struct TCase {
    const char* name;
    uint8_t mode;
    std::function<void(TKeyInFixture&)> setup;
    std::vector<std::pair<double, double>> points;  // mm
    std::function<void(TKeyInFixture&)> check;
    int groups = 1;  // undo groups made
  };
  const std::vector<TCase> cases = {
      {"rectangle by two keyed corners",
       kv::tmRect,
       [](TKeyInFixture& f) { f.st.RectClickInput = true; },
       {{20, 20}, {60, 40}},
       [](TKeyInFixture& f) {
         const auto live = f.Live(kv::ckRectangle);
         ASSERT_EQ(live.size(), 1u);
         EXPECT_EQ(live[0]->xmin, 20000);
         EXPECT_EQ(live[0]->ymin, 20000);
         EXPECT_EQ(live[0]->xmax, 60000);
         EXPECT_EQ(live[0]->ymax, 40000);
         EXPECT_EQ(f.in.ToolStep, 1);
       }},
      {"long circle converted to lines",
       kv::tmLongCir,
       [](TKeyInFixture& f) {
         // The corners are keyed with the upper right one first, so the box has to be put in
         // order: 20000 becomes the minimum in x and 40000 the maximum in y. With RectToLines set,
         // the result is found as a polyline.
         f.st.RectClickInput = true;
         f.st.RectToLines = true;
       },
       {{60, 40}, {20, 20}},
       [](TKeyInFixture& f) {
         const auto live = f.Live(kv::ckPolyline);
         ASSERT_EQ(live.size(), 1u);
         EXPECT_EQ(live[0]->xmin, 20000);
         EXPECT_EQ(live[0]->ymax, 40000);
       }},
      {"text",
       kv::tmText,
       [](TKeyInFixture& f) {
         f.store.TextTemplate.text = std::make_shared<const std::string>("K");
         f.store.TextTemplate.height = 3000;
         f.store.TextTemplate.width = 2000;
         // Method 1 keeps the given text and asks no dialog. No replacement for the text dialog is
         // installed here, so method 0 would not do.
         f.st.TextStringMode = 1;
       },
       {{30, 25}},
       [](TKeyInFixture& f) {
         const auto live = f.Live(kv::ckText);
         ASSERT_EQ(live.size(), 1u);
         const auto* t = static_cast<const kv::ComTxtDatatyp*>(live[0]);
         EXPECT_EQ(t->refX, 30000);
         EXPECT_EQ(t->refY, 25000);
         EXPECT_EQ(f.in.ToolStep, 2);
       }},
      {"polyline",
       kv::tmPLine,
       [](TKeyInFixture& f) { f.tools.ComPLineClick(); },
       {{10, 10}, {40, 10}, {40, 30}},
       [](TKeyInFixture& f) {
         // Return ends the open polyline. It has to be pressed before the check, as the points
         // alone do not finish it.
         f.Key(Qt::Key_Return);
         const auto live = f.Live(kv::ckPolyline);
         ASSERT_EQ(live.size(), 1u);
         EXPECT_EQ(PointsOf(live[0]), (std::vector<std::pair<int32_t, int32_t>>{
                                          {10000, 10000}, {40000, 10000}, {40000, 30000}}));
       }},
      {"bitmap",
       kv::tmBmp,
       [](TKeyInFixture& f) { ASSERT_TRUE(kvtest::UseTinyBitmap(f.store, f.home.root())); },
       {{20, 20}},
       [](TKeyInFixture& f) {
         ASSERT_EQ(f.Live(kv::ckBitmap).size(), 1u);
         EXPECT_EQ(f.in.ToolStep, 2);
         EXPECT_EQ(f.st.LastCreatedKind, kv::ckBitmap);
       }},
      {"macro",
       kv::tmMac,
       [](TKeyInFixture& f) {
         // A comment file of one line as the macro's drawing.
         kv::TCommentStore sub;
         // The macro needs a file to insert, so a separate store gets one line, 5000 units long in
         // x, and is encoded to part.cmt. That store is used just for this; the tested store holds
         // nothing but the file name.
         kv::ComLinDataTyp l = kv::LineTemplateOf(f.w.program->settings);
         l.x2 = 5000;
         kv::ComLinDataTyp* made = nullptr;
         sub.AddLineComment(nullptr, false, made, l);
         const std::string path = f.home.root() + "/part.cmt";
         WriteBytes(path, kv::EncodeCommentFile(sub));
         f.store.MacroTemplate.fileName = path;
       },
       {{35, 30}},
       [](TKeyInFixture& f) {
         const auto live = f.Live(kv::ckMacro);
         ASSERT_EQ(live.size(), 1u);
         EXPECT_EQ(static_cast<const kv::ComMacDatatyp*>(live[0])->insertX, 35000);
         EXPECT_EQ(static_cast<const kv::ComMacDatatyp*>(live[0])->insertY, 30000);
         EXPECT_EQ(f.in.ToolStep, 2);
       }},
      {"circle at a keyed centre",
       kv::tmArc,
       [](TKeyInFixture& f) {
         kv::TArcInputParams& p = f.w.program->commentDialogs.ArcInputParams;
         // Emptied first, so that values the program had set before cannot influence the case. The
         // arc cases below do the same.
         p = {};
         p.Kind = 0;
         // The radius is given as a value here, so the centre is the one point the circle needs.
         p.RadiusMethod = 1;
         p.Radius = 10000;
       },
       {{50, 40}},
       [](TKeyInFixture& f) {
         EXPECT_EQ(f.Live(kv::ckPolyline).size(), 1u);
         EXPECT_EQ(f.store.CommentArc.cx, 50000);
         EXPECT_EQ(f.store.CommentArc.cy, 40000);
         EXPECT_EQ(f.in.ToolStep, 1);
       }},
      {"arc with its start and end keyed",
       kv::tmArc,
       [](TKeyInFixture& f) {
         kv::TArcInputParams& p = f.w.program->commentDialogs.ArcInputParams;
         p = {};
         p.Kind = 1;
         p.RadiusMethod = 1;
         p.Radius = 10000;
         p.Direction = 1;
       },
       {{50, 40}, {60, 40}, {50, 50}},
       [](TKeyInFixture& f) {
         EXPECT_EQ(f.Live(kv::ckPolyline).size(), 1u);
         // The start point (60, 40) lies straight to the right of the centre (50, 40), which is 0
         // degrees, and the end point (50, 50) straight above it, which is 90 degrees.
         EXPECT_FLOAT_EQ(f.store.CommentArc.startAngle, 0);
         EXPECT_FLOAT_EQ(f.store.CommentArc.endAngle, 90);
       }},
      {"horizontal dimension",
       kv::tmDim,
       [](TKeyInFixture& f) {
         kv::ComDimDataTyp& d = f.store.DimensionTemplate;
         d.kind = kv::dkHorizontal;
         d.designation = 1;
         // Without macroizing, the parts of the dimension stay separate comments, so its text is
         // found as a comment of its own.
         d.macroize = 0;
       },
       {{20, 20}, {60, 30}, {40, 45}},
       [](TKeyInFixture& f) {
         const kv::ComDimDataTyp& d = f.store.DimensionTemplate;
         EXPECT_EQ(d.px[0], 20000);
         EXPECT_EQ(d.py[0], 20000);
         EXPECT_EQ(d.px[1], 60000);
         EXPECT_EQ(d.py[1], 30000);
         // The third point places the dimension line. Just its y is checked, because a horizontal
         // dimension is placed by its height.
         EXPECT_EQ(d.py[2], 45000);
         EXPECT_EQ(f.Live(kv::ckText).size(), 1u);
         EXPECT_EQ(f.in.ToolStep, 1);
       }},
      {"long line",
       kv::tmLongLine,
       [](TKeyInFixture& f) { f.tools.edit.LongLineAngle = 0; },
       {{30, 25}},
       [](TKeyInFixture& f) {
         const auto live = f.Live(kv::ckLine);
         ASSERT_EQ(live.size(), 1u);
         const auto* l = static_cast<const kv::ComLinDataTyp*>(live[0]);
         EXPECT_EQ(l->y1, 25000);
         EXPECT_EQ(l->y2, 25000);
         // At angle 0 the line runs across the whole width of the drawing, from 0 to 100000.
         // Minimum and maximum are used so that the direction of the line does not matter.
         EXPECT_EQ(std::min(l->x1, l->x2), 0);
         EXPECT_EQ(std::max(l->x1, l->x2), 100000);
       }},
      {"regular polygon centred at the keyed point",
       kv::tmRPolygon,
       [](TKeyInFixture& f) {
         f.tools.edit.PolygonSides = 4;
         f.tools.edit.PolygonAngle = 0;
         f.w.program->commentDialogs.RegularPolygonRadii = {10000, 10000};
       },
       {{45, 35}},
       [](TKeyInFixture& f) {
         const auto live = f.Live(kv::ckPolyline);
         ASSERT_EQ(live.size(), 1u);
         EXPECT_EQ((live[0]->xmin + live[0]->xmax) / 2, 45000);
         EXPECT_EQ((live[0]->ymin + live[0]->ymax) / 2, 35000);
         // Four corners at angle 0 with a radius of 10000 reach that far to both sides of the
         // centre, which gives a width of 20000.
         EXPECT_EQ(live[0]->xmax - live[0]->xmin, 20000);
         EXPECT_EQ(f.in.ToolStep, 1);
         EXPECT_EQ(f.in.ToolMode, kv::tmRPolygon);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, so that no template, tool state or undo step is carried over.
    TKeyInFixture f;
    c.setup(f);
    // Taken after the setup, which may change templates that belong to the store. The comparison
    // at the end then measures the tool's work alone.
    const std::vector<uint8_t> before = f.File();
    // The setup of the polyline row has already started its tool through ComPLineClick.
    if (c.mode != kv::tmPLine) f.tools.StartTool(c.mode);
    ASSERT_TRUE(f.tools.KeyInEnabled());
    // The cursor rests elsewhere: its band must not matter.
    f.Move(80000, 60000);
    for (auto [x, y] : c.points) f.KeyAbs(x, y);
    // One dialog for each point. A larger count would mean that a key opened it twice, a smaller
    // one that a key was refused.
    EXPECT_EQ(f.dialogs, int(c.points.size()));
    c.check(f);
    EXPECT_TRUE(f.sink.messages.empty());
    // A whole commit must be one undo step, however many points were keyed or comments made: the
    // dimension's lines and text go together.
    for (int i = 0; i < c.groups; ++i) f.store.UndoGroup();
    EXPECT_EQ(f.File(), before);
  }
}

// A cancelled dialog must leave three things alone: the step of the tool, its points and the band
// on the picture. The corner that was keyed before stays valid, so the rectangle can go on
// afterwards.
TEST(ToolKeyIn, TwoEqualCornersCreateNothingAndACancelledDialogChangesNothing) {
  TKeyInFixture f;
  f.st.RectClickInput = true;
  f.tools.StartTool(kv::tmRect);
  const std::vector<uint8_t> empty = f.File();
  f.KeyAbs(30, 30);
  EXPECT_EQ(f.in.ToolStep, 2);
  f.Move(50000, 50000);
  const QImage banded = f.Image();
  // A copy, not a reference, as the original is the state that might change.
  const kv::TInputState kept = f.in;
  f.cancel = true;
  f.Key(Qt::Key_X);
  EXPECT_EQ(f.in.ToolStep, kept.ToolStep);
  EXPECT_EQ(f.in.AnchorPoint.x, kept.AnchorPoint.x);
  EXPECT_EQ(f.in.CurrentPoint.x, kept.CurrentPoint.x);
  EXPECT_EQ(f.in.CurrentPoint.y, kept.CurrentPoint.y);
  EXPECT_EQ(f.Image(), banded);
  f.cancel = false;
  // The dialog shows the first corner; the same point again makes no box.
  f.answers.push_back({1, 0, 0});
  // A step of 0, 0 from the first corner is that corner again. The tool drops the empty box and
  // returns to step 1, where it waits for a new first corner.
  f.Key(Qt::Key_X);
  EXPECT_EQ(f.in.ToolStep, 1);
  EXPECT_EQ(f.File(), empty);
  EXPECT_TRUE(f.Live(kv::ckRectangle).empty());
}

// ---- exact points ------------------------------------------------------------------------------------

TEST(ToolKeyIn, RelativeAndPolarPointsAreExactInEveryUnit) {
  // A polyline from the first point, keyed absolutely, and two equal
  // relative steps: each point is the unrounded previous one plus the
  // step, rounded once (10 mm at 30 degrees: 18660.254, then 27320.508).
  using TPts = std::vector<std::pair<int32_t, int32_t>>;
  struct TCase {
    uint8_t unit;  // 0 mm, 3 inch
    double origin;
    TKeyed step;
    TPts expected;
  };
  // The first row shows why the unrounded point has to be kept. Going on from the rounded 18660
  // would give 27320.254 and so 27320, while going on from 18660.254 gives 27320.508 and so 27321.
  // In inches the same step is 25400 units long: 12700 + 21997.05 rounds to 34697. The 180 degree
  // rows also show that points left of the drawing, with negative x, are accepted.
  const TCase cases[] = {
      {0, 10, {2, 10, 30}, {{10000, 10000}, {18660, 15000}, {27321, 20000}}},
      {0, 10, {2, 10, 90}, {{10000, 10000}, {10000, 20000}, {10000, 30000}}},
      {0, 10, {2, 10, 180}, {{10000, 10000}, {0, 10000}, {-10000, 10000}}},
      {0, 10, {1, 12.5, -3}, {{10000, 10000}, {22500, 7000}, {35000, 4000}}},
      {3, 0.5, {2, 1, 30}, {{12700, 12700}, {34697, 25400}, {56694, 38100}}},
      {3, 0.5, {2, 1, 90}, {{12700, 12700}, {12700, 38100}, {12700, 63500}}},
      {3, 0.5, {2, 1, 180}, {{12700, 12700}, {-12700, 12700}, {-38100, 12700}}},
      {3, 0.5, {1, 0.5, 0.25}, {{12700, 12700}, {25400, 19050}, {38100, 25400}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "unit " << int(c.unit) << " kind " << c.step.kind << " " << c.step.a
                                    << " " << c.step.b);
    TKeyInFixture f;
    // The unit is changed before the first point, so the origin is read in it too: 0.5 inch
    // becomes 12700.
    f.w.program->settings.LengthUnitIndex = c.unit;
    f.tools.ComPLineClick();
    f.KeyIn({0, c.origin, c.origin});
    // The same step is keyed twice because an error from rounding would show only in the second
    // point.
    f.KeyIn(c.step);
    f.KeyIn(c.step);
    f.Key(Qt::Key_Return);
    const auto live = f.Live(kv::ckPolyline);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(PointsOf(live[0]), c.expected);
  }
}

// ---- polylines ---------------------------------------------------------------------------------------

TEST(ToolKeyIn, KeyingTheFirstPointAgainClosesThePolylineAndEndsTheTool) {
  // The tool can end in two ways. If its button exists, closing the polyline releases the button,
  // and the button's handler ends the tool; without a button the tool has to end by itself. Both
  // ways must leave the same polyline and picture.
  for (const bool button : {false, true}) {
    SCOPED_TRACE(button ? "started by its button" : "started without its button");
    TKeyInFixture f;
    int toggles = 0;
    if (button) {
      // The main window's polyline button: toggled up, it ends the tool.
      auto* a = new QAction(f.w.window.get());
      // The tool finds its button by this object name, so the name must match exactly.
      a->setObjectName(QStringLiteral("ButtonPLine97"));
      a->setCheckable(true);
      // Checked before the handler is connected, so that this first change is not counted and one
      // toggle means the release at the end.
      a->setChecked(true);
      QObject::connect(a, &QAction::toggled, [&f, &toggles](bool on) {
        ++toggles;
        if (!on) f.tools.SetTool(kv::tmNone);
      });
    }
    const QImage picture = f.Image();
    const std::vector<uint8_t> empty = f.File();
    f.tools.ComPLineClick();
    f.Move(70000, 50000);
    // The fourth point equals the first. It closes the polyline without Return and is stored as a
    // point of its own, so the list has four entries.
    for (auto [x, y] : std::vector<std::pair<double, double>>{{10, 10}, {40, 10}, {40, 30}, {10, 10}})
      f.KeyAbs(x, y);
    EXPECT_EQ(f.in.ToolMode, kv::tmNone);
    EXPECT_EQ(toggles, button ? 1 : 0);
    const auto live = f.Live(kv::ckPolyline);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(PointsOf(live[0]), (std::vector<std::pair<int32_t, int32_t>>{
                                     {10000, 10000}, {40000, 10000}, {40000, 30000}, {10000, 10000}}));
    // Nothing of the rubber band is left: the picture is the closed polyline.
    const QImage keyed = f.Image();
    f.d->DisAgnClick();
    EXPECT_EQ(f.Image(), keyed);
    // The closed polyline is one undo step. After it both the file and, once redrawn, the picture
    // are those from before the tool.
    f.store.UndoGroup();
    EXPECT_EQ(f.File(), empty);
    f.d->DisAgnClick();
    EXPECT_EQ(f.Image(), picture);
  }
}

// Keying the first point again closes the polyline here too, but with a single vertex there is
// nothing to keep. The tool has to drop the polyline it had begun, erase the band and end.
TEST(ToolKeyIn, TheFirstPointKeyedTwiceLeavesNothingAndEndsTheTool) {
  TKeyInFixture f;
  const QImage picture = f.Image();
  const std::vector<uint8_t> empty = f.File();
  // Kept to show that the polyline is taken back without a trace; adding it and then undoing it
  // would not be the same.
  const int32_t undoEntries = f.store.UndoRingCount();
  f.tools.ComPLineClick();
  f.KeyAbs(20, 20);
  f.Move(60000, 40000);  // the band from the first vertex
  EXPECT_EQ(f.in.ToolStep, 2);
  f.KeyAbs(20, 20);
  EXPECT_EQ(f.in.ToolMode, kv::tmNone);
  EXPECT_EQ(f.st.Polyline, nullptr);
  EXPECT_TRUE(f.Live(kv::ckPolyline).empty());
  // The dropped polyline leaves no step to undo and no entity behind.
  EXPECT_EQ(f.store.UndoRingCount(), undoEntries);
  kv::TComEntityHeader* left = nullptr;
  // Starting from null asks the store for its first polyline, so a leftover entity would be
  // returned here.
  EXPECT_EQ(f.store.NextComment(kv::ckPolyline, left), nullptr);
  EXPECT_EQ(f.File(), empty);
  EXPECT_EQ(f.Image(), picture);
}

TEST(ToolKeyIn, InsertArcActsOnlyInThePolylineToolAndMarksTheKeyedArc) {
  TKeyInFixture f;
  // In the line tool both requests must be ignored. An arc mode set here would otherwise still be
  // in force when the polyline tool starts.
  f.tools.StartTool(kv::tmLine);
  f.tools.InsertArcClick(kv::psArc);
  EXPECT_EQ(f.st.PolylineSubMode, kv::psStraight);
  f.tools.InsertArcClick(kv::psTangent);
  EXPECT_EQ(f.st.PolylineSubMode, kv::psStraight);
  EXPECT_EQ(f.in.ToolMode, kv::tmLine);

  f.tools.ComPLineClick();
  f.KeyAbs(10, 10);
  f.KeyAbs(30, 10);
  f.tools.InsertArcClick(kv::psArc);
  EXPECT_EQ(f.st.PolylineSubMode, kv::psArc);
  f.KeyAbs(40, 20);  // the arc's through point
  f.KeyAbs(30, 30);
  // An arc takes two points after the last vertex, first the through point and then the end. With
  // the end point the mode falls back to straight by itself.
  EXPECT_EQ(f.st.PolylineSubMode, kv::psStraight);
  f.Key(Qt::Key_Return);
  const auto live = f.Live(kv::ckPolyline);
  ASSERT_EQ(live.size(), 1u);
  // The arc is marked on its points: the vertex (30, 10) where it begins gets the start code and
  // (40, 20) the through code. Its end (30, 30) carries 0, like a plain vertex.
  std::vector<int32_t> codes;
  for (const kv::ComPntDataTyp* q = static_cast<const kv::ComFLinDataTyp*>(live[0])->firstPoint; q;
       q = q->next)
    codes.push_back(q->code);
  EXPECT_EQ(codes, (std::vector<int32_t>{0, kv::kArcStartCode, kv::kArcThroughCode, 0}));
}

TEST(ToolKeyIn, ASecondSamePointRequestKeepsTheMarkedCrossInForce) {
  // S marks the drawing's corner under the cursor; S again must not forget
  // that cross, or it would stay on the picture after the tool ends.
  TKeyInFixture f;
  f.w.program->commentDialogs.RegularPolygonRadii = {8000, 8000};
  const QImage before = f.Image();
  f.tools.StartTool(kv::tmRPolygon);
  // SamePointSnap is 1 while a request waits for a point near the cursor and 2 while such a point
  // is marked with a cross.
  f.tools.SameXYInClick();
  EXPECT_EQ(f.in.SamePointSnap, 1);
  // This is the corner where the two lines of the drawing meet: 4000 plotter units are 100000
  // comment units.
  f.Move(100000, 0);
  ASSERT_EQ(f.in.SamePointSnap, 2);
  EXPECT_TRUE(f.tools.NextSamePointEnabled());
  // The request is repeated once by key and once by the method, and neither may set the state back
  // to 1 while the cross is shown.
  f.Key(Qt::Key_S);
  f.tools.SameXYInClick();
  EXPECT_EQ(f.in.SamePointSnap, 2);
  f.Move(50000, 40000);  // nothing near: the cross goes
  EXPECT_EQ(f.in.SamePointSnap, 1);
  f.Key(Qt::Key_Escape);
  EXPECT_EQ(f.in.ToolMode, kv::tmNone);
  // The cross and the band must both be gone without a redraw. A cross that had been forgotten
  // would show up as a difference here.
  EXPECT_EQ(f.Image(), before);
}

TEST(ToolKeyIn, ARouteChangeTakesKeyedPointsExactly) {
  TKeyInFixture f;
  kvtest::AddTestPolyline(f.store, f.w.program->settings,
                          {{20000, 20000}, {40000, 20000}, {60000, 20000}, {80000, 20000}, {80000, 50000}});
  // Redrawn so that the added polyline is on the picture before it is kept for comparison.
  f.d->DisAgnClick();
  const std::vector<uint8_t> before = f.File();
  const QImage picture = f.Image();
  // Answers the section dialog with its third function and OK, which leads to the input of a new
  // route between the two picked vertices.
  f.tools.edit.SectionDialog = [](kv::TComMovLinPntForm& form) {
    form.Function3->setChecked(true);
    form.ButtonOKClick();
    return 1;
  };
  f.tools.StartTool(kv::tmEditFLin2);
  // The two vertices are picked with the mouse, so keyed points are not accepted until the second
  // one is taken and the tool is at step 2.
  EXPECT_FALSE(f.tools.KeyInEnabled());
  for (auto [x, y] : std::vector<std::pair<double, double>>{{40000, 20000}, {80000, 20000}}) {
    const QPoint p = f.At(x, y);
    f.Move(x, y);
    QTest::mouseClick(f.d, Qt::LeftButton, Qt::NoModifier, p);
  }
  ASSERT_EQ(f.in.ToolStep, 2);
  ASSERT_TRUE(f.tools.KeyInEnabled());
  f.Move(65000, 45000);
  // A thousandth of a millimetre is one comment unit, so a value taken from the cursor or rounded
  // to a pixel would show in the result.
  f.KeyAbs(60.001, 40.002);  // the route's own point
  EXPECT_EQ(f.in.ToolStep, 3);
  f.KeyAbs(80, 20);  // the second picked vertex ends the route
  EXPECT_EQ(f.in.ToolStep, 0);
  const auto live = f.Live(kv::ckPolyline);
  ASSERT_EQ(live.size(), 1u);
  // The vertex (60000, 20000) between the two picked ones is replaced by the keyed point. The
  // picked vertices and those outside the section are unchanged.
  EXPECT_EQ(PointsOf(live[0]),
            (std::vector<std::pair<int32_t, int32_t>>{
                {20000, 20000}, {40000, 20000}, {60001, 40002}, {80000, 20000}, {80000, 50000}}));
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), before);
  // The tool is ended before the redraw, so that nothing of its own display is on the picture that
  // is compared.
  f.tools.SetTool(kv::tmNone);
  f.d->DisAgnClick();
  EXPECT_EQ(f.Image(), picture);
}

// ---- texts -------------------------------------------------------------------------------------------

TEST(ToolKeyIn, TextByEachDesignationMethod) {
  // The first placement uses the template's text "A1" with each method; the methods differ in
  // where the next text comes from. Method 0 asks the dialog after placing, method 1 keeps the
  // text, and method 2 counts its number up from A1 to A2.
  struct TCase {
    uint8_t method;
    int dialogResult;  // method 0: the text dialog's answer
    bool toolRuns;
    const char* next;  // the template's text for the next placement
  };
  const TCase cases[] = {
      {0, 1, true, "B"},
      {0, 2, false, ""},
      {1, 0, true, "A1"},
      {2, 0, true, "A2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.method) << " " << c.dialogResult);
    TKeyInFixture f;
    f.store.TextTemplate.text = std::make_shared<const std::string>("A1");
    f.store.TextTemplate.height = 3000;
    f.store.TextTemplate.width = 2000;
    f.st.TextStringMode = c.method;
    int asked = 0;
    f.tools.TextDialog = [&](kv::ComTxtDatatyp& t) {
      ++asked;
      // The text is changed even when the answer is a cancel. The tool must then end, whatever the
      // dialog left in the template.
      t.text = std::make_shared<const std::string>(c.dialogResult == 1 ? "B" : "");
      return c.dialogResult;
    };
    f.tools.StartTool(kv::tmText);
    f.Move(20000, 20000);
    f.KeyAbs(40, 30);
    EXPECT_EQ(asked, c.method == 0 ? 1 : 0);
    // Cancelling the dialog for the next text must not take back the text already placed, so one
    // text is expected in each case.
    const auto live = f.Live(kv::ckText);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(*static_cast<const kv::ComTxtDatatyp*>(live[0])->text, "A1");
    EXPECT_EQ(static_cast<const kv::ComTxtDatatyp*>(live[0])->refX, 40000);
    EXPECT_EQ(f.in.ToolMode, c.toolRuns ? kv::tmText : kv::tmNone);
    if (c.toolRuns) {
      EXPECT_EQ(f.in.ToolStep, 2);
      EXPECT_EQ(*f.store.TextTemplate.text, c.next);
    }
    EXPECT_EQ(f.in.SamePointSnap, 0);
  }
}

// ---- load failures -----------------------------------------------------------------------------------

TEST(ToolKeyIn, BitmapsAndMacrosThatCannotLoadEndTheTool) {
  for (const uint8_t mode : {kv::tmBmp, kv::tmMac}) {
    SCOPED_TRACE(int(mode));
    TKeyInFixture f;
    kv::ComBmpDatatyp& b = f.store.BitmapTemplate;
    // Both templates name files that do not exist, so the same steps serve both modes. The failure
    // is reported when the point is keyed.
    b.fileName = f.home.root() + "/missing.bmp";
    b.xmax = b.ymax = 20000;
    f.store.MacroTemplate.fileName = f.home.root() + "/missing.cmt";
    f.tools.StartTool(mode);
    const std::vector<uint8_t> empty = f.File();
    f.KeyAbs(20, 20);
    ASSERT_FALSE(f.sink.messages.empty());
    EXPECT_EQ(f.sink.messages.back(),
              mode == kv::tmBmp ? "Bimap file load error !" : "Macro file load error !");
    EXPECT_EQ(f.in.ToolMode, kv::tmNone);
    // Mode and step are both back at 0, so that the next tool does not start in the middle of an
    // input that was abandoned.
    EXPECT_EQ(f.in.ToolStep, 0);
    EXPECT_EQ(f.File(), empty);
  }
}

// ---- previews erased --------------------------------------------------------------------------------

TEST(ToolKeyIn, PreviewsAfterAKeyedPointAreErasedBitForBit) {
  // Each tool gets one keyed point that leaves its input running, then the
  // cursor moves (the band follows it) and Esc ends the tool: the picture
  // is the one before the tool.
  struct TCase {
    const char* name;
    uint8_t mode;
    std::function<void(TKeyInFixture&)> setup;
  };
  const std::vector<TCase> cases = {
      {"rectangle corner", kv::tmRect, [](TKeyInFixture& f) { f.st.RectClickInput = true; }},
      {"polyline vertex", kv::tmPLine, [](TKeyInFixture&) {}},
      {"dimension point", kv::tmDim,
       [](TKeyInFixture& f) {
         f.store.DimensionTemplate.kind = kv::dkHorizontal;
         f.store.DimensionTemplate.designation = 1;
       }},
      {"arc centre", kv::tmArc,
       [](TKeyInFixture& f) {
         kv::TArcInputParams& p = f.w.program->commentDialogs.ArcInputParams;
         p = {};
         p.Kind = 1;
         // The radius and the start are left to later points and just the end angle is given. The
         // tool therefore still has input to wait for after the centre, and a band to draw.
         p.RadiusMethod = 0;
         p.StartMethod = 0;
         p.EndMethod = 1;
         p.EndAngle = 90;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TKeyInFixture f;
    c.setup(f);
    const QImage before = f.Image();
    if (c.mode == kv::tmPLine)
      f.tools.ComPLineClick();
    else
      f.tools.StartTool(c.mode);
    // The cursor is away from the keyed point, so the band in force when the key is pressed
    // differs from the one that starts at the keyed point. Erasing with the wrong end would leave
    // pixels behind.
    f.Move(70000, 50000);
    f.KeyAbs(30, 30);
    f.Move(60000, 20000);
    // The second move makes the tool erase a band drawn after the keyed point and draw another
    // one.
    f.Move(55000, 25000);
    // Makes sure that a preview is really on the picture. Without it the comparison after Esc
    // would also pass for a tool that draws nothing.
    EXPECT_NE(f.Image(), before);
    // Esc ends the tool; the polyline tool drops its polyline and waits
    // for a new one.
    f.Key(Qt::Key_Escape);
    EXPECT_EQ(f.in.ToolMode, c.mode == kv::tmPLine ? kv::tmPLine : kv::tmNone);
    EXPECT_EQ(f.Image(), before);
  }
}

// The same polygon is made twice, first with no cursor move before it and then with a band
// following the cursor. The pictures must be equal, in the plain view and in the mirrored one,
// where screen and comment coordinates run differently.
TEST(ToolKeyIn, AKeyedPolygonLeavesNoBandWhereTheCursorWas) {
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "plain");
    TKeyInFixture f;
    if (mirrored) f.d->DisMirrClick();
    ASSERT_EQ(f.d->form().ViewMirrored(), mirrored);
    f.tools.edit.PolygonSides = 4;
    f.w.program->commentDialogs.RegularPolygonRadii = {8000, 8000};
    f.tools.StartTool(kv::tmRPolygon);
    f.KeyAbs(45, 35);
    const QImage alone = f.Image();
    ASSERT_EQ(f.Live(kv::ckPolyline).size(), 1u);
    const kv::TComEntityHeader* made = f.Live(kv::ckPolyline)[0];
    // The centre is worked out before the undo, as the entity behind the pointer is no longer a
    // live comment after it.
    const int32_t cx = (made->xmin + made->xmax) / 2, cy = (made->ymin + made->ymax) / 2;
    f.store.UndoGroup();
    f.d->DisAgnClick();
    // Brings up the polygon's band well away from the keyed centre, which the key must erase
    // before the result is drawn.
    f.Move(70000, 20000);
    EXPECT_EQ(f.in.ToolStep, 2);
    f.KeyAbs(45, 35);
    // Compared without a redraw first, because a redraw could hide a band that was not erased.
    EXPECT_EQ(f.Image(), alone);
    // A fresh redraw shows what the tool left on the picture.
    f.d->DisAgnClick();
    EXPECT_EQ(f.Image(), alone);
    // The keyed centre in either view.
    made = f.Live(kv::ckPolyline)[0];
    EXPECT_EQ(cx, 45000);
    EXPECT_EQ(cy, 35000);
    EXPECT_EQ((made->xmin + made->xmax) / 2, cx);
    EXPECT_EQ((made->ymin + made->ymax) / 2, cy);
  }
}

}  // namespace
