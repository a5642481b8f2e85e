#include "ui/plot_out_command.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cmath>

#include "model/numeric.h"
#include "platform/qt/printer_qt.h"
#include "platform/scope_exit.h"
#include "program/display_units.h"
#include "program/file_names.h"
#include "render/export_scope.h"
#include "render/output_sequence.h"
#include "render/plot_command.h"
#include "ui/window_files.h"

namespace kv {

namespace {
int32_t Nearest(double v) { return RoundClamp(RoundEven(v), INT32_MIN, INT32_MAX); }
}  // namespace

TPlotOutCommand::TPlotOutCommand(TProgramState& program, std::unique_ptr<TPrinterSystem> printers)
    : program_(program), printers_(printers ? std::move(printers) : CreateSystemPrinters()) {
  printer_ = std::make_unique<TplSetPrinter>(*printers_);
  choosePdfFile = [](QWidget* parent, const std::string& suggested) {
    return QFileDialog::getSaveFileName(parent, "Set PDF file name", QString::fromStdString(suggested),
                                        "PDF file(*.pdf)")
        .toStdString();
  };
}

TPlotOutCommand::~TPlotOutCommand() = default;

TPlotDialogContext TPlotOutCommand::ContextOf(TKorvane2Form& form) const {
  TPlotDialogContext c;
  c.CurrentFileName = program_.CurrentFileName;
  const TDisplayList& dl = form.drawing().dl;
  c.PageCount = std::max(dl.PageCount, 1);
  c.CurrentPage = std::max(dl.CurrentPage, 1);
  const TExtents& e = dl.DrawingExtents;
  c.PageExtents = {e.xmin, e.ymin, e.xmax, e.ymax};
  c.ZoomArea = {program_.ZoomArea.x0, program_.ZoomArea.y0, program_.ZoomArea.x1, program_.ZoomArea.y1};
  return c;
}

int TPlotOutCommand::PlotOutClick(TKorvane2Form& form, QWidget* parent) {
  PrinterSetup(*printer_, program_.run, program_.work.Folder);
  TSetPlotForm dialog(program_, *printer_, parent);
  const TPlotDialogContext context = ContextOf(form);
  dialog.InitSet(context);
  const int result = showDialog(dialog);
  if (result == 4) {
    if (PrintWithPreview(form, dialog, parent) != 1) return 0;
  } else if (result != 1) {
    return 0;
  }
  TPlotRequest r;
  r.Device = dialog.Device();
  r.Params = dialog.Params;
  r.PlotFileName = dialog.PlotFileName;
  r.FromPage = dialog.FromPage;
  r.ToPage = dialog.ToPage;
  r.Copies = dialog.PlotCopies;
  r.ZoomArea = context.ZoomArea;
  r.Printer = printer_.get();
  if ((r.Device == odPrinterFine || r.Device == odPrinterRough) &&
      printer_->PrinterName() == kPdfPrinterName) {
    r.PrintFile = choosePdfFile(parent, ReplaceFileExtension(r.PlotFileName, ".pdf"));
    if (r.PrintFile.empty()) return 0;
  }
  program_.run.CurrentFileName = program_.CurrentFileName;
  // Every page and piece is a file of its own: none may be a file the
  // window has open.
  const bool toPrinter = r.Device == odPrinterFine || r.Device == odPrinterRough;
  TWindowFiles files(program_, "");
  std::vector<std::string> names;
  const int pieces = (std::max(r.ToPage - r.FromPage, 0) + 1)
                     << std::clamp<int>(program_.settings.PlotDivideIndex, 0, 4);
  for (int n = 1; n <= std::clamp(pieces, 1, 4096); ++n) {
    if (!toPrinter && !r.PlotFileName.empty()) names.push_back(PlotPieceFileName(r.PlotFileName, n));
    if (!r.PrintFile.empty()) names.push_back(PlotPieceFileName(r.PrintFile, n));
  }
  if (files.RefuseNames(program_, names)) return 0;
  const int written = PlotOut(form, program_, r);
  form.Redraw();
  return written;
}

int TPlotOutCommand::PrintWithPreview(TKorvane2Form& window, TSetPlotForm& dialog, QWidget* parent) {
  // The preview's pages are drawn on a view of their own.
  TExportView form(window);
  TSettings& s = program_.settings;
  const TOutputDevice saved = dialog.Device();
  const double savedScale = s.PlotScale;
  const bool printerPages = saved == odPrinterFine || saved == odPrinterRough;
  TOutputJob job(odPrinterRough);
  static_cast<TOutputParams&>(job) = form.job();
  job.Surface = nullptr;
  job.DeviceUnitsPerMm = 10.0;
  job.PreviewMode = true;
  job.PreviewDevice = saved;
  job.LabelsByProgram = dialog.Params.LabelsByProgram;
  TplSetPrinter& p = *printer_;
  p.GetPrinterInfo(false);
  TSetPlotLogic& logic = dialog.logic();
  TPreviewDocument doc;
  const size_t slash = program_.CurrentFileName.find_last_of('/');
  doc.Title =
      slash == std::string::npos ? program_.CurrentFileName : program_.CurrentFileName.substr(slash + 1);

  const int32_t savedPage = form.drawing().dl.CurrentPage;
  // The page, the plot scale and the paper are put back however the
  // preview ends.
  const TScopeExit restore([&] {
    SelectPage(form.drawing(), savedPage);
    s.PlotScale = s.PlotScaleSetting = savedScale;
    logic.ComputeAutoScale(false);
    logic.ComputePlotSize(false);
  });
  const TPrinterGeometry& g = p.Page;
  const double dx = g.LogPixelsX > 0 ? 254.0 / g.LogPixelsX : 0,
               dy = g.LogPixelsY > 0 ? 254.0 / g.LogPixelsY : 0;
  const TDisplayList& dl = form.drawing().dl;
  bool started = false;
  {
    TRenderView::TUseJob use(form, job);
    for ([[maybe_unused]] const int32_t page : TPageLoop(form.drawing(), dialog.FromPage, dialog.ToPage)) {
      const TExtents& e = dl.DrawingExtents;
      logic.PageExtents = {e.xmin, e.ymin, e.xmax, e.ymax};
      int32_t pw = 0, ph = 0;  // the paper (0.1 mm)
      bool autoPaper = false;
      if (s.AutoScaleInUse) {
        logic.ComputeAutoScale(false);
        pw = logic.PlotSizeX, ph = logic.PlotSizeY;
      } else if (logic.AutoSelectPaperInUse) {
        s.PlotScale = savedScale;
        s.PlotScaleSetting = s.PlotScale;
        logic.ChoosePreviewPaper(s.PlotScale, pw, ph);
        autoPaper = true;
      } else {
        logic.DisPaperASize();
        pw = logic.PlotSizeX, ph = logic.PlotSizeY;
      }
      logic.ComputePlotSize(false);
      int32_t sw = 0, sh = 0;
      double scale = s.PlotScale;
      if (printerPages) {
        const int32_t W = Nearest(g.PhysicalWidth * dx), H = Nearest(g.PhysicalHeight * dy);
        if (!started)
          doc.Begin(autoPaper ? pw : W, autoPaper ? ph : H, int32_t(std::ceil(g.PhysicalOffsetX * dx)),
                    int32_t(std::ceil(g.PhysicalOffsetY * dy)), int32_t((g.PhysicalOffsetX + g.HorzRes) * dx),
                    int32_t((g.PhysicalOffsetY + g.VertRes) * dy));
        else
          doc.NewPage();
      } else {
        const int32_t psx = logic.PlotSizeX + 10, psy = logic.PlotSizeY + 10;
        const double printW = g.HorzRes * dx, printH = g.VertRes * dy;
        scale = savedScale * std::min(printW / std::max(psx, 1), printH / std::max(psy, 1));
        sw = Nearest(psx / savedScale * scale) + 100;
        sh = Nearest(psy / savedScale * scale) + 100;
        if (!started) {
          doc.Begin(sw, sh, 10, 10, sw - 10, sh - 10);
        } else {
          doc.SetPageSize(sw, sh);
          doc.NewPage();
        }
      }
      started = true;
      const uint8_t unit = s.LengthUnitIndex;
      const double cw = printerPages ? pw * 0.1 : logic.PlotSizeX * 0.1;
      const double ch = printerPages ? ph * 0.1 : logic.PlotSizeY * 0.1;
      doc.AddCaption(SetCaptionUnit("Paper Size(mm)", unit) + " Width:" + FormatFixed(unit, 0, cw) +
                     " Height:" + FormatFixed(unit, 0, ch));
      // Placement on the page (0.1 mm).
      const int32_t plotX = logic.PlotSizeX + 10, plotY = logic.PlotSizeY + 10;
      if (printerPages) {
        int32_t W, H, T, L, R, VH;
        if (autoPaper) {
          W = R = pw, H = VH = ph, T = L = 0;
        } else {
          W = Nearest(g.HorzRes * dx);
          R = Nearest((g.PhysicalOffsetX + g.HorzRes) * dx);
          H = Nearest((g.PhysicalOffsetY + g.VertRes) * dy);
          T = Nearest(g.PhysicalOffsetY * dy);
          L = Nearest(g.PhysicalOffsetX * dx);
          VH = Nearest(g.VertRes * dy);
        }
        int32_t x = -L - Nearest(s.PaperMarginLeft * 10) - 1;
        if (s.PlotPositionX != 0 && !logic.PlotTooWide) {
          if (s.PlotPositionX == 1)
            x -= Nearest((W - (s.PaperMarginLeft + s.PaperMarginRight) * 10 - plotX) * 0.5);
          else
            x = -(R - Nearest(s.PaperMarginRight * 10) - plotX);
        }
        int32_t y;
        if (((s.PlotPositionY == 2 || logic.PlotTooTall) &&
             H - T < (s.PaperMarginTop + s.PaperMarginBottom) * 10 + plotY) ||
            s.PlotPositionY == 0) {
          y = 1 - T - Nearest(s.PaperMarginTop * 10);
        } else {
          y = Nearest(s.PaperMarginBottom * 10) + plotY - H + 1;
          if (s.PlotPositionY == 1 && !logic.PlotTooTall)
            y += Nearest((VH - (s.PaperMarginBottom + s.PaperMarginTop) * 10 - plotY) * 0.5);
        }
        job.DeviceOffsetX = x;
        job.DeviceOffsetY = y;
      } else {
        job.DeviceOffsetX = -50;
        job.DeviceOffsetY = Nearest((logic.PlotSizeY + 10) / savedScale * scale) - sh + 50;
      }
      // Pieces as the output makes them.
      const int divide = std::clamp<int>(s.PlotDivideIndex, 0, 4);
      job.PlotAngle = s.PlotAngle == 2 ? 2 : 1;
      if (divide == 1 || divide == 3) job.PlotAngle = job.PlotAngle == 1 ? 2 : 1;
      const TIntRect area = s.PlotAreaMode == 1 ? logic.ZoomArea : logic.PageExtents;
      const std::vector<TIntRect> pieces = PlotPieces(area, divide);
      TPaperCrop crop;
      crop.crop = printerPages && !s.AutoScaleInUse;
      if (autoPaper) {
        crop.widthMm = pw * 0.1, crop.heightMm = ph * 0.1;
      } else {
        logic.GetPrinterSize(crop.widthMm, crop.heightMm);
      }
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) doc.NewPage();
        if (logic.AutoSelectPaperInUse) s.PlotScale = savedScale;
        job.PlotScale = printerPages ? s.PlotScale : scale;
        job.Surface = &doc.Canvas();
        const TIntRect& q = pieces[i];
        FitViewToPaper(form, s, crop, q.x1, q.y1, q.x2, q.y2);
        const int32_t offX = job.DeviceOffsetX, offY = job.DeviceOffsetY;
        BeginOutput(form, program_.run, TPlotTarget{});
        job.DeviceOffsetX = offX, job.DeviceOffsetY = offY;
        SetOutputScale(form, (printerPages ? s.PlotScale : scale) * 0.995);
        const TViewTransform& v = form.view;
        PlotPoint(form, -3, (v.X1d - v.X0d) * kMmPerPlotterUnit / 2, (v.Y1d - v.Y0d) * kMmPerPlotterUnit / 2);
        form.RenderPage();
        DrawQueryOverlay(form);
      }
    }
    doc.End();
  }
  int result = 2;
  if (started) {
    TplPrintForm preview(doc, 0, parent);
    result = showPreview(preview);
  }
  return result;
}

