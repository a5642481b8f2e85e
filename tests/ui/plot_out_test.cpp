// The print and plot command in the window: the dialog's device rules,
// cancelling (nothing is written and the screen stays the device), the plot
// file of a plotter, and the print preview's pages and buttons (offscreen
// picture of the window).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>

#include "render/devices.h"
#include "tests/render/fake_printer.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"
#include "ui/plot_out_command.h"
#include "ui/windows/drawing_widget.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

struct TPlotWindow {
  kvtest::TUiHome home;
  kvtest::TStartedWindow w;
  kvtest::TRecordingSink sink;
  std::unique_ptr<TPlotOutCommand> command;
  TKorvane2Widget* window = nullptr;
  std::string plan = home.root() + "/plan.hgl";

  explicit TPlotWindow(const std::string& hpgl = "IN;SP1;PU0,0;PD4000,0,4000,2000,0,2000,0,0;") {
    w.program->run.MessageSink = &sink;
    w.program->settings.MultiPageMode = true;
    kvtest::WriteText(plan, hpgl);
    w.window->DoOpen(plan);
    window = w.window->ActiveDrawing();
    command = std::make_unique<TPlotOutCommand>(*w.program, std::make_unique<test::TFakePrinters>());
  }
};

TEST(PlotOutWindow, CancellingOutputsNothingAndLeavesTheScreen) {
  TPlotWindow t;
  ASSERT_NE(t.window, nullptr);
  t.w.program->settings.SavedPlotDevice = 5;
  std::string shownName;
  // "SetEnd": the settings are kept, nothing goes out.
  t.command->showDialog = [&](TSetPlotForm& d) {
    shownName = d.OutFileName->text().toStdString();
    d.ButtonCancel->click();
    return d.result();
  };
  EXPECT_EQ(t.command->PlotOutClick(t.window->form(), t.w.window.get()), 0);
  EXPECT_EQ(shownName, t.w.program->work.Folder + "/plan.hgl");
  EXPECT_FALSE(fs::exists(shownName));
  EXPECT_EQ(t.window->form().job().Device(), odScreen);
  // "PreView" closed without printing: nothing either.
  int previews = 0;
  t.command->showDialog = [](TSetPlotForm& d) {
    d.ButtonPreView->click();
    return d.result();
  };
  t.command->showPreview = [&](TplPrintForm&) {
    ++previews;
    return 2;
  };
  EXPECT_EQ(t.command->PlotOutClick(t.window->form(), t.w.window.get()), 0);
  EXPECT_EQ(previews, 1);
  EXPECT_FALSE(fs::exists(shownName));
  EXPECT_EQ(t.window->form().job().Device(), odScreen);
}

TEST(PlotOutWindow, ThePlotterWritesItsFileAndForcesItsPosition) {
  TPlotWindow t;
  TSettings& s = t.w.program->settings;
  s.SavedPlotDevice = 3;
  s.PlotPositionX = 1;
  s.PlotPositionY = 0;
  t.command->showDialog = [&](TSetPlotForm& d) {
    d.DisplayDeviceRadioGrp->button(2)->click();  // Plotter1
    EXPECT_FALSE(d.HOutPosRadioGroup->button(1)->isChecked());
    EXPECT_TRUE(d.HOutPosRadioGroup->button(0)->isChecked());
    EXPECT_TRUE(d.VOutPosRadioGroup->button(2)->isChecked());
    EXPECT_TRUE(d.Copies->isHidden());
    d.ButtonOK->click();
    return d.result();
  };
  EXPECT_EQ(t.command->PlotOutClick(t.window->form(), t.w.window.get()), 1);
  EXPECT_EQ(s.SavedPlotDevice, 5);
  EXPECT_EQ(s.PlotPositionX, 0);
  const std::string plot = kvtest::ReadText(t.w.program->work.Folder + "/plan.hgl");
  EXPECT_EQ(plot.substr(0, 5), "IN;\r\n");
  EXPECT_NE(plot.find("PD;PR4000,0;"), std::string::npos) << plot;
  EXPECT_EQ(t.window->form().job().Device(), odScreen);
}

