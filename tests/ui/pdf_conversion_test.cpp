// "Convert PDF file" with a stand-in converter that records its arguments
// and writes the files it is asked to: the scale and PostScript options, the
// page-1 file that judges WMF, a stale output that must not pass, the HP-GL
// route and the settings that only "End" stores.
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <filesystem>

#include "ui/dialogs/pdf_conversion_dialog.h"
#include "ui_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

struct TDialog {
  kvtest::TTempHome home;
  kv::TProgramContext program;
  kvtest::TRecordingSink sink;
  std::unique_ptr<kv::TFormFilePDFtoCnv> dialog;
  std::string pdf, args;

  // `writes` is a shell word list of the files the stand-in makes, relative
  // to the output's folder.
  explicit TDialog(const std::string& writes) {
    kvtest::App();
    program.run.MessageSink = &sink;
    pdf = home.root() + "/in put.pdf";
    kvtest::WriteText(pdf, "%PDF-1.4\n");
    args = home.root() + "/args.txt";
    const std::string script = home.root() + "/converter";
    kvtest::WriteText(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + "'\nfor f in " + writes +
                                  "; do : > \"" + home.root() + "/$f\"; done\n");
    fs::permissions(script, fs::perms::owner_all);
    dialog = std::make_unique<kv::TFormFilePDFtoCnv>(program);
    dialog->converterProgram = script;
    dialog->FormShow();
    dialog->EditPDFFileName->setText(QString::fromStdString(pdf));
    dialog->SetFolderChoice(1);
  }
};

TEST(PdfConversion, ConverterArgumentsFollowFormatAndScale) {
  struct TCase {
    int format;
    double scale;
    std::vector<std::string> options;
  } cases[] = {
      {kv::pfPs, 1.5, {"-scale", "150", "-psmode", "2"}},
      {kv::pfPs, 1.0, {"-psmode", "2"}},
      {kv::pfEps, 0.5, {"-scale", "50", "-psmode", "2"}},
      {kv::pfXps, 1.5, {"-scale", "150"}},
      {kv::pfPcl, 2.0, {"-scale", "200"}},
      {kv::pfWmf, 1.5, {}},
      {kv::pfSvg, 1.5, {}},
  };
  for (const TCase& c : cases) {
    TDialog d("in\\ put.ps in\\ put.eps in\\ put.xps in\\ put.pcl in\\ put001.wmf in\\ put001.svg");
    d.dialog->SetFormat(c.format);
    d.dialog->FloatEditOutScale->setValue(c.scale);
    EXPECT_EQ(d.dialog->FloatEditOutScale->isEnabled(), kv::PdfFormatTakesScale(c.format));
    d.dialog->ButtonConvertClick();
    const std::string out = d.home.root() + "/in put" + kv::kPdfOutputFormats[c.format].extension;
    std::vector<std::string> expected = c.options;
    expected.push_back(d.pdf);
    expected.push_back(out);
    EXPECT_EQ(Lines(d.args), expected) << c.format;
    EXPECT_TRUE(d.sink.messages.empty()) << c.format;
  }
}

TEST(PdfConversion, WmfIsJudgedByItsFirstPageFileAndStaleOutputsDoNotPass) {
  {
    // The converter writes only "in put.wmf": no page-1 file, a failure.
    TDialog d("in\\ put.wmf");
    d.dialog->SetFormat(kv::pfWmf);
    EXPECT_EQ(kv::PdfConverterResultFile(kv::pfWmf, d.home.root() + "/in put.wmf"),
              d.home.root() + "/in put001.wmf");
    d.dialog->ButtonConvertClick();
    ASSERT_EQ(d.sink.messages.size(), 1u);
    // The message's text first, then why: the converter wrote no page 1.
    EXPECT_EQ(d.sink.messages[0].rfind(d.home.root() + "/in put.wmf: Can not create file ! (", 0), 0u)
        << d.sink.messages[0];
    EXPECT_NE(d.sink.messages[0].find("wrote no " + d.home.root() + "/in put001.wmf"), std::string::npos)
        << d.sink.messages[0];
  }
  {
    // A page-1 file of an earlier run stays as it was and does not pass for
    // this run's.
    TDialog d("nothing");
    kvtest::WriteText(d.home.root() + "/in put001.wmf", "old");
    d.dialog->SetFormat(kv::pfWmf);
    d.dialog->ButtonConvertClick();
    EXPECT_EQ(kvtest::ReadText(d.home.root() + "/in put001.wmf"), "old");
    EXPECT_EQ(d.sink.messages.size(), 1u);
  }
}

TEST(PdfConversion, HglMissingPdfAndTheStoredSettings) {
  TDialog d("in\\ put.ps");
  // HP-GL goes through the PDF import, never the converter's command line.
  d.dialog->SetFormat(kv::pfHgl);
  EXPECT_FALSE(d.dialog->FloatEditOutScale->isEnabled());
  d.dialog->ButtonConvertClick();
  EXPECT_FALSE(fs::exists(d.args));
  ASSERT_EQ(d.sink.messages.size(), 1u);
  EXPECT_EQ(d.sink.messages[0].rfind(d.home.root() + "/in put.hgl: Can not create file ! code=", 0), 0u);

  d.sink.messages.clear();
  d.dialog->EditPDFFileName->setText(QString::fromStdString(d.home.root() + "/absent.pdf"));
  d.dialog->ButtonConvertClick();
  EXPECT_EQ(d.sink.messages, std::vector<std::string>{d.home.root() + "/absent.pdf File Not Exits！"});

  // "Convert" then "Cancel" stores nothing; "End" stores every choice.
  const kv::TSettings before = d.program.settings;
  d.dialog->EditPDFFileName->setText(QString::fromStdString(d.pdf));
  d.dialog->SetFormat(kv::pfPs);
  d.dialog->FloatEditOutScale->setValue(1.5);
  d.dialog->ButtonConvertClick();
  d.dialog->reject();
  EXPECT_EQ(kv::SettingsText(d.program.settings, {}), kv::SettingsText(before, {}));
  d.dialog->OKBtnClick();
  const kv::TSettings& s = d.program.settings;
  EXPECT_EQ(s.PdfConvFolders[0], d.pdf);
  EXPECT_EQ(s.PdfConvFolders[1], d.home.root() + "/in put.ps");
  EXPECT_EQ(s.PdfConvFormat, kv::pfPs);
  EXPECT_EQ(s.PdfConvFolderChoice, 1);
  EXPECT_DOUBLE_EQ(s.ExportScales[6], 1.5);
  // The dialog shows them again, the output in the last output folder.
  kv::TFormFilePDFtoCnv again(d.program);
  again.FormShow();
  again.EditPDFFileName->setText("/elsewhere/b.pdf");
  again.SetFolderChoice(0);
  EXPECT_EQ(again.Format(), kv::pfPs);
  EXPECT_EQ(kv::PdfConversionOutputName("/elsewhere/b.pdf", kv::pfPs, 0, s.PdfConvFolders[1]),
            d.home.root() + "/b.ps");
}

}  // namespace
