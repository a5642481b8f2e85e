/*
 * Lets the user pick a PDF, an output format, a folder rule and a scale, derives the output name
 * from them and runs the conversion. Showing the dialog loads the stored choices into the widgets.
 * From then on the widgets and outputName_ hold the working state, and ChangeOutFileName brings
 * the name, its label and the scale field up to date after a change. Convert works from that state
 * without storing it; only OKBtnClick writes it back to the settings. HP-GL is produced in this
 * process, while the other formats go through a child process whose success is judged by its
 * result file.
 */
#include "ui/dialogs/pdf_conversion_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "importers/pdf/pdf_import.h"
#include "platform/file_util.h"
#include "platform/process.h"
#include "program/error_report.h"
#include "program/file_names.h"
#include "ui/dialogs/settings_fields.h"
#include "ui/help_routing.h"
#include "ui/path_checks.h"

namespace kv {

namespace {

// The scale of the conversion (the converter exports' scale).
double& OutputScale(TSettings& s) { return s.ExportScales[6]; }

}  // namespace

TFormFilePDFtoCnv::TFormFilePDFtoCnv(TProgramContext& program, QWidget* parent)
    : QDialog(parent), program_(program) {
  setObjectName("TFormFilePDFtoCnv");
  setWindowTitle("Convert PDF file");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Input PDF file name:", this));
  auto* in = new QHBoxLayout;
  EditPDFFileName = new QLineEdit(this);
  auto* reference = new QPushButton("Reference", this);
  in->addWidget(EditPDFFileName, 1);
  in->addWidget(reference);
  layout->addLayout(in);

  auto* formatBox = new QGroupBox("Output file format", this);
  auto* formatLayout = new QVBoxLayout(formatBox);
  formats_ = new QButtonGroup(this);
  // The button id is the index into kPdfOutputFormats, and the same number is stored as
  // PdfConvFormat and passed to the conversion. Reordering the table therefore changes the meaning
  // of stored settings, and a new row also needs the upper limit 7 raised in SetFormat and
  // FormShow.
  for (int i = 0; i < 8; ++i) {
    auto* b = new QRadioButton(kPdfOutputFormats[i].caption, formatBox);
    formats_->addButton(b, i);
    formatLayout->addWidget(b);
  }
  layout->addWidget(formatBox);
  auto* scaleRow = new QHBoxLayout;
  LabelOutScale = new QLabel("Output scale(applied to PS,EPS,XPS,PCL):", this);
  FloatEditOutScale = new QDoubleSpinBox(this);
  FloatEditOutScale->setRange(0.1, 10.0);
  // The spin box rounds to three decimals, so a stored scale of 0.12345 shows as 0.123 and End
  // writes 0.123 back.
  FloatEditOutScale->setDecimals(3);
  FloatEditOutScale->setValue(1.0);
  scaleRow->addWidget(LabelOutScale);
  scaleRow->addWidget(FloatEditOutScale);
  layout->addLayout(scaleRow);
  layout->addWidget(
      new QLabel("Note: HGL applies the PDF reading scale correction of Set Input file Dialog.", this));

  auto* folderBox = new QGroupBox("Output folder", this);
  auto* folderLayout = new QVBoxLayout(folderBox);
  folders_ = new QButtonGroup(this);
  const char* folderCaptions[2] = {"Last output folder", "Folder of input PDF file"};
  for (int i = 0; i < 2; ++i) {
    auto* b = new QRadioButton(folderCaptions[i], folderBox);
    folders_->addButton(b, i);
    folderLayout->addWidget(b);
  }
  layout->addWidget(folderBox);
  layout->addWidget(new QLabel("Output file name:", this));
  auto* out = new QHBoxLayout;
  LabelOutFileName = new QLabel(this);
  auto* outFolder = new QPushButton("Folder reference", this);
  out->addWidget(LabelOutFileName, 1);
  out->addWidget(outFolder);
  layout->addLayout(out);

  auto* buttons = new QHBoxLayout;
  auto* convert = new QPushButton("Convert", this);
  auto* end = new QPushButton("End", this);
  auto* cancel = new QPushButton("Cancel", this);
  auto* help = new QPushButton("Help", this);
  for (QPushButton* b : {convert, end, cancel, help}) buttons->addWidget(b);
  layout->addLayout(buttons);

  connect(reference, &QPushButton::clicked, this, [this] { ButtonOpenInFileClick(); });
  connect(outFolder, &QPushButton::clicked, this, [this] { ButtonOutFolderClick(); });
  // idClicked comes from user clicks, not from setChecked, and setText does not emit
  // editingFinished. Code that sets these widgets itself must therefore call ChangeOutFileName
  // afterwards, as the setters, FormShow and ButtonOpenInFileClick do.
  connect(formats_, &QButtonGroup::idClicked, this, [this] { ChangeOutFileName(); });
  connect(folders_, &QButtonGroup::idClicked, this, [this] { ChangeOutFileName(); });
  connect(EditPDFFileName, &QLineEdit::editingFinished, this, [this] { ChangeOutFileName(); });
  connect(convert, &QPushButton::clicked, this, [this] { ButtonConvertClick(); });
  connect(end, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(515); });
}

void TFormFilePDFtoCnv::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// checkedId is -1 while no button is checked; max turns that into format 0, so callers get a valid
// table index.
int TFormFilePDFtoCnv::Format() const { return std::max(formats_->checkedId(), 0); }
void TFormFilePDFtoCnv::SetFormat(int format) {
  // Out-of-range values go to the nearest end: 9 checks button 7 and -3 checks button 0.
  if (QAbstractButton* b = formats_->button(std::clamp(format, 0, 7))) b->setChecked(true);
  ChangeOutFileName();
}
int TFormFilePDFtoCnv::FolderChoice() const { return std::max(folders_->checkedId(), 0); }
void TFormFilePDFtoCnv::SetFolderChoice(int choice) {
  if (QAbstractButton* b = folders_->button(choice == 1 ? 1 : 0)) b->setChecked(true);
  ChangeOutFileName();
}

