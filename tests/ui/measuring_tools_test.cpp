// The measuring and search windows on a started main window: the picks
// driven by real mouse events on the drawing windows, the marks on the
// backing images, the figures the windows show, the text search, the
// shared scale field, the settings of the line connection search and the
// Request menu.
#include "ui/measuring_tools.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <cstdlib>

#include "../test_support.h"
#include "program/display_units.h"
#include "ui/dialogs/measuring_dialogs.h"
#include "ui/dialogs/radio_group.h"
#include "ui/windows/drawing_widget.h"
#include "ui_support.h"

namespace {

using kvtest::TStartedWindow;
using kvtest::TUiHome;

// An L of two lines from (0, 0), two parallel lines 400 apart, a closed
// square of side 40 far to the right and two labels.
constexpr char kDrawing[] =
    "IN;SP1;PU0,0;PD4000,0,4000,3000;PU0,1000;PD2000,1000;PU0,1400;PD2000,1400;"
    "PU6000,0;PD6040,0,6040,40,6000,40,6000,0;"
    "PU1000,2200;LBA1\x03;PU2500,2200;LBB2\x03;";

std::string WriteDrawing(const TUiHome& home) {
  const std::string path = home.root() + "/measure.hgl";
  kvtest::WriteText(path, kDrawing);
  return path;
}

QString Mm(double mm, int extra = 3) {
  return QString::fromStdString(kv::FormatLength(0, extra, mm)).trimmed();
}

struct TMeasuringFixture {
  TUiHome home;
  TStartedWindow w{{WriteDrawing(home)}};
  kvtest::TRecordingSink sink;
  kv::TKorvane2Widget* d = nullptr;
  kv::TMeasuringTools& tools = w.window->Measuring();
  kv::TMeasuringState& state = tools.state;

  TMeasuringFixture() {
    w.program->run.MessageSink = &sink;
    d = w.window->DrawingWindow(1);
    Fit(d);
  }
  ~TMeasuringFixture() { w.program->run.MessageSink = nullptr; }
  static void Fit(kv::TKorvane2Widget* v) {
    v->parentWidget()->resize(v->parentWidget()->size() - v->size() + QSize(601, 401));
    kvtest::WaitFor([v] { return v->width() == 601 && v->height() == 401; });
    v->DisAllClick();
  }
  static QPoint At(kv::TKorvane2Widget* v, double x, double y) {
    int32_t X = 0, Y = 0;
    v->form().Context().WorldToDevice(x, y, X, Y);
    return {X, Y};
  }
  void Activate(kv::TKorvane2Widget* v) {
    w.window->findChild<QMdiArea*>()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(v->parentWidget()));
  }
  static void Move(kv::TKorvane2Widget* v, QPoint p) { kvtest::SendMouseMove(v, p, Qt::NoButton); }
  static void Click(kv::TKorvane2Widget* v, QPoint p) {
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, p);
  }
  void ClickAt(double x, double y) { Click(d, At(d, x, y)); }
};

TEST(MeasuringTools, PointsMeasurementSnapsToLineEndsAndAlternates) {
  TMeasuringFixture f;
  ASSERT_NE(f.d, nullptr);
  f.tools.ReqDim1Click();
  kv::TReqDim1Form& form = f.tools.Dim1Form();
  EXPECT_EQ(f.state.PointPickState, 1);
  EXPECT_EQ(form.ButtonNextSearch->text(), "Suspend");
  // Near the first line's start, then near the second line's end.
  f.ClickAt(100, 0);
  EXPECT_EQ(f.state.PointPickState, 2);
  EXPECT_EQ(form.LabelP1x->text(), Mm(0));
  EXPECT_TRUE(form.LabelLength->text().isEmpty());
  f.Move(f.d, f.At(f.d, 3000, 2000));
  EXPECT_EQ(f.state.PointPickState, 2);
  f.ClickAt(4000, 2900);
  EXPECT_EQ(f.state.PointPickState, 1);
  EXPECT_EQ(form.LabelLengX->text(), Mm(100));
  EXPECT_EQ(form.LabelLengY->text(), Mm(75));
  EXPECT_EQ(form.LabelLength->text(), Mm(125));
  EXPECT_EQ(form.LabelAngle->text(), "36.87");
  EXPECT_TRUE(f.sink.messages.empty());
  // "Input point" takes the click itself, on empty paper too.
  form.RadioGroupPointMode->SetItemIndex(1);
  form.RadioGroupPointModeClick();
  const QPoint empty = f.At(f.d, 5000, 2500);
  f.Click(f.d, empty);
  EXPECT_EQ(f.state.PointPickState, 2);
  double x = empty.x(), y = empty.y();
  f.d->form().ClientToWorld(x, y);
  EXPECT_EQ(form.LabelP1x->text(), Mm(x * 0.025));
  EXPECT_TRUE(f.sink.messages.empty());
  // "Suspend" erases the rubber band and stops.
  const QImage before = f.d->BackImage().copy();
  f.Move(f.d, f.At(f.d, 5500, 2000));
  EXPECT_NE(f.d->BackImage(), before);
  form.ButtonNextSearchClick();
  EXPECT_EQ(f.state.PointPickState, 0);
  EXPECT_EQ(f.d->BackImage(), before);
  EXPECT_EQ(form.ButtonNextSearch->text(), "Start");
}

