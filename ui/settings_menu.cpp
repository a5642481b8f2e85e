#include "ui/settings_menu.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <algorithm>

#include "program/pdf_calibration.h"
#include "ui/dialogs/pen_settings_dialog.h"
#include "ui/dialogs/text_input_dialogs.h"
#include "ui/dialogs/window_settings_dialogs.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"
#include "ui/windows/window_commands.h"

namespace kv {

namespace {

void RedrawActive(TKorvaneMForm& window) {
  if (TKorvane2Widget* w = window.ActiveDrawing()) w->Redraw();
}

}  // namespace

void AddSettingsMenuItems(TKorvaneMForm& window, TProgramState& program, QMenu* set, QToolBar* penToolbar) {
  TKorvaneMForm* w = &window;
  TProgramState* p = &program;
  auto item = [&](const QString& text, auto run) {
    QAction* a = set->addAction(text);
    QObject::connect(a, &QAction::triggered, w, run);
    return a;
  };
  const auto penSettings = [w, p] {
    TSetColorForm dlg(*p, DesktopDialogHooks(), w);
    if (dlg.exec() == QDialog::Accepted) RedrawActive(*w);
  };
  item(QObject::tr("Grid(&G)..."), [w, p] {
    TSetGridForm dlg(*p, DesktopDialogHooks(), w);
    if (dlg.exec() == QDialog::Accepted) RedrawActive(*w);
    // The popups' grid input item follows the dialog's switch.
    for (QAction* a : w->findChildren<QAction*>(QStringLiteral("pInsGrd")))
      a->setChecked(p->settings.InsertGridMode != 0);
  });
  item(QObject::tr("Pen(&N)..."), penSettings);
  item(QObject::tr("LineProperty(&L)..."), [w, p] {
    TSetLinLngForm dlg(*p, w);
    dlg.exec();
    RedrawActive(*w);
  });
  item(QObject::tr("Text(&T)..."), [w, p] {
    const std::array<int32_t, 3> rates = TextRatesInForce(p->settings);
    TSetTextDlg dlg(*p, w);
    if (dlg.exec() == QDialog::Accepted) {
      if (TWindowCommands* c = WindowCommandsOf(*w)) c->TextSettingsApplied(rates);
      RedrawActive(*w);
    }
  });
  // The printer the print command uses, or with no print queue the paper
  // of the PDF file it writes.
  item(QObject::tr("Printer(&P)..."), [w] {
    w->SetPrinterClick();
  })->setStatusTip(QObject::tr("Set printer"));
  item(QObject::tr("MouseOperation(&M)..."), [w, p] {
    TSetMouseOpeForm dlg(*p, w);
    dlg.exec();
  });
  item(QObject::tr("Thumbnail(&H)..."), [w, p] {
    TSetThumbnailForm dlg(*p, w);
    if (dlg.exec() == QDialog::Accepted) {
      if (TWindowCommands* c = WindowCommandsOf(*w)) c->ThumbnailSettingsApplied();
    }
  });
  item(QObject::tr("InputFile(&F)..."), [w, p] {
    TSetinputFileDlg dlg(*p, DesktopDialogHooks(), w);
    // The test drawing opens in the window, as any drawing does, with the
    // page shown rather than thumbnails; the thumbnail mode comes back.
    dlg.CalibrateScale = [w, p](TProgramContext&, const std::string& pdf) {
      TWindowCommands* c = WindowCommandsOf(*w);
      const uint8_t thumbnails = p->settings.ThumbnailMode;
      if (c && thumbnails == 1) c->ThumbnailOFFClick();
      const bool measured = CalibrateScaleFromTestPlot(*p, pdf, true, [w, p](const std::string& path) {
        w->DoOpen(path);
        return p->drawing->dl.DrawingExtents;
      });
      if (c && thumbnails == 1) c->ThumbnailON1Click();
      if (c && thumbnails == 2) c->ThumbnailON2Click();
      return measured ? 0 : 1;
    };
    dlg.exec();
  });
  set->addSeparator();

  QAction* setPen = penToolbar->addAction(QObject::tr("SetPen"));
  setPen->setObjectName(QStringLiteral("SetPenBtn97"));
  setPen->setToolTip(QObject::tr("Set pen of color,line width and on/off of use"));
  setPen->setProperty("helpContext", 5402);
  QObject::connect(setPen, &QAction::triggered, w, [w, penSettings] {
    w->PrepareCommand(TCommandPrep::Finish);
    penSettings();
  });
  // The pen-table button drops down the popup of the twenty tables
  // (ui/windows/window_commands.cpp fills it and finishes the tool).
  QAction* penTable =
      penToolbar->addAction(PenTableButtonCaption(std::max<int>(1, program.settings.PenTableNumber)));
  penTable->setObjectName(QStringLiteral("SpeedButtonPenTable97"));
  penTable->setToolTip(QObject::tr("Select Pen Table"));
}

}  // namespace kv
