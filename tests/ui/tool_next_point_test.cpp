// "Com:Next Same Point(&N)" on a started main window with two drawing
// windows: the Select tool's walk over coincident comments, the running
// tools' point moved to the next candidate with what it created, the item's
// enabling in both windows and the undo of every change.
#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <functional>
#include <vector>

#include "../test_support.h"
#include "comment_builders.h"
#include "comments/comment_file.h"
#include "comments/comment_layer.h"
#include "comments/comment_objects.h"
#include "comments/comment_store.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/drawing_tools.h"
#include "ui/measuring_tools.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/xor_marks.h"
#include "ui_support.h"

namespace {

using kvtest::TStartedWindow;
using kvtest::TUiHome;

// Two lines of an L in plotter units: (0, 0)-(4000, 0)-(4000, 3000); in
// comment units the drawing spans 100000 x 75000.
constexpr char kDrawing[] = "IN;SP1;PU0,0;PD4000,0,4000,3000;";

// Two comment line ends close enough to be one point to the snap: the
// first found, then the next.
constexpr int32_t kP1x = 40000, kP1y = 30000;
constexpr int32_t kP2x = 40100, kP2y = 30150;

std::string WriteDrawing(const TUiHome& home) {
  const std::string path = home.root() + "/next.hgl";
  kvtest::WriteText(path, kDrawing);
  return path;
}

struct TNextFixture {
  TUiHome home;
  TStartedWindow w{{WriteDrawing(home)}};
  kvtest::TRecordingSink sink;
  kv::TKorvane2Widget* d = nullptr;
  kv::TKorvane2Widget* d2 = nullptr;
  kv::TDrawingTools& tools = w.window->Tools();
  kv::TInputState& in = w.program->Input;
  kv::TToolState& st = w.program->Tool;
  kv::TCommentStore& store = *kv::CommentStoreOf(*w.program);
  int notFound = 0;
  // The first corner of a box (the click is taken on the pixel).
  int32_t cornerX = 0, cornerY = 0;

  TNextFixture() {
    w.program->run.MessageSink = &sink;
    d = w.window->DrawingWindow(1);
    d2 = w.window->NewDrawingWindow();
    Fit(d);
    Fit(d2);
    w.window->findChild<QMdiArea*>()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(d->parentWidget()));
    kvtest::WaitFor([this] { return w.window->ActiveDrawing() == d; });
    // Both popups exist, so that both show the item's state.
    for (kv::TKorvane2Widget* v : {d, d2}) {
      v->ShowPopupMenu1(v->mapToGlobal(QPoint(5, 5)));
      v->PopupMenu1()->hide();
    }
    tools.Questions.RetryCancel = [](QWidget*, const QString&) { return false; };
    tools.Questions.OkCancel = tools.Questions.RetryCancel;
    tools.edit.NotFoundOk = [this](QWidget*, const QString& text) {
      EXPECT_EQ(text.toStdString(), kv::kDataNotFound);
      ++notFound;
    };
    st.LineTemplate = kv::LineTemplateOf(w.program->settings);
    st.PolylineTemplate = kv::PolylineTemplateOf(w.program->settings);
  }
  ~TNextFixture() { w.program->run.MessageSink = nullptr; }

  static void Fit(kv::TKorvane2Widget* v) {
    v->parentWidget()->resize(v->parentWidget()->size() - v->size() + QSize(601, 401));
    kvtest::WaitFor([v] { return v->width() == 601 && v->height() == 401; });
    v->DisAllClick();
  }
  QPoint At(double x, double y) const { return kvtest::ClientPointOfComment(d, x, y); }
  void Move(QPoint p) { kvtest::SendMouseMove(d, p, Qt::NoButton); }
  void ClickAt(double x, double y) { kvtest::MoveAndClick(d, At(x, y)); }
  void ClickCorner() {
    ClickAt(10000, 60000);
    cornerX = int32_t(std::lround(in.AnchorPoint.x));
    cornerY = int32_t(std::lround(in.AnchorPoint.y));
  }
  // "Com:Insert Same Point", then a click by the first point.
  void SnapClick() {
    Key(Qt::Key_S);
    ClickAt(kP1x + 40, kP1y - 40);
  }
  void Key(int key) { QTest::keyClick(d, Qt::Key(key)); }
  std::vector<uint8_t> File() const { return kv::EncodeCommentFile(store); }
  QImage Image() const { return d->BackImage().copy(); }
  std::vector<kv::TComEntityHeader*> Live(uint8_t kind) const { return kvtest::LiveComments(store, kind); }
  // The popup item in each window.
  std::vector<bool> ItemEnabled() const {
    std::vector<bool> v;
    for (kv::TKorvane2Widget* x : {d, d2}) {
      const auto items = x->findChildren<QAction*>(QStringLiteral("pComNext"));
      EXPECT_EQ(items.size(), 1);
      v.push_back(!items.isEmpty() && items.front()->isEnabled());
    }
    return v;
  }
  kv::ComLinDataTyp* AddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    kv::ComLinDataTyp* line = kvtest::AddTestLine(store, w.program->settings, x1, y1, x2, y2);
    return line;
  }
  kv::ComFLinDataTyp* AddPolyline(const std::vector<std::pair<int32_t, int32_t>>& pts) {
    kv::ComFLinDataTyp* pl = kvtest::AddTestPolyline(store, w.program->settings, pts);
    return pl;
  }
  // The two candidates: line ends at the first and at the second point.
  void AddTwoCandidates() {
    AddLine(kP1x, kP1y, kP1x + 30000, kP1y - 20000);
    AddLine(kP2x, kP2y, kP2x - 30000, kP2y + 30000);
    store.EmptyUndoRing();
    d->DisAgnClick();
  }
};