TEST(MeasuringTools, AClickOnNothingReportsAndKeepsTheStep) {
  TMeasuringFixture f;
  f.tools.ReqDim1Click();
  f.ClickAt(5000, 2500);
  EXPECT_EQ(f.sink.messages, std::vector<std::string>{kv::kDataNotFound});
  EXPECT_EQ(f.state.PointPickState, 1);
  f.tools.Dim1Form().ButtonEndClick();
  f.sink.messages.clear();
  f.tools.ReqDim2Click();
  EXPECT_EQ(f.state.MeasureLineStep, 1);
  f.ClickAt(1000, 1000);
  EXPECT_EQ(f.state.MeasureLineStep, 2);
  f.ClickAt(5000, 2500);
  EXPECT_EQ(f.sink.messages, std::vector<std::string>{kv::kDataNotFound});
  EXPECT_EQ(f.state.MeasureLineStep, 2);
}

TEST(MeasuringTools, MovingIntoAnotherWindowErasesTheMarkInTheFirst) {
  TMeasuringFixture f;
  kv::TKorvane2Widget* d2 = f.w.window->NewDrawingWindow();
  ASSERT_NE(d2, nullptr);
  f.Fit(d2);
  f.Activate(f.d);
  const QImage clean1 = f.d->BackImage().copy();
  f.tools.ReqDim1Click();
  // Over the first line in window 1: its mark.
  f.Move(f.d, f.At(f.d, 2000, 0));
  EXPECT_NE(f.d->BackImage(), clean1);
  // Into window 2, over empty paper: window 1 is clean again.
  f.Activate(d2);
  f.Move(d2, f.At(d2, 5000, 2500));
  EXPECT_EQ(f.d->BackImage(), clean1);
  // The same for the lines measurement, whatever the points measurement's
  // point selection.
  f.tools.Dim1Form().ButtonEndClick();
  f.state.MeasurePointMode = 1;
  f.tools.ReqDim2Click();
  f.Activate(f.d);
  f.Move(f.d, f.At(f.d, 1000, 1000));
  EXPECT_NE(f.d->BackImage(), clean1);
  f.Activate(d2);
  f.Move(d2, f.At(d2, 5000, 2500));
  EXPECT_EQ(f.d->BackImage(), clean1);
}

TEST(MeasuringTools, ClosingAToolWindowEndsItsPicks) {
  TMeasuringFixture f;
  f.tools.ReqDim1Click();
  f.ClickAt(100, 0);
  ASSERT_EQ(f.state.PointPickState, 2);
  const QImage before = f.d->BackImage().copy();
  f.Move(f.d, f.At(f.d, 3000, 2000));
  // Escape (the dialog's reject) closes the window: the rubber band goes,
  // the picks end.
  f.tools.Dim1Form().reject();
  EXPECT_FALSE(f.tools.Dim1Form().isVisible());
  EXPECT_EQ(f.state.PointPickState, 0);
  EXPECT_EQ(f.d->BackImage(), before);
  EXPECT_FALSE(f.tools.PickPending());
  f.tools.ReqLinClick();
  f.tools.LinForm().ButtonNextSearchClick();
  ASSERT_TRUE(f.state.LineSearchActive);
  f.tools.LinForm().close();
  EXPECT_FALSE(f.state.LineSearchActive);
  EXPECT_EQ(f.tools.LinForm().ButtonNextSearch->text(), "Start");
  // Opened again, the points measurement starts by itself.
  f.tools.ReqDim1Click();
  EXPECT_EQ(f.state.PointPickState, 1);
}

