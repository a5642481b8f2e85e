// The settings of the SXF export ("Set SXF") without its form: the output
// file and its kind, the SXF version, pages and scale, and the title block
// and header texts. Unlike the other export dialogs it keeps its values in
// "SXF.par" in the work folder (copied from the Init folder when missing),
// read whole on InitSet and rewritten on OK (to a temporary name, then
// renamed). OKExec leaves what the SXF writer reads in the session's
// TSxfExportSettings.
#pragma once

#include <array>
#include <string>

#include "exporters/export_dialogs.h"

namespace kv {

// The captions of Edit1 .. Edit14 (the month's reads "moon").
extern const std::array<const char*, 14> kSxfEditCaptions;
inline constexpr char kSxfAbnormalValue[] = " is abnormal value !";

class TSxfExportForm : public TExportFormBase {
 public:
  // Reads and writes "SXF.par" in program.work.Folder, copies it from
  // program.work.InitFolder, reports through program.run.
  TSxfExportForm(TProgramContext& program, TExportSession& session);

  // Loads "SXF.par" into the controls, then proposes the output name and
  // sets up the page controls. A file that cannot be opened is reported
  // ("<path> : Can not open file !") and the controls keep what the file
  // would have set; false then.
  bool InitSet(const TExportContext& context);
  // The silent date check, the page range, the record of the session,
  // OutputScale, and "SXF.par" rewritten.
  void OKExec();
  // OK's date checks (year >= 0, month 1..12, day 1..31, in that order):
  // the first bad field is reported, its edit reset to "0" or "1", and
  // false keeps the dialog open. True after OKExec.
  bool ButtonOKClick();

  void OutFolderRadioGroupClick(int item) override;
  void RadioGroupPageClick(int item) override;
  // A non-empty name gets ".sfc" (item 1) or ".p21" (item 0).
  void RadioGroupFileTypeClick(int item);
  void RadioGroupVerClick(int item) { VersionItem = item; }
  // A number from 0.00001 to 100000 sets the scale; other texts are kept
  // in the edit and ignored.
  void ScaleTxtChange(const std::string& text);
  void ScaleUpDownClick(int position);
  // "Reference": the save dialog's default extension and filter, and the
  // chosen name with the file kind's extension.
  const char* SaveDefaultExtension() const { return FileTypeItem == 1 ? "sfc" : "p21"; }
  int SaveFilterIndex() const { return FileTypeItem == 1 ? 2 : 1; }
  void FileNameChosen(const std::string& path);

  std::string& LastFolder() override { return lastFolder_; }
  std::string ParPath() const;

  // Control values.
  int VersionItem = 2;   // "2.0", "3.0", "3.1"
  int FileTypeItem = 1;  // "P21", "SFC"
  double SxfScale = 1.0;
  int ScaleUpDown = 100;
  std::string ScaleText = "1.0000";
  std::array<std::string, 14> Edits;  // Edit1 .. Edit14

 private:
  // The index of the first invalid date edit (7 year, 8 month, 9 day) or -1.
  int FirstBadDate() const;
  const char* Extension() const { return FileTypeItem == 1 ? ".sfc" : ".p21"; }

  TProgramContext& program_;
  std::string lastFolder_;
};

}  // namespace kv
