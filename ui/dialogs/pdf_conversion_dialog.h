// "Convert PDF file" (TFormFilePDFtoCnv): converts a PDF into WMF, EMF, PS,
// EPS, SVG, XPS, HP-GL or PCL with the converter program, without closing
// the dialog. "End" stores the choices in the settings; "Cancel" does not.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "app/pdf_conversion.h"
#include "program/program_context.h"

class QButtonGroup;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace kv {

class TFormFilePDFtoCnv : public QDialog {
  Q_OBJECT
 public:
  explicit TFormFilePDFtoCnv(TProgramContext& program, QWidget* parent = nullptr);

  void FormShow();
  void ChangeOutFileName();
  void ButtonOpenInFileClick();
  void ButtonOutFolderClick();
  void ButtonConvertClick();
  void OKBtnClick();

  int Format() const;
  void SetFormat(int format);
  int FolderChoice() const;
  void SetFolderChoice(int choice);

  QLineEdit* EditPDFFileName = nullptr;
  QDoubleSpinBox* FloatEditOutScale = nullptr;
  QLabel* LabelOutFileName = nullptr;
  QLabel* LabelOutScale = nullptr;
  // The converter program started by "Convert" (a bare name is looked for
  // beside this program, then along PATH); tests name a stand-in.
  std::string converterProgram = "tracemill";

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TProgramContext& program_;
  QButtonGroup* formats_ = nullptr;
  QButtonGroup* folders_ = nullptr;
  std::string outputName_;
};

}  // namespace kv