TEST(MeasuringTools, LinesMeasurementAndItsMeasurementPart) {
  TMeasuringFixture f;
  f.tools.ReqDim2Click();
  kv::TReqDim2Form& form = f.tools.Dim2Form();
  f.ClickAt(1000, 1000);
  f.ClickAt(1000, 1400);
  ASSERT_TRUE(form.ResultsValid);
  EXPECT_EQ(form.Label1[2]->text(), Mm(10));
  EXPECT_EQ(form.Label1[3]->text(), "90.00");
  EXPECT_EQ(form.Label2[2]->text(), Mm(10));
  EXPECT_EQ(f.state.MeasureLineStep, 1);
  // Edge lines: the half widths come off without a new pick.
  const double w = (f.state.MeasuredLines[0].widthMm + f.state.MeasuredLines[1].widthMm) / 2;
  ASSERT_GT(w, 0);
  const QImage before = f.d->BackImage().copy();
  form.RadioGroupLengthMode->SetItemIndex(1);
  form.RadioGroupLengthModeClick();
  EXPECT_EQ(form.Label1[2]->text(), Mm(10 - w));
  EXPECT_EQ(f.state.MeasureLineStep, 1);
  EXPECT_EQ(f.d->BackImage(), before);  // no mark
}

TEST(MeasuringTools, LineConnectionSearchFromAClick) {
  TMeasuringFixture f;
  f.tools.ReqLinClick();
  kv::TReqLinForm& form = f.tools.LinForm();
  form.ButtonNextSearchClick();
  ASSERT_TRUE(f.state.LineSearchActive);
  f.ClickAt(6020, 0);
  EXPECT_EQ(form.LabelLinLng->text(), Mm(4, 2));
  EXPECT_EQ(form.LabelArea->text(), QString::fromStdString(kv::FormatArea(0, 2, 1)).trimmed());
  EXPECT_TRUE(form.ButtonEnd->isEnabled());
  // The scale doubles the length and makes the area four times.
  form.scale.ScaleTxt->setText("2");
  form.scale.ScaleTxtChange();
  form.DispLinLeng();
  form.DispArea();
  EXPECT_EQ(form.LabelLinLng->text(), Mm(8, 2));
  EXPECT_EQ(form.LabelArea->text(), QString::fromStdString(kv::FormatArea(0, 2, 4)).trimmed());
  // A click on nothing reports and starts no search.
  f.ClickAt(5000, 2500);
  EXPECT_EQ(f.sink.messages, std::vector<std::string>{kv::kDataNotFound});
  form.ButtonClearReqLinClick();
  EXPECT_EQ(f.w.program->drawing->chains.ChainHeads[1], 0u);
  EXPECT_TRUE(form.LabelLinLng->text().isEmpty());
}

TEST(MeasuringTools, ScaleFieldIsSharedAndChecked) {
  TMeasuringFixture f;
  kv::TReqLinForm& lin = f.tools.LinForm();
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"2.5", true}, {"0", false}, {"abc", false}, {"0.0005", false}, {"1000", true}};
  for (const auto& c : cases) {
    f.sink.messages.clear();
    f.state.MeasureScale = 1;
    lin.scale.FormShow();
    lin.scale.ScaleTxt->setText(c.text);
    lin.scale.ScaleTxtChange();
    EXPECT_EQ(f.sink.messages.size(), c.ok ? 0u : 1u) << c.text;
    if (!c.ok) {
      EXPECT_EQ(f.sink.messages[0], "Input Correct Numeric");
      EXPECT_EQ(lin.scale.ScaleTxt->text(), "1.0") << c.text;
      EXPECT_DOUBLE_EQ(f.state.MeasureScale, 1.0);
    }
  }
  // The up-down in another window: position 1 is 0.1.
  kv::TReqDim1Form& dim1 = f.tools.Dim1Form();
  dim1.scale.ScaleUpDown->setValue(1);
  EXPECT_DOUBLE_EQ(f.state.MeasureScale, 0.1);
  EXPECT_EQ(dim1.scale.ScaleTxt->text(), "0.1");
  lin.scale.FormShow();
  EXPECT_EQ(lin.scale.ScaleTxt->text(), "0.1");
}