int Ink(const QImage& img, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += (img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
  return n;
}

TEST(PlotOutWindow, ThePreviewShowsThePages) {
  TPlotWindow t("IN;SP1;PU0,0;PD4000,0,4000,2000,0,2000,0,0;PG;SP2;PU0,0;PD2000,3000;");
  TSettings& s = t.w.program->settings;
  s.SavedPlotDevice = 3;
  s.PageRangeMode = 0;
  for (int pages : {2, 1}) {
    SCOPED_TRACE(pages);
    if (pages == 1) s.PageRangeMode = 1;
    t.command->showDialog = [](TSetPlotForm& d) {
      d.ButtonPreView->click();
      return d.result();
    };
    QImage shot;
    int drawn = 0;
    t.command->showPreview = [&](TplPrintForm& p) {
      p.resize(800, 600);
      p.show();
      QCoreApplication::processEvents();
      p.PageWholeBtnClick();
      EXPECT_EQ(p.Panel1->text(), QString("Page  1/%1").arg(pages));
      EXPECT_EQ(p.NextPageBtn->isEnabled(), pages > 1);
      EXPECT_EQ(p.LastPageBtn->isEnabled(), pages > 1);
      EXPECT_FALSE(p.FirstPageBtn->isEnabled());
      EXPECT_FALSE(p.PriorPageBtn->isEnabled());
      EXPECT_TRUE(p.Panel2->text().startsWith("Paper Size(mm) Width:")) << p.Panel2->text().toStdString();
      shot = p.grab().toImage();
      // The drawing is on the page: its picture played at 1 pixel a mm.
      const auto& page = p.Document().Pages().front();
      QImage img(page.width / 10, page.height / 10, QImage::Format_RGB32);
      img.fill(Qt::white);
      {
        QPainter painter(&img);
        painter.scale(0.1, 0.1);
        painter.drawPicture(0, 0, page.picture);
      }
      drawn = Ink(img, img.rect());
      if (pages > 1) {
        p.NextPageBtn->click();
        EXPECT_EQ(p.Panel1->text(), QString("Page  2/2"));
        EXPECT_FALSE(p.NextPageBtn->isEnabled());
      }
      return 2;
    };
    EXPECT_EQ(t.command->PlotOutClick(t.window->form(), t.w.window.get()), 0);
    ASSERT_FALSE(shot.isNull());
    // The window shows the page, and the page holds the 100 x 50 mm frame.
    EXPECT_GT(Ink(shot, QRect(0, 60, shot.width(), shot.height() - 61)), 200);
    EXPECT_GT(drawn, 250);
    EXPECT_LT(drawn, 2000);
  }
  EXPECT_EQ(t.window->form().job().Device(), odScreen);
  EXPECT_TRUE(t.sink.messages.empty());
}

// The ink box of a preview page played at 1 pixel a millimetre.
QRect PageInk(const TPreviewDocument::TPage& page) {
  QImage img(page.width / 10, page.height / 10, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter painter(&img);
    painter.scale(0.1, 0.1);
    painter.drawPicture(0, 0, page.picture);
  }
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(PlotOutWindow, ThePreviewPlacesThePlotAsThePrinterWould) {
  TPlotWindow t;  // a 100 x 50 mm frame
  TSettings& s = t.w.program->settings;
  s.PaperMarginLeft = s.PaperMarginRight = s.PaperMarginTop = s.PaperMarginBottom = 10;
  const struct {
    uint8_t device, x, y;
    int left, bottom, width, height;
  } cases[] = {
      // A4 portrait, 4 mm unprintable: the frame 0.5 mm inside the view.
      {3, 0, 2, 4 + 10, 297 - 4 - 10, 210, 297},
      {4, 2, 0, 210 - 4 - 10 - 100, 4 + 10 + 50, 210, 297},
      // A plotter sheet: the plot (99 x 49 mm + 1 mm) enlarged to the
      // printable width (202 mm, 2.02 times), 5 mm inside a sheet 10 mm
      // larger than it.
      {5, 0, 2, 5 + 1, 111 - 5 - 1, 212, 111},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.device));
    s.SavedPlotDevice = c.device;
    s.PlotPositionX = c.x;
    s.PlotPositionY = c.y;
    QRect ink, page;
    t.command->showDialog = [](TSetPlotForm& d) {
      d.ButtonPreView->click();
      return d.result();
    };
    t.command->showPreview = [&](TplPrintForm& p) {
      const auto& first = p.Document().Pages().front();
      page = QRect(0, 0, first.width / 10, first.height / 10);
      ink = PageInk(first);
      return 2;
    };
    t.command->PlotOutClick(t.window->form(), t.w.window.get());
    EXPECT_EQ(page.width(), c.width);
    EXPECT_EQ(page.height(), c.height);
    EXPECT_NEAR(ink.left(), c.left, 1.5);
    EXPECT_NEAR(ink.bottom(), c.bottom, 1.5);
    if (c.device != 5) {
      EXPECT_NEAR(ink.width(), 100, 1.5);
      EXPECT_NEAR(ink.height(), 50, 1.5);
    }
  }
}

