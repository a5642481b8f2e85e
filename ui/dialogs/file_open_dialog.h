// The program's own file-open dialog (TFormFileOpen, "OpenFile") and the
// archive member choice (TUnpackForm, "Open Archive File"). The open dialog
// browses folders and files, filters by the kinds of drawing the program
// reads, sets "Edit (Open as Comment)" and "Multi Page", and in "PreView
// Mode" opens every clicked file at once while it stays open. A ".lzh" or
// ".zip" file is opened through one of its members, extracted into the work
// folder's "Temp"; the extracted file is deleted after the open.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/archive_file.h"
#include "ui/program_state.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QTreeView;

namespace kv {

class TKorvaneMForm;

// The pairs of a filter text "HPGL(*.hgl;*.plt)|*.hgl;*.plt|...": a title
// and its masks (the patterns split at ";").
std::vector<std::pair<std::string, std::vector<std::string>>> SplitOpenFilter(const std::string& filter);

// Lists program.open.ArchivePath with program.ArchiveMemberMask; with
// exactly one member it is extracted into the work folder's "Temp" and
// program.ExtractedMemberPath names it. Returns the number of members, -1
// on failure ("ArchiveDLL is not ready！", "Archive File is Abnormal！", a
// member that could not be written); no member reports "*" + " File Not
// Exits！". `members` receives the list when given.
int GetArchive1File(TProgramState& program, std::vector<TArchiveMember>* members = nullptr);

// For an existing ".lzh" or ".zip" path: lets the user choose a member
// (several members show TUnpackForm), extracts it and replaces path by the
// extracted file; archive is set then. Returns false when the open is
// cancelled (no member, a failure, Cancel in the member choice). Other
// paths pass unchanged. Unattended runs never show the member choice: an
// archive of several members is refused there.
bool Check_Open_ARC(TProgramState& program, QWidget* parent, std::string& path, bool& archive);

class TUnpackForm : public QDialog {
  Q_OBJECT
 public:
  // `open` opens a member at once in preview mode (the path of the
  // extracted file); the member file is deleted afterwards.
  TUnpackForm(TProgramState& program, bool previewMode, std::function<void(const std::string&)> open,
              QWidget* parent = nullptr);

  void FormActivate();
  void ButtonBRKClick();
  void ListBox1Click();
  void ButtonEndClick() { done(Accepted); }
  void ButtonCancelClick() { done(Rejected); }

  QListWidget* ListBox1 = nullptr;
  QPushButton* ButtonBRK = nullptr;
  QPushButton* ButtonEnd = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  bool ExtractSelected();
  TProgramState& program_;
  bool preview_;
  std::function<void(const std::string&)> open_;
  std::vector<TArchiveMember> members_;
  bool listed_ = false;
};

class TFormFileOpen : public QDialog {
  Q_OBJECT
 public:
  // `open` opens a drawing (the main window's DoOpen), used in preview
  // mode; a hook for the member choice of archives lets tests answer it.
  TFormFileOpen(TProgramState& program, std::function<void(const std::string&)> open,
                QWidget* parent = nullptr);

  void FormShow();
  void FilterComboBox1Change();
  void ComboBox1Change();
  void CheckBoxPleViewClick();
  void BitBtn1Click();
  void ShowFolder(const std::string& folder);
  std::string ShownFolder() const { return folder_; }
  void FileView1Click(const std::string& path);
  void FileView1DblClick(const std::string& path);
  // Enter in the file name edit.
  void SelectFilenameKeyPress();
  void SetTabFileName(int& result);
  void ButtonOKClick();
  void ButtonCancelClick();

  // The masks of the file list (the selected filter's patterns).
  const std::vector<std::string>& FileMasks() const { return masks_; }
  // The file list's view style: 0 large icons, 1 small icons, 2 list, 3 report.
  int ViewStyle() const { return viewStyle_; }

  QComboBox* ComboBox1 = nullptr;        // view style
  QComboBox* FilterComboBox1 = nullptr;  // kind of file
  QCheckBox* CheckBoxOpenEdit = nullptr;
  QCheckBox* CheckBoxMultiPage = nullptr;
  QCheckBox* CheckBoxPleView = nullptr;
  QLineEdit* SelectFilename = nullptr;
  QLineEdit* ComboView1 = nullptr;  // the address

  // Shows the member choice of an archive; tests replace it.
  std::function<int(TUnpackForm&)> execUnpack = [](TUnpackForm& f) { return f.exec(); };

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  std::string TypedPath() const;
  void SaveOptions();
  TProgramState& program_;
  std::function<void(const std::string&)> open_;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters_;
  std::vector<std::string> masks_;
  std::string folder_;
  int viewStyle_ = 2;
  bool savedAsComments_ = false, savedAsCommentsSetting_ = false;
  bool savedMultiPage_ = false, savedMultiPageSetting_ = false;
  QFileSystemModel* folderModel_ = nullptr;
  QFileSystemModel* fileModel_ = nullptr;
  QTreeView* FolderView1 = nullptr;
  QListView* FileView1 = nullptr;
  QTreeView* FileReport = nullptr;
};

// The main window's "Open(&O)..." command through TFormFileOpen.
void RunFileOpenCommand(TKorvaneMForm& main);

}  // namespace kv