TEST(MeasuringTools, TextSearchStepsThroughTheLabels) {
  TMeasuringFixture f;
  f.state.TextSearchWindow = 1;
  f.w.program->settings.MarkColor = 9;  // red
  kv::TReqTextForm& form = f.tools.TextForm();
  form.FormShow();
  // The stroke fonts of the build, loaded again.
  f.d->form().textState().Fonts.Folder = KORVANE_FONT_BUILD_DIR;
  f.d->form().textState().SingleFontTried = false;
  // The first hit: the view centred on it, the cross and the label in the
  // mark colour, black pens on the display or not.
  f.w.program->settings.BlackPenDisplay = true;
  form.ButtonNextSearchClick();
  EXPECT_TRUE(f.w.program->settings.BlackPenDisplay);
  const QImage& img = f.d->BackImage();
  const QPoint c = f.At(f.d, 1000, 2200);
  EXPECT_NEAR(c.x(), f.d->form().clientWidth() / 2, 1);
  EXPECT_NEAR(c.y(), f.d->form().clientHeight() / 2, 1);
  EXPECT_EQ(img.pixelColor(c.x() + 3, c.y() + 3), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(c.x() - 3, c.y() + 3), QColor(255, 0, 0));
  // The label "A1" to the upper right of its origin, away from the cross.
  int red = 0, other = 0;
  for (int y = c.y() - 40; y < c.y() - 5; ++y)
    for (int x = c.x() + 5; x < c.x() + 60; ++x) {
      const QColor p = img.pixelColor(x, y);
      red += p == QColor(255, 0, 0);
      other += p != QColor(255, 0, 0) && p != QColor(255, 255, 255);
    }
  EXPECT_GT(red, 10);
  EXPECT_EQ(other, 0);
  form.FormShow();
  EXPECT_EQ(form.EditWildCard->text(), "*");
  QStringList found;
  for (int i = 0; i < 4; ++i) {
    form.ButtonNextSearchClick();
    found << form.LabelFoundText->text();
  }
  EXPECT_EQ(found, QStringList({"\"A1\"", "\"B2\"", "", "\"A1\""}));
  EXPECT_EQ(f.sink.messages, std::vector<std::string>{kv::kDataNotFound});
  // All at once: the last hit is shown, nothing reported.
  f.sink.messages.clear();
  form.CheckBoxStepMode->setChecked(false);
  form.ButtonNextSearchClick();
  EXPECT_EQ(form.LabelFoundText->text(), "\"B2\"");
  form.EditWildCard->setText("Z*");
  form.ButtonNextSearchClick();
  EXPECT_TRUE(f.sink.messages.empty());
}

TEST(MeasuringTools, SetLineConnectionSearchStoresItsSettings) {
  TMeasuringFixture f;
  kv::TSetReqLinForm form(f.tools);
  form.FormShow();
  EXPECT_EQ(form.SpinEditMaxLPnt->value(), 20);
  EXPECT_EQ(form.SpinEditMaxLin->value(), 2);
  form.CheckBox12->setChecked(true);
  form.SpinEditMaxLPnt->setValue(2);
  form.SpinEditMaxLin->setValue(1);
  form.ButtonOKClick();
  const kv::TSettings& s = f.w.program->settings;
  EXPECT_TRUE(s.ReqLinCrossing);
  EXPECT_FALSE(s.ReqLinEndOnLine);
  EXPECT_EQ(s.ReqLinMaxSegments, 2);
  EXPECT_EQ(s.ChainCount, 1);
}

TEST(MeasuringTools, SurfaceWindowResolutionChoice) {
  TMeasuringFixture f;
  f.w.program->settings.SurfaceResolution = 300;
  kv::TReqSrfForm& form = f.tools.SrfForm();
  form.FormShow();
  EXPECT_EQ(form.ComboBoxResolution->currentText(), "User Setting");
  EXPECT_TRUE(form.SpinEditResolution->isEnabled());
  form.ComboBoxResolution->setCurrentIndex(2);
  form.ComboBoxResolutionChange();
  EXPECT_EQ(form.SpinEditResolution->value(), 400);
  EXPECT_FALSE(form.SpinEditResolution->isEnabled());
  // A click inside the square while the search waits: an area.
  f.tools.ReqSrfClick();
  form.ButtonNextSearchClick();
  EXPECT_EQ(f.state.PointPickState, 1);
  f.ClickAt(6020, 20);
  EXPECT_FALSE(form.LabelArea->text().isEmpty());
}