TEST(PlotOutWindow, TheScaleTextTakesOnlyItsRange) {
  TPlotWindow t;
  TSettings& s = t.w.program->settings;
  s.SavedPlotDevice = 3;
  s.PlotScaleSetting = 1;
  TSetPlotForm d(*t.w.program, t.command->printer());
  t.command->printer().GetPrinterInfo(true);
  d.InitSet(TPlotDialogContext{});
  const struct {
    const char* text;
    double scale;
    bool message;
  } cases[] = {{"2.5", 2.5, false},
               {"0", 2.5, true},
               {"20000", 2.5, true},
               {"0.00001", 0.00001, false},
               {"x", 0.00001, true}};
  for (const auto& c : cases) {
    t.sink.messages.clear();
    d.ScaleTxt->setText(c.text);
    emit d.ScaleTxt->textEdited(c.text);
    emit d.ScaleTxt->editingFinished();
    EXPECT_DOUBLE_EQ(s.PlotScaleSetting, c.scale) << c.text;
    EXPECT_EQ(!t.sink.messages.empty() && t.sink.messages.back() == "Scale range is 0.00001 to 10000",
              c.message)
        << c.text;
  }
}

// InitSet fills the controls in the order of its steps: the file name, the
// device and the groups, the scale, the margins and the two check boxes
// with the guard on (so no margin is stored back), the automatic scale
// shown again, then the positions, the pages and the paper. Every control
// is watched and each setting differs from the control's first state, so
// each shows up once where it changes.
TEST(PlotOutWindow, InitSetFillsTheControlsInItsOrder) {
  TPlotWindow t;
  TSettings& s = t.w.program->settings;
  s.SavedPlotDevice = 3;
  s.PlotAreaMode = 1;
  s.PlotAngle = 2;
  s.PlotInterface = 3;
  s.PlotDivideIndex = 1;
  s.PlotScaleSetting = 2.5;
  s.PaperMarginTop = 10, s.PaperMarginBottom = 11, s.PaperMarginRight = 12, s.PaperMarginLeft = 13;
  s.AutoScaleSetting = true;
  s.AutoSelectPaperSetting = true;
  s.PlotPositionX = 2;
  s.PlotPositionY = 1;
  s.PageRangeMode = 2;
  s.PaperStandard = 2;
  s.MaxAutoPaper = 3;
  t.command->printer().GetPrinterInfo(true);
  TSetPlotForm d(*t.w.program, t.command->printer());
  std::vector<std::string> order;
  const auto note = [&order](const std::string& name) {
    if (order.empty() || order.back() != name) order.push_back(name);
  };
  const auto watchGroup = [&](QButtonGroup* g, const std::string& name) {
    for (QAbstractButton* b : g->buttons())
      QObject::connect(b, &QAbstractButton::toggled, [note, name](bool on) {
        if (on) note(name);
      });
  };
  QObject::connect(d.OutFileName, &QLineEdit::textChanged, [note] { note("file"); });
  watchGroup(d.DisplayDeviceRadioGrp, "device");
  watchGroup(d.PlotAreaRadioGrp, "area");
  watchGroup(d.OutRotRadioGrp, "angle");
  watchGroup(d.OutDeviceRadioGrp, "interface");
  watchGroup(d.OutDivCountRadioGrp, "pieces");
  QObject::connect(d.ScaleUpDown, &QSpinBox::valueChanged, [note] { note("scale up-down"); });
  QObject::connect(d.ScaleTxt, &QLineEdit::textChanged, [note] { note("scale text"); });
  const std::pair<QDoubleSpinBox*, const char*> margins[] = {{d.FEditPaperMergUp, "top"},
                                                             {d.FEditPaperMergDown, "bottom"},
                                                             {d.FEditPaperMergRight, "right"},
                                                             {d.FEditPaperMergLeft, "left"}};
  for (const auto& [edit, name] : margins)
    QObject::connect(edit, &QDoubleSpinBox::valueChanged, [note, name] { note(name); });
  QObject::connect(d.CheckAutoScale, &QCheckBox::toggled, [note] { note("auto scale"); });
  QObject::connect(d.CheckAutoSelectPaper, &QCheckBox::toggled, [note] { note("auto paper"); });
  watchGroup(d.HOutPosRadioGroup, "x position");
  watchGroup(d.VOutPosRadioGroup, "y position");
  watchGroup(d.RadioGroupPage, "pages");
  QObject::connect(d.SpinEditStartPage, &QSpinBox::valueChanged, [note] { note("from page"); });
  QObject::connect(d.SpinEditEndPage, &QSpinBox::valueChanged, [note] { note("to page"); });
  QObject::connect(d.ComboBoxPaperStandard, &QComboBox::currentIndexChanged, [note] { note("series"); });
  QObject::connect(d.ComboBoxMaxPaperSize, &QComboBox::currentIndexChanged,
                   [note] { note("largest paper"); });

  TPlotDialogContext context;
  context.PageCount = 3;
  d.InitSet(context);
  const std::vector<std::string> want = {
      "file",          "device",     "area",          "angle",      "interface",    "pieces",
      "scale up-down", "scale text", "top",           "bottom",     "right",        "left",
      "auto scale",    "auto paper", "scale up-down", "scale text", "x position",   "y position",
      "pages",         "from page",  "to page",       "series",     "largest paper"};
  EXPECT_EQ(order, want);
  // What each group shows is its setting.
  EXPECT_EQ(d.PlotAreaRadioGrp->checkedId(), 1);
  EXPECT_EQ(d.OutRotRadioGrp->checkedId(), 1);
  EXPECT_EQ(d.OutDeviceRadioGrp->checkedId(), 2);
  EXPECT_EQ(d.OutDivCountRadioGrp->checkedId(), 1);
  EXPECT_EQ(d.HOutPosRadioGroup->checkedId(), 2);
  EXPECT_EQ(d.VOutPosRadioGroup->checkedId(), 1);
  EXPECT_EQ(d.RadioGroupPage->checkedId(), 2);
  // The margins were shown with the guard on: none was stored back.
  EXPECT_EQ(s.PaperMarginTop, 10);
  EXPECT_EQ(s.PaperMarginLeft, 13);
}