const std::vector<bool> kBoth{true, true};
const std::vector<bool> kNeither{false, false};

// ---- the Select tool ------------------------------------------------------------------------------

TEST(NextSamePoint, SelectWalksOverEachCoincidentCommentOnce) {
  struct TCase {
    bool sections, mirrored;
  };
  for (const TCase c : {TCase{false, false}, TCase{true, false}, TCase{false, true}}) {
    const bool sections = c.sections;
    SCOPED_TRACE(testing::Message() << "sections " << sections << " mirrored " << c.mirrored);
    TNextFixture f;
    if (sections) f.store.LineSelectionMethod = kv::TLineSelectMethod::ControlPoint;
    if (c.mirrored) f.d->DisMirrClick();
    ASSERT_EQ(f.d->form().ViewMirrored(), c.mirrored);
    // A line from P, a polyline with P as its second vertex and a
    // rectangle with P as its first corner.
    constexpr int32_t px = 40000, py = 30000;
    kv::ComLinDataTyp* line = f.AddLine(px, py, 60000, 10000);
    kv::ComFLinDataTyp* polyline = f.AddPolyline({{20000, 10000}, {px, py}, {20000, 50000}});
    kv::ComRecDataTyp r = kv::RectTemplateOf(f.w.program->settings);
    r.xmin = px, r.ymin = py, r.xmax = 55000, r.ymax = 45000;
    kv::ComRecDataTyp* rect = nullptr;
    f.store.AddRectangleComment(nullptr, true, rect, r);
    f.d->DisAgnClick();
    const std::vector<uint8_t> file = f.File();

    f.tools.StartTool(kv::tmSelect);
    EXPECT_EQ(f.ItemEnabled(), kNeither);
    const QImage clean = f.Image();
    QPoint p;
    {
      kv::TMirrorScope mirror(f.d->form());
      p = f.At(px, py);
    }
    QTest::mousePress(f.d, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(f.d, Qt::LeftButton, Qt::NoModifier, p);
    ASSERT_TRUE(f.store.IsSelected(kv::ckLine, line));
    EXPECT_EQ(f.ItemEnabled(), kBoth);

    // Each step selects the next comment alone; the popup item does what
    // key N does.
    struct TStep {
      uint8_t kind;
      kv::TComEntityHeader* entity;
    };
    for (const TStep s : {TStep{kv::ckPolyline, polyline}, TStep{kv::ckRectangle, rect}}) {
      if (s.kind == kv::ckPolyline)
        f.d->PopupMenu1()->findChild<QAction*>(QStringLiteral("pComNext"))->trigger();
      else
        f.Key(Qt::Key_N);
      EXPECT_EQ(f.store.SelectedCount(), 1u);
      std::vector<kv::TComSelSection>* picked = nullptr;
      EXPECT_TRUE(f.store.IsSelected(s.kind, s.entity, &picked));
      // With sections on, the polyline's vertex at P alone.
      if (sections && s.kind == kv::ckPolyline) {
        ASSERT_NE(picked, nullptr);
        ASSERT_EQ(picked->size(), 1u);
        EXPECT_EQ(picked->front().firstIndex, 2);
        EXPECT_EQ(picked->front().lastIndex, 2);
      } else {
        EXPECT_TRUE(picked == nullptr || picked->empty());
      }
      EXPECT_EQ(f.notFound, 0);
      EXPECT_EQ(f.ItemEnabled(), kBoth);
    }
    // Nothing further: said once, the item off in both windows, and the
    // grips gone bit for bit.
    f.Key(Qt::Key_N);
    EXPECT_EQ(f.notFound, 1);
    EXPECT_EQ(f.ItemEnabled(), kNeither);
    EXPECT_FALSE(f.st.SamePoint.set);
    EXPECT_EQ(f.store.SelectedCount(), 0u);
    EXPECT_EQ(f.Image(), clean);
    // Key N now says the command cannot run.
    f.Key(Qt::Key_N);
    EXPECT_EQ(f.sink.messages, std::vector<std::string>{kv::kCommandCannotRun});
    EXPECT_EQ(f.File(), file);
  }
}

// ---- the other tools -------------------------------------------------------------------------------

TEST(NextSamePoint, TheJustCreatedCommentIsPassedOver) {
  TNextFixture f;
  f.AddLine(kP1x, kP1y, kP1x + 30000, kP1y - 20000);
  f.store.EmptyUndoRing();
  f.d->DisAgnClick();
  f.store.TextTemplate.text = std::make_shared<const std::string>("T");
  f.store.TextTemplate.height = 3000;
  f.store.TextTemplate.width = 2000;
  f.st.TextStringMode = 1;
  f.tools.StartTool(kv::tmText);
  f.SnapClick();
  // The text lies on the line's end: the only other candidate there.
  const auto texts = f.Live(kv::ckText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(static_cast<kv::ComTxtDatatyp*>(texts[0])->refX, kP1x);
  EXPECT_EQ(f.ItemEnabled(), kBoth);
  const std::vector<uint8_t> file = f.File();
  f.Key(Qt::Key_N);
  EXPECT_EQ(f.notFound, 1);
  EXPECT_EQ(f.ItemEnabled(), kNeither);
  EXPECT_EQ(f.File(), file);
  EXPECT_EQ(f.in.ToolMode, kv::tmText);
}

TEST(NextSamePoint, TheItemFollowsTheRememberedPoint) {
  TNextFixture f;
  f.AddTwoCandidates();
  f.st.RectClickInput = true;
  f.tools.StartTool(kv::tmRect);
  EXPECT_EQ(f.ItemEnabled(), kNeither);
  // The snap finding a point turns it on before any click.
  f.Key(Qt::Key_S);
  f.Move(f.At(kP1x + 40, kP1y - 40));
  EXPECT_EQ(f.in.SamePointSnap, 2);
  EXPECT_EQ(f.ItemEnabled(), kBoth);
  // The snapped click keeps it; a plain click, a new tool and Esc end it.
  const QPoint p = f.At(kP1x + 40, kP1y - 40);
  QTest::mousePress(f.d, Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseRelease(f.d, Qt::LeftButton, Qt::NoModifier, p);
  EXPECT_EQ(f.in.ToolStep, 2);
  EXPECT_EQ(f.ItemEnabled(), kBoth);
  f.ClickAt(70000, 60000);
  EXPECT_EQ(f.ItemEnabled(), kNeither);
  f.SnapClick();
  EXPECT_EQ(f.ItemEnabled(), kBoth);
  f.tools.StartTool(kv::tmLongCir);
  EXPECT_EQ(f.ItemEnabled(), kNeither);
  f.SnapClick();
  EXPECT_EQ(f.ItemEnabled(), kBoth);
  f.Key(Qt::Key_Escape);
  EXPECT_EQ(f.ItemEnabled(), kNeither);
  EXPECT_EQ(f.notFound, 0);
}

TEST(NextSamePoint, TheFirstCornerMovesWithItsPreview) {
  TNextFixture f;
  f.AddTwoCandidates();
  f.st.RectClickInput = true;
  f.tools.StartTool(kv::tmRect);
  const QImage clean = f.Image();
  f.SnapClick();
  EXPECT_EQ(f.in.ToolStep, 2);
  f.Move(f.At(70000, 60000));
  f.Key(Qt::Key_N);
  EXPECT_EQ(f.in.AnchorPoint.x, kP2x);
  EXPECT_EQ(f.in.AnchorPoint.y, kP2y);
  // The preview drawn again from the new corner goes when the tool ends.
  f.tools.SetTool(kv::tmNone);
  EXPECT_EQ(f.Image(), clean);
  f.tools.StartTool(kv::tmRect);
  f.SnapClick();
  f.Key(Qt::Key_N);
  f.ClickAt(70000, 60000);
  const auto rects = f.Live(kv::ckRectangle);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0]->xmin, kP2x);
  EXPECT_EQ(rects[0]->ymin, kP2y);
}

// One row per tool: its start, what the snapped click created (or the
// input it fixed) and where the next point put it.
struct TRow {
  const char* name;
  uint8_t mode;
  std::function<void(TNextFixture&)> prepare;
  // After the click: the created comment's point checked against (x, y).
  std::function<void(TNextFixture&, int32_t x, int32_t y)> check;
  bool changesStore = true;
};

int32_t CentreX(const kv::TComEntityHeader* e) { return (e->xmin + e->xmax) / 2; }
int32_t CentreY(const kv::TComEntityHeader* e) { return (e->ymin + e->ymax) / 2; }

TEST(NextSamePoint, EachToolsInputMovesToTheNextPoint) {
  const std::vector<TRow> rows = {
      {"rectangle", kv::tmRect,
       [](TNextFixture& f) {
         f.st.RectClickInput = true;
         f.tools.StartTool(kv::tmRect);
         f.ClickCorner();
       },
       [](TNextFixture& f, int32_t x, int32_t y) {
         const auto v = f.Live(kv::ckRectangle);
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(v[0]->xmin, f.cornerX);
         EXPECT_EQ(v[0]->ymax, f.cornerY);
         EXPECT_EQ(v[0]->xmax, x);
         EXPECT_EQ(v[0]->ymin, y);
       }},
      {"rectangle to lines", kv::tmRect,
       [](TNextFixture& f) {
         f.st.RectClickInput = true;
         f.st.RectToLines = true;
         f.tools.StartTool(kv::tmRect);
         f.ClickCorner();
       },
       [](TNextFixture& f, int32_t x, int32_t y) {
         EXPECT_TRUE(f.Live(kv::ckRectangle).empty());
         const auto v = f.Live(kv::ckPolyline);
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(v[0]->xmin, f.cornerX);
         EXPECT_EQ(v[0]->ymax, f.cornerY);
         EXPECT_EQ(v[0]->xmax, x);
         EXPECT_EQ(v[0]->ymin, y);
       }},
      {"text", kv::tmText,
       [](TNextFixture& f) {
         f.store.TextTemplate.text = std::make_shared<const std::string>("T");
         f.store.TextTemplate.height = 3000;
         f.store.TextTemplate.width = 2000;
         f.st.TextStringMode = 1;
         f.tools.StartTool(kv::tmText);
       },
       [](TNextFixture& f, int32_t x, int32_t y) {
         const auto v = f.Live(kv::ckText);
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(static_cast<const kv::ComTxtDatatyp*>(v[0])->refX, x);
         EXPECT_EQ(static_cast<const kv::ComTxtDatatyp*>(v[0])->refY, y);
       }},
      {"polyline point", kv::tmPLine,
       [](TNextFixture& f) {
         f.tools.ComPLineClick();
         f.ClickAt(10000, 60000);
       },
       [](TNextFixture& f, int32_t x, int32_t y) {
         ASSERT_NE(f.st.Polyline, nullptr);
         const kv::ComPntDataTyp* last = f.st.Polyline->lastPoint;
         ASSERT_NE(last->prev, nullptr);
         EXPECT_EQ(last->prev->x, x);
         EXPECT_EQ(last->prev->y, y);
         EXPECT_EQ(f.in.AnchorPoint.x, x);
         EXPECT_EQ(f.in.AnchorPoint.y, y);
       },
       false},
      {"route point", kv::tmEditFLin2,
       [](TNextFixture& f) {
         f.AddPolyline({{20000, 60000}, {30000, 60000}, {45000, 68000}, {60000, 60000}});
         f.store.EmptyUndoRing();
         f.d->DisAgnClick();
         f.tools.edit.SectionDialog = [](kv::TComMovLinPntForm& form) {
           form.Function3->setChecked(true);
           form.ButtonOKClick();
           return 1;
         };
         f.tools.StartTool(kv::tmEditFLin2);
         f.ClickAt(30000, 60000);
         f.ClickAt(60000, 60000);
         ASSERT_EQ(f.in.ToolStep, 2);
       },
       [](TNextFixture& f, int32_t x, int32_t y) {
         // The route: the first pick, the point fixed last, the point
         // that follows the cursor and the second pick.
         const kv::ComFLinDataTyp* route = f.tools.edit.Route;
         ASSERT_NE(route, nullptr);
         const kv::ComPntDataTyp* fixed = route->lastPoint->prev->prev;
         ASSERT_NE(fixed, route->firstPoint);
         EXPECT_EQ(fixed->x, x);
         EXPECT_EQ(fixed->y, y);
         EXPECT_EQ(f.in.ToolStep, 3);
       },
       false},
      {"bitmap", kv::tmBmp,
       [](TNextFixture& f) {
         ASSERT_TRUE(kvtest::UseTinyBitmap(f.store, f.home.root()));
         f.tools.StartTool(kv::tmBmp);
       },
       [](TNextFixture& f, int32_t x, int32_t y) {
         const auto v = f.Live(kv::ckBitmap);
         ASSERT_EQ(v.size(), 1u);
         kv::ComBmpDatatyp placed = *static_cast<const kv::ComBmpDatatyp*>(v[0]);
         kv::ComBmpDatatyp expected = placed;
         kv::PlaceBitmapAt(x, y, expected);
         EXPECT_EQ(placed.xmin, expected.xmin);
         EXPECT_EQ(placed.ymin, expected.ymin);
         EXPECT_EQ(placed.xmax - placed.xmin, 8000);
       }},
      {"macro", kv::tmMac,
       [](TNextFixture& f) {
         // A sub-file of one line from its insertion point.
         const std::string part = f.home.root() + "/part.cmt";
         kv::TCommentStore sub;
         sub.InitCommentStore();
         kv::ComLinDataTyp t;
         t.x2 = 5000;
         kv::ComLinDataTyp* line = nullptr;
         sub.AddLineComment(nullptr, false, line, t);
         ASSERT_EQ(kv::WriteCommentFile(sub, part), 0);
         f.store.MacroTemplate.fileName = part;
         f.tools.StartTool(kv::tmMac);
       },
       [](TNextFixture& f, int32_t x, int32_t y) {
         const auto v = f.Live(kv::ckMacro);
         ASSERT_EQ(v.size(), 1u);
         const auto* m = static_cast<const kv::ComMacDatatyp*>(v[0]);
         EXPECT_EQ(m->insertX, x);
         EXPECT_EQ(m->insertY, y);
         // The box moves with it.
         EXPECT_EQ(m->xmin, x);
         EXPECT_EQ(m->xmax, x + 5000);
       }},
      {"long line", kv::tmLongLine,
       [](TNextFixture& f) {
         f.tools.edit.LongLineAngle = 0;
         f.tools.StartTool(kv::tmLongLine);
       },
       [](TNextFixture& f, int32_t, int32_t y) {
         // The snapped line is not the long line; the long line is the newest.
         const auto v = f.Live(kv::ckLine);
         ASSERT_EQ(v.size(), 3u);
         const auto* l = static_cast<const kv::ComLinDataTyp*>(v.back());
         EXPECT_EQ(l->y1, y);
         EXPECT_EQ(l->y2, y);
       }},
      {"regular polygon", kv::tmRPolygon,
       [](TNextFixture& f) {
         f.tools.edit.PolygonSides = 4;
         f.tools.edit.PolygonAngle = 0;
         f.w.program->commentDialogs.RegularPolygonRadii = {10000, 10000};
         f.tools.StartTool(kv::tmRPolygon);
       },
       [](TNextFixture& f, int32_t x, int32_t y) {
         const auto v = f.Live(kv::ckPolyline);
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(CentreX(v[0]), x);
         EXPECT_EQ(CentreY(v[0]), y);
         EXPECT_EQ(v[0]->xmax - v[0]->xmin, 20000);
       }},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TNextFixture f;
    f.AddTwoCandidates();
    row.prepare(f);
    ASSERT_EQ(f.in.ToolMode, row.mode);
    f.SnapClick();
    row.check(f, kP1x, kP1y);
    const std::vector<uint8_t> created = f.File();
    const int32_t undo = f.store.UndoCursor();
    f.Key(Qt::Key_N);
    EXPECT_EQ(f.notFound, 0);
    EXPECT_EQ(f.ItemEnabled(), kBoth);
    row.check(f, kP2x, kP2y);
    // No third point there.
    f.Key(Qt::Key_N);
    EXPECT_EQ(f.notFound, 1);
    EXPECT_EQ(f.ItemEnabled(), kNeither);
    EXPECT_EQ(f.in.ToolMode, row.mode);
    row.check(f, kP2x, kP2y);
    if (row.changesStore) {
      // One undo takes the change back byte for byte.
      EXPECT_NE(f.File(), created);
      f.store.UndoGroup();
      EXPECT_EQ(f.File(), created);
    }
    EXPECT_EQ(f.store.UndoCursor(), undo);
  }
}

}  // namespace