TEST(MeasuringTools, RequestMenuAndToolbar) {
  TMeasuringFixture f;
  QMenu* request = nullptr;
  for (QAction* a : f.w.window->menuBar()->actions())
    if (a->text() == "Request(&R)") request = a->menu();
  ASSERT_NE(request, nullptr);
  QStringList items;
  for (QAction* a : request->actions()) items << a->text();
  EXPECT_EQ(items, QStringList({"Request Pen(&P)...", "Search Text(&T)...",
                                "Length measurement between points(&D)...",
                                "Length measurement between lines(&L)...", "Search Line Connection(&C)...",
                                "Search Surface(&S)...", "Input file attribute(&A)..."}));
  auto* button = f.w.window->findChild<QAction*>("ReqLinBtn");
  ASSERT_NE(button, nullptr);
  button->trigger();
  EXPECT_TRUE(f.tools.LinForm().isVisible());
  f.tools.LinForm().ButtonEndClick();
  EXPECT_FALSE(f.tools.LinForm().isVisible());
  EXPECT_NE(f.w.window->findChild<QAction*>("ReqDimPntBtn"), nullptr);
  EXPECT_NE(f.w.window->findChild<QAction*>("ReqDimLinBtn"), nullptr);
}

// Pictures of the windows after a measurement each, saved when
// KORVANE_DIALOG_SHOTS names a folder (a development aid; otherwise only
// the grabs are made).
TEST(MeasuringTools, WindowsAfterAMeasurement) {
  TMeasuringFixture f;
  const char* folder = std::getenv("KORVANE_DIALOG_SHOTS");
  std::vector<std::pair<std::string, QWidget*>> shots;
  f.tools.ReqDim1Click();
  f.ClickAt(100, 0);
  f.ClickAt(4000, 2900);
  shots.emplace_back("LengthBetweenPoints", &f.tools.Dim1Form());
  f.tools.Dim1Form().ButtonEndClick();
  f.tools.ReqDim2Click();
  f.ClickAt(1000, 1000);
  f.ClickAt(1000, 1400);
  shots.emplace_back("LengthBetweenLines", &f.tools.Dim2Form());
  f.tools.Dim2Form().ButtonEndClick();
  f.tools.ReqLinClick();
  f.tools.LinForm().ButtonNextSearchClick();
  f.ClickAt(6020, 0);
  shots.emplace_back("LineConnectionSearch", &f.tools.LinForm());
  kv::TSetReqLinForm set(f.tools);
  shots.emplace_back("SetLineConnectionSearch", &set);
  f.tools.LinForm().ButtonEndClick();
  f.tools.ReqSrfClick();
  f.tools.SrfForm().ButtonNextSearchClick();
  f.ClickAt(6020, 20);
  shots.emplace_back("SurfaceSearch", &f.tools.SrfForm());
  f.state.TextSearchWindow = 1;
  f.w.program->settings.MarkColor = 9;
  f.tools.TextForm().FormShow();
  f.tools.TextForm().ButtonNextSearchClick();
  shots.emplace_back("SearchText", &f.tools.TextForm());
  kv::TReqInFileAttForm att("HPGL/2 file\r\nPages: 1\r\n");
  shots.emplace_back("InputFileAttribute", &att);
  shots.emplace_back("DrawingWindow", f.d);
  for (auto& [name, widget] : shots) {
    const QPixmap p = widget->grab();
    EXPECT_FALSE(p.isNull()) << name;
    if (folder) p.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
  }
}

TEST(MeasuringTools, InputFileAttributeShowsTheDecodedText) {
  kvtest::App();
  // "図面" in Shift-JIS, then a byte that is no character.
  const std::string text = "Title: \x90\x7d\x96\xca\r\nBad: \xff";
  kv::TReqInFileAttForm form(text);
  EXPECT_EQ(form.Memo1->toPlainText(), QString::fromUtf8("Title: 図面\nBad: ?"));
}

}  // namespace