// A click stores the group's byte (the item plus its offset); the three
// buttons store what OKExec stores, the margins and copies as each says.
TEST(PlotOutWindow, GroupsStoreTheirSettingAndTheButtonsStoreAsTheyAreNamed) {
  TPlotWindow t;
  TSettings& s = t.w.program->settings;
  s.SavedPlotDevice = 4;
  t.command->printer().GetPrinterInfo(true);
  {
    TSetPlotForm d(*t.w.program, t.command->printer());
    d.InitSet(TPlotDialogContext{});
    const struct {
      QButtonGroup* group;
      int item;
      uint8_t TSettings::*value;
      int stored;
    } clicks[] = {{d.PlotAreaRadioGrp, 1, &TSettings::PlotAreaMode, 1},
                  {d.OutRotRadioGrp, 1, &TSettings::PlotAngle, 2},
                  {d.OutDivCountRadioGrp, 4, &TSettings::PlotDivideIndex, 4},
                  {d.HOutPosRadioGroup, 0, &TSettings::PlotPositionX, 0},
                  {d.VOutPosRadioGroup, 2, &TSettings::PlotPositionY, 2}};
    for (const auto& c : clicks) {
      c.group->button(c.item)->click();
      EXPECT_EQ(s.*c.value, c.stored) << c.group->button(c.item)->text().toStdString();
    }
  }
  const struct {
    const char* button;
    int copies;  // PlotCopies after the click, from 1 before
  } buttons[] = {{"SetEnd,OutPut", 3}, {"SetEnd", 1}, {"PreView", 3}};
  for (const auto& b : buttons) {
    s.PlotScaleSetting = 1.5;
    s.PlotScale = 1;
    s.AutoScaleSetting = false;
    s.AutoScaleInUse = true;
    s.SavedPlotDevice = 4;
    TSetPlotForm d(*t.w.program, t.command->printer());
    d.InitSet(TPlotDialogContext{});
    d.DisplayDeviceRadioGrp->button(0)->click();  // the fine printer
    d.Copies->setValue(3);
    for (QPushButton* p : {d.ButtonOK, d.ButtonCancel, d.ButtonPreView})
      if (p->text() == b.button) p->click();
    EXPECT_EQ(d.PlotCopies, b.copies) << b.button;
    EXPECT_EQ(s.SavedPlotDevice, 3) << b.button;
    EXPECT_EQ(s.PlotScale, 1.5) << b.button;
    EXPECT_FALSE(s.AutoScaleInUse) << b.button;
  }
}

}  // namespace
}  // namespace kv