void TFormFilePDFtoCnv::FormShow() {
  const TSettings& s = program_.settings;
  EditPDFFileName->setText(Q(s.PdfConvFolders[0]));
  // Must be set before ChangeOutFileName runs, which uses it as the previous name and leaves it
  // standing when the PDF name is empty.
  outputName_ = s.PdfConvFolders[1];
  if (QAbstractButton* b = formats_->button(std::min<int>(s.PdfConvFormat, 7))) b->setChecked(true);
  if (QAbstractButton* b = folders_->button(s.PdfConvFolderChoice == 1 ? 1 : 0)) b->setChecked(true);
  FloatEditOutScale->setValue(std::clamp(s.ExportScales[6], 0.1, 10.0));
  ChangeOutFileName();
}

void TFormFilePDFtoCnv::ChangeOutFileName() {
  const std::string pdf = EditPDFFileName->text().toStdString();
  // outputName_ is both input and result, so each derived name builds on the one before, including
  // a folder chosen with ButtonOutFolderClick.
  if (!pdf.empty()) outputName_ = PdfConversionOutputName(pdf, Format(), FolderChoice(), outputName_);
  LabelOutFileName->setText(Q(outputName_));
  const bool scale = PdfFormatTakesScale(Format());
  LabelOutScale->setEnabled(scale);
  FloatEditOutScale->setEnabled(scale);
}

void TFormFilePDFtoCnv::ButtonOpenInFileClick() {
  const QString file = QFileDialog::getOpenFileName(
      this, "Open", Q(FolderOfPath(EditPDFFileName->text().toStdString())), "PDF file(*.pdf)");
  if (file.isEmpty()) return;
  EditPDFFileName->setText(file);
  ChangeOutFileName();
}

void TFormFilePDFtoCnv::ButtonOutFolderClick() {
  const std::string folder =
      BrowseForFolder(program_.browseForFolder, "Select a folder", 2, FolderOfPath(outputName_));
  // An empty answer from the folder selection keeps the current folder.
  const std::string chosen = folder.empty() ? FolderOfPath(outputName_) : folder;
  // Only the folder part is replaced: "/a/b.svg" with "/out" gives "/out/b.svg". Without a slash
  // find_last_of returns npos, and npos + 1 wraps to 0, so the whole name is kept.
  outputName_ =
      (chosen.empty() ? std::string() : chosen + "/") + outputName_.substr(outputName_.find_last_of('/') + 1);
  LabelOutFileName->setText(Q(outputName_));
}

void TFormFilePDFtoCnv::OKBtnClick() {
  TSettings& s = program_.settings;
  // Despite the member's name, slot 0 holds the full PDF file name and slot 1 the output file
  // name; FormShow reads them back in the same order.
  s.PdfConvFolders[0] = EditPDFFileName->text().toStdString();
  s.PdfConvFormat = uint8_t(Format());
  s.PdfConvFolderChoice = uint8_t(FolderChoice());
  s.PdfConvFolders[1] = outputName_;
  OutputScale(s) = FloatEditOutScale->value();
  accept();
}

void TFormFilePDFtoCnv::ButtonConvertClick() {
  const TRunState& run = program_.run;
  // The converter runs in the program's folder: names are made absolute.
  const std::string pdf = QFileInfo(EditPDFFileName->text()).absoluteFilePath().toStdString();
  if (!IsRegularFilePath(pdf)) {
    ReportError(run, pdf + " File Not Exits！");
    return;
  }
  const int format = Format();
  const std::string output = QFileInfo(Q(outputName_)).absoluteFilePath().toStdString();
  // Override cursors stack, so each branch below restores exactly once, and does so before
  // reporting an error. Both branches must also reach setEnabled(true) at the end; a return in
  // between would leave the dialog disabled.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  setEnabled(false);
  if (format == pfHgl) {
    // HGL comes from the PDF import itself, with the reading scale
    // corrections of the input settings.
    TPdfConvertEnv env;
    env.workFolder = program_.work.Folder;
    const int code = ConvertPdfToHpglFile(pdf, output, program_.settings, env);
    QApplication::restoreOverrideCursor();
    if (code != 0) ReportError(run, output + ": Can not create file ! code=" + std::to_string(code));
  } else {
    // The old output stands until the converter renames its new one into
    // place; a file of an earlier run must not pass for this one's.
    const std::string result = PdfConverterResultFile(format, output);
    const TFileStamp before = StampOf(result);
    std::vector<std::string> argv = {converterProgram};
    for (std::string& a : PdfConverterArguments(format, FloatEditOutScale->value(), pdf, output))
      argv.push_back(std::move(a));
    const int status = RunProgramQuietAndWait(argv, ProgramFolder());
    QApplication::restoreOverrideCursor();
    const TFileStamp after = StampOf(result);
    // The stamps decide, not the exit status, which only helps to word the reason. A result file
    // that is missing, or whose stamp equals the one taken before the run, counts as a failure;
    // one that is new or has a changed stamp counts as success.
    if (!after.exists || after == before)
      ReportError(run, output + ": Can not create file ! (" +
                           ChildOutputFailureReason(argv[0], status, result) + ")");
  }
  setEnabled(true);
}

}  // namespace kv
