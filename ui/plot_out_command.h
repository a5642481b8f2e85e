// The drawing window's "Printer,Plotter(&P)..." command (PlotOutClick):
// the printer setup, the plot settings dialog, the optional print preview
// (PrintWithPreview) and the output of every copy, page and piece; and the
// printer menu's "Printer(&P)..." (SetPrinterClick). The dialogs are shown
// through hooks that tests replace.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "render/drawing_window.h"
#include "render/printer_setup.h"
#include "ui/dialogs/plot_dialog.h"
#include "ui/print_preview.h"
#include "ui/program_state.h"

namespace kv {

class TPlotOutCommand {
 public:
  // printers: the printer system (the system's when null).
  explicit TPlotOutCommand(TProgramState& program, std::unique_ptr<TPrinterSystem> printers = nullptr);
  ~TPlotOutCommand();

  // Returns the number of outputs written (0 when cancelled).
  int PlotOutClick(TKorvane2Form& form, QWidget* parent);
  // Draws the pages of the chosen output as the preview shows them and
  // shows it; 1 when "Print(&P)" was chosen.
  int PrintWithPreview(TKorvane2Form& form, TSetPlotForm& dialog, QWidget* parent);
  // The printer setup dialog; on OK the choice is kept in PrinterSet.par.
  void SetPrinterClick(QWidget* parent);

  TplSetPrinter& printer() { return *printer_; }

  // Hooks: how the dialogs are shown (modal results) and where the PDF of
  // Qt's PDF printer goes (empty: cancelled).
  std::function<int(TSetPlotForm&)> showDialog = [](TSetPlotForm& d) { return d.exec(); };
  std::function<int(TplPrintForm&)> showPreview = [](TplPrintForm& p) { return p.exec(); };
  std::function<std::string(QWidget*, const std::string&)> choosePdfFile;
  // The paper and orientation of the PDF printer (no print queue): the
  // dialog's modal result.
  std::function<int(QDialog&)> showPageSetup = [](QDialog& d) { return d.exec(); };

 private:
  TPlotDialogContext ContextOf(TKorvane2Form& form) const;
  TProgramState& program_;
  std::unique_ptr<TPrinterSystem> printers_;
  std::unique_ptr<TplSetPrinter> printer_;
};

}  // namespace kv