void TPlotOutCommand::SetPrinterClick(QWidget* parent) {
  PrinterSetup(*printer_, program_.run, program_.work.Folder);
  // With no print queue the output writes a PDF file: the dialog sets its
  // paper and orientation, kept in PrinterSet.par as a queue's would be.
  const std::vector<std::string> names = printers_->PrinterNames();
  if (names.size() == 1 && names[0] == kPdfPrinterName) {
    QDialog d(parent);
    d.setWindowTitle("SetPrinter");
    auto* form = new QFormLayout(&d);
    auto* paper = new QComboBox(&d);
    paper->setObjectName("PaperCombo");
    for (const TPrinterPaper& p : printers_->Papers(0)) {
      paper->addItem(QString::fromStdString(p.name), int(p.code));
      if (p.code == printer_->Settings.paperSize) paper->setCurrentIndex(paper->count() - 1);
    }
    auto* portrait = new QRadioButton(QObject::tr("Portrait"), &d);
    auto* landscape = new QRadioButton(QObject::tr("Landscape"), &d);
    portrait->setObjectName("Portrait");
    landscape->setObjectName("Landscape");
    (printer_->Settings.orientation == 2 ? landscape : portrait)->setChecked(true);
    auto* orientation = new QHBoxLayout;
    orientation->addWidget(portrait);
    orientation->addWidget(landscape);
    form->addRow(new QLabel(QString("%1: %2").arg(QObject::tr("Printer"), kPdfPrinterName), &d));
    form->addRow(QObject::tr("Paper"), paper);
    form->addRow(QObject::tr("Orientation"), orientation);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    form->addRow(buttons);
    if (showPageSetup(d) != QDialog::Accepted) return;
    printer_->PrinterIndex = 0;
    printer_->Settings.paperSize = int16_t(paper->currentData().toInt());
    printer_->Settings.orientation = landscape->isChecked() ? 2 : 1;
    printer_->GetPrinterInfo(false);
    SavePrinterSetup(*printer_, program_.run, program_.work.Folder);
    return;
  }
  QPrinter q;
  QPrintDialog d(&q, parent);
  d.setWindowTitle("SetPrinter");
  // The dialog only chooses the printer the output goes to; with no print
  // queue on the system there is none to choose, and its "Print" would
  // print nothing: it is disabled, and the output writes a PDF file.
  if (QPrinterInfo::availablePrinterNames().isEmpty())
    if (auto* box = d.findChild<QDialogButtonBox*>())
      if (QPushButton* print = box->button(QDialogButtonBox::Ok)) {
        print->setEnabled(false);
        print->setToolTip("No printer is installed: printing writes a PDF file.");
      }
  if (d.exec() != QDialog::Accepted) return;
  printer_->PrinterIndex = printer_->FindPrinterIndex(q.printerName().toStdString());
  printer_->Settings.paperSize = int16_t(q.pageLayout().pageSize().windowsId());
  printer_->Settings.orientation = q.pageLayout().orientation() == QPageLayout::Landscape ? 2 : 1;
  printer_->GetPrinterInfo(false);
  SavePrinterSetup(*printer_, program_.run, program_.work.Folder);
}

}  // namespace kv
