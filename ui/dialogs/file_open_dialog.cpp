/*
 * Browses for a drawing and opens it, unpacking it from an archive where needed. A chosen path
 * goes from TFormFileOpen straight to the open callback in preview mode, otherwise back to
 * RunFileOpenCommand, which opens it after the dialog has closed. An archive first passes
 * GetArchive1File, which extracts a single member itself and leaves several to TUnpackForm. The
 * steps share TProgramState: ArchivePath and ArchiveMemberMask must be set before listing,
 * ExtractedMemberPath then names the extracted copy, ArchiveMemberChosen selects the route of the
 * open, and OpenedInsideDialog tells OK and Cancel that a preview has already stored the options.
 */
#include "ui/dialogs/file_open_dialog.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <cctype>

#include "platform/file_util.h"
#include "program/error_report.h"
#include "program/file_names.h"
#include "program/work_folder.h"
#include "ui/comments/comment_commands.h"
#include "ui/comments/drawing_tools.h"
#include "ui/dialogs/settings_fields.h"
#include "ui/help_routing.h"
#include "ui/path_checks.h"
#include "ui/windows/main_window.h"
#include "ui/windows/window_commands.h"

namespace kv {

namespace {

// The process's own folder: another instance's member of the same name is
// never met.
std::string TempFolder(const TProgramState& p) { return TemporaryFolder(p.work.Folder); }

// Extracts a member into "Temp" and names it in ExtractedMemberPath; false
// (reported) when it could not be written.
bool ExtractMember(TProgramState& p, const TArchiveMember& m) {
  // ExtractedMemberPath changes on success alone, so a caller that cleared it beforehand can take
  // an empty path as "nothing extracted".
  const std::string temp = TempFolder(p);
  std::string extracted;
  int err = 0;
  uint64_t limit = 0;
  const int rc =
      ExtractArchiveMember(p.open.ArchivePath, m, temp, extracted, err, kArchiveFreeSpaceReserve, &limit);
  if (rc == arOk) {
    p.ExtractedMemberPath = extracted;
    return true;
  }
  // limit counts bytes and the shift by 20 turns it into whole megabytes: 209715200 >> 20 is shown
  // as 200.
  if (rc == arTooLarge)
    ReportError(p.run, p.open.ArchivePath + " : " + m.name + " is not extracted: it unpacks to more than " +
                           std::to_string(limit >> 20) + " MB, the limit for an archive of this size.");
  else if (rc == arWriteFailed)
    ReportError(p.run, temp + "/" + m.baseName + ": Can not create file ! (" + ErrorText(err) + ")");
  else
    ReportError(p.run, ArchiveAbnormalMessage(p.open.ArchivePath));
  return false;
}

// Opens an extracted member as the drawing of its archive (the captions and
// the recent list show the archive), then deletes the member file.
void OpenMember(TProgramState& p, const std::function<void(const std::string&)>& open,
                const std::string& file) {
  // The archive marks must stand before open runs and are taken back after it, so that a later
  // open of a plain file is not shown as an archive member. ArchiveFileName keeps its value.
  p.OpenedFromArchive = true;
  p.ArchiveFileName = p.open.ArchivePath;
  // The member's copy goes after the open: reports name the member.
  p.run.ShownPath = file;
  // Reports show the archive and the member's bare name, for example "/d/a.zip:plan.plt", in place
  // of the path in the temporary folder.
  p.run.ShownAs = p.open.ArchivePath + ":" + FileNameOfPath(file);
  open(file);
  p.run.ShownPath.clear();
  p.run.ShownAs.clear();
  p.OpenedFromArchive = false;
  // The copy goes as soon as open returns, so open must have finished reading the file by then.
  QFile::remove(Q(file));
}

}  // namespace

// Reads the text as alternating titles and pattern lists. "HPGL|*.hgl;*.plt|All|*.*" gives HPGL
// with the masks *.hgl and *.plt, then All with the mask *.
std::vector<std::pair<std::string, std::vector<std::string>>> SplitOpenFilter(const std::string& filter) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  size_t pos = 0;
  // Returns the text up to the next bar and moves pos behind it. For "A|*.a" the first call
  // returns "A" and sets pos to 2, the second returns "*.a" and sets pos to 5, the end. A call at
  // the end returns an empty string, so a last title without patterns still forms a pair.
  auto next = [&]() {
    const size_t bar = filter.find('|', pos);
    std::string part = filter.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
    pos = bar == std::string::npos ? filter.size() : bar + 1;
    return part;
  };
  while (pos < filter.size()) {
    std::string title = next();
    const std::string patterns = next();
    // The patterns are already read here, so skipping an untitled pair keeps the following titles
    // and patterns in step.
    if (title.empty()) continue;
    std::vector<std::string> masks;
    size_t p = 0;
    // The test is <= so that an empty rest still gets one pass, which adds no mask and leaves
    // through the break. "*.a;" therefore yields just *.a.
    while (p <= patterns.size()) {
      const size_t semi = patterns.find(';', p);
      std::string m = patterns.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
      // As a Qt wildcard "*.*" demands a dot in the name and would hide files without an
      // extension; "*" matches those too.
      if (!m.empty()) masks.push_back(m == "*.*" ? "*" : m);
      if (semi == std::string::npos) break;
      p = semi + 1;
    }
    out.emplace_back(std::move(title), std::move(masks));
  }
  return out;
}

// With two or more members nothing is extracted and ExtractedMemberPath stays empty; the caller
// then has to show TUnpackForm. Failures and an empty list are reported here, so callers just stop
// on a result of 0 or less.
int GetArchive1File(TProgramState& p, std::vector<TArchiveMember>* listed) {
  // A member of an earlier archive is never taken for this one's.
  p.ExtractedMemberPath.clear();
  std::vector<TArchiveMember> members;
  const int rc = ListArchive(p.open.ArchivePath, p.ArchiveMemberMask, members);
  if (rc == arNotServed) {
    ReportError(p.run, "ArchiveDLL is not ready！");
    return -1;
  }
  if (rc != arOk) {
    ReportError(p.run, ArchiveAbnormalMessage(p.open.ArchivePath));
    return -1;
  }
  // A single member that can't be extracted counts as a failure, not as a count of 1;
  // ExtractMember has already reported it.
  if (members.size() == 1 && !ExtractMember(p, members[0])) return -1;
  if (members.empty()) ReportError(p.run, p.ArchiveMemberMask + " File Not Exits！");
  // The count is taken before the list is moved out, since a moved-from vector no longer has a
  // dependable size.
  const int count = int(members.size());
  if (listed) *listed = std::move(members);
  return count;
}

// On success with archive set, path names the temporary copy. Nothing in this function deletes
// that copy, and OpenedFromArchive is left as it was.
bool Check_Open_ARC(TProgramState& p, QWidget* parent, std::string& path, bool& archive) {
  archive = false;
  if (!IsRegularFilePath(path) || !IsArchiveFileName(path)) return true;
  archive = true;
  // Sets the mask to "*", so that a mask left from earlier use does not narrow the listing.
  p.ArchiveMemberMask.assign(1, '*');
  p.open.ArchivePath = path;
  const int n = GetArchive1File(p);
  // Covers both -1 (failure) and 0 (no member).
  if (n <= 0) {
    archive = false;
    return false;
  }
  if (n > 1) {
    // A blank RunMode is the interactive one; any other value means nobody may be asked, so
    // several members end in a report.
    if (p.run.RunMode != ' ') {
      ReportError(p.run, path + " : the archive holds several files; one can be chosen only interactively.");
      archive = false;
      return false;
    }
    TUnpackForm unpack(p, false, nullptr, parent);
    // GetArchive1File cleared the path, so if it is still empty the form closed without an
    // extraction, whatever its result says.
    if (unpack.exec() != QDialog::Accepted || p.ExtractedMemberPath.empty()) {
      archive = false;
      return false;
    }
  }
  path = p.ExtractedMemberPath;
  return true;
}

// ---- TUnpackForm -------------------------------------------------------------------

TUnpackForm::TUnpackForm(TProgramState& program, bool previewMode,
                         std::function<void(const std::string&)> open, QWidget* parent)
    : QDialog(parent), program_(program), preview_(previewMode), open_(std::move(open)) {
  // open may be empty when previewMode is off, because the form then just extracts and its caller
  // opens the member.
  setObjectName("TUnpackForm");
  setWindowTitle("Open Archive File");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("File List:", this));
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setFont(QFont("Courier New"));
  layout->addWidget(ListBox1);
  auto* buttons = new QHBoxLayout;
  ButtonBRK = new QPushButton("Extract", this);
  ButtonBRK->setDefault(true);
  ButtonEnd = new QPushButton("End", this);
  auto* cancel = new QPushButton("Cancel", this);
  buttons->addWidget(ButtonBRK);
  buttons->addWidget(ButtonEnd);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ButtonBRK, &QPushButton::clicked, this, [this] { ButtonBRKClick(); });
  connect(ButtonEnd, &QPushButton::clicked, this, [this] { ButtonEndClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ButtonBRKClick(); });
  connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
}

void TUnpackForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormActivate();
}

// Lists the archive once per form, however often it is shown. ButtonBRKClick calls it too, so that
// handler also works on a form that was not shown.
void TUnpackForm::FormActivate() {
  if (listed_) return;
  listed_ = true;
  ListBox1->clear();
  members_.clear();
  if (ListArchive(program_.open.ArchivePath, program_.ArchiveMemberMask, members_) == arOk) {
    // Row i of the list is members_[i], and ExtractSelected relies on this: sorting or filtering
    // the list box alone would extract the wrong member.
    for (const TArchiveMember& m : members_) ListBox1->addItem(Q(m.name));
  }
  // Preview mode opens members by a click and is left with "End"; the plain choice is made with
  // "Extract". One of the two buttons is therefore always off.
  ButtonBRK->setEnabled(!preview_);
  ButtonEnd->setEnabled(preview_);
}

bool TUnpackForm::ExtractSelected() {
  const int row = ListBox1->currentRow();
  // The current row is -1 while nothing is selected.
  if (row < 0 || row >= int(members_.size())) return false;
  return ExtractMember(program_, members_[size_t(row)]);
}

void TUnpackForm::ButtonBRKClick() {
  FormActivate();
  if (ListBox1->currentRow() < 0) {
    done(Rejected);
    return;
  }
  // A failed extraction closes the form as Rejected, so Accepted from this handler means that
  // ExtractedMemberPath is filled.
  done(ExtractSelected() ? Accepted : Rejected);
}

void TUnpackForm::ListBox1Click() {
  // Outside preview a single click merely selects the row. The isEnabled test stops a second call
  // while an open is still running.
  if (!preview_ || !isEnabled() || !open_) return;
  // The form stays disabled during the open, because the event processing below could otherwise
  // deliver another click and start a second extraction in the middle of the first open.
  setEnabled(false);
  if (ExtractSelected()) {
    QCoreApplication::processEvents();
    OpenMember(program_, open_, program_.ExtractedMemberPath);
  }
  setEnabled(true);
}

// ---- TFormFileOpen -------------------------------------------------------------------

TFormFileOpen::TFormFileOpen(TProgramState& program, std::function<void(const std::string&)> open,
                             QWidget* parent)
    : QDialog(parent), program_(program), open_(std::move(open)) {
  setObjectName("TFormFileOpen");
  setWindowTitle("OpenFile");
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Address:", this));
  ComboView1 = new QLineEdit(this);
  top->addWidget(ComboView1, 1);
  auto* up = new QPushButton("Up", this);
  up->setToolTip("Moves to the upper holder");
  top->addWidget(up);
  ComboBox1 = new QComboBox(this);
  ComboBox1->addItems({"Report", "List", "Small Icon", "Large Icon"});
  // Set before the signal is connected, so ComboBox1Change does not run here; FormShow calls it
  // later.
  ComboBox1->setCurrentIndex(1);
  top->addWidget(ComboBox1);
  layout->addLayout(top);

  folderModel_ = new QFileSystemModel(this);
  folderModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  folderModel_->setRootPath("/");
  fileModel_ = new QFileSystemModel(this);
  // AllDirs exempts folders from the name filters, so they stay visible and can be entered
  // whatever kind of file is chosen.
  fileModel_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
  // Files that do not match the masks are hidden instead of being shown greyed out.
  fileModel_->setNameFilterDisables(false);
  auto* split = new QSplitter(this);
  auto* folderPane = new QWidget(split);
  auto* folderLayout = new QVBoxLayout(folderPane);
  folderLayout->setContentsMargins(0, 0, 0, 0);
  folderLayout->addWidget(new QLabel(" Folder", folderPane));
  FolderView1 = new QTreeView(folderPane);
  FolderView1->setModel(folderModel_);
  for (int c = 1; c < 4; ++c) FolderView1->hideColumn(c);
  FolderView1->header()->hide();
  folderLayout->addWidget(FolderView1);
  FileView1 = new QListView(split);
  FileView1->setModel(fileModel_);
  FileView1->setSelectionMode(QAbstractItemView::SingleSelection);
  // Both file views share fileModel_, so one change of filter applies to both. ComboBox1Change
  // decides which of them is visible.
  FileReport = new QTreeView(split);
  FileReport->setModel(fileModel_);
  FileReport->setRootIsDecorated(false);
  FileReport->hide();
  layout->addWidget(split, 1);

  auto* options = new QHBoxLayout;
  CheckBoxOpenEdit = new QCheckBox("Edit (Open as Comment)", this);
  CheckBoxMultiPage = new QCheckBox("Multi Page", this);
  CheckBoxPleView = new QCheckBox("PreView Mode", this);
  options->addWidget(CheckBoxOpenEdit);
  options->addWidget(CheckBoxMultiPage);
  options->addWidget(CheckBoxPleView);
  layout->addLayout(options);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Kind of File:", this), 0, 0);
  FilterComboBox1 = new QComboBox(this);
  grid->addWidget(FilterComboBox1, 0, 1);
  grid->addWidget(new QLabel("Select File:", this), 1, 0);
  SelectFilename = new QLineEdit(this);
  grid->addWidget(SelectFilename, 1, 1);
  auto* ok = new QPushButton("Open", this);
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  auto* help = new QPushButton("Help", this);
  grid->addWidget(ok, 0, 2);
  grid->addWidget(cancel, 1, 2);
  grid->addWidget(help, 2, 2);
  layout->addLayout(grid);
  resize(720, 480);

  connect(up, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
  // activated is sent for a user's choice, not when code sets the index. FormShow can thus refill
  // the box without side effects, but must call FilterComboBox1Change itself.
  connect(FilterComboBox1, &QComboBox::activated, this, [this] { FilterComboBox1Change(); });
  connect(CheckBoxPleView, &QCheckBox::clicked, this, [this] { CheckBoxPleViewClick(); });
  connect(ComboView1, &QLineEdit::returnPressed, this,
          [this] { ShowFolder(ComboView1->text().toStdString()); });
  connect(FolderView1, &QTreeView::clicked, this,
          [this](const QModelIndex& i) { ShowFolder(folderModel_->filePath(i).toStdString()); });
  for (QAbstractItemView* v :
       {static_cast<QAbstractItemView*>(FileView1), static_cast<QAbstractItemView*>(FileReport)}) {
    connect(v, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& i) { FileView1Click(fileModel_->filePath(i).toStdString()); });
    connect(v, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { FileView1DblClick(fileModel_->filePath(i).toStdString()); });
  }
  // Enter in the name edit opens the typed file; the "Open" button is not
  // the default while the edit has the focus.
  connect(SelectFilename, &QLineEdit::returnPressed, this, [this] { SelectFilenameKeyPress(); });
  connect(ok, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(511); });
  // Overrides the setDefault(true) above. With "Open" as default button, Enter in the name edit
  // would run SelectFilenameKeyPress and then click "Open" as well.
  ok->setAutoDefault(false);
  ok->setDefault(false);
}

void TFormFileOpen::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TFormFileOpen::FormShow() {
  TProgramState& p = program_;
  TSettings& s = p.settings;
  CheckBoxOpenEdit->setChecked(s.OpenAsCommentsSetting);
  CheckBoxMultiPage->setChecked(s.MultiPageSetting);
  // Cancel writes these four values back, so they must be taken before SaveOptions can change the
  // settings.
  savedAsComments_ = s.OpenAsCommentsMode;
  savedAsCommentsSetting_ = s.OpenAsCommentsSetting;
  savedMultiPage_ = s.MultiPageMode;
  savedMultiPageSetting_ = s.MultiPageSetting;
  // Cleared for this showing; SetTabFileName sets it once a preview open has begun.
  p.OpenedInsideDialog = false;
  p.open.ArchiveMemberChosen = false;
  filters_ = SplitOpenFilter(s.OpenFilterStar);
  // Keeps filters_ from being empty, so the combo box has at least one entry and the index
  // computed below is not negative.
  if (filters_.empty()) filters_.push_back({"All files(*.*)", {"*"}});
  FilterComboBox1->clear();
  for (const auto& f : filters_) FilterComboBox1->addItem(Q(f.first));
  CheckBoxPleView->setChecked(s.OpenPreviewMode);
  // The start folder is that of the current drawing, else that of the newest recent file, else the
  // home folder. The home folder also serves when the folder found is not there any more.
  std::string start = p.CurrentFileName;
  if (start.empty()) start = s.RecentFiles[0];
  const std::string folder = start.empty() ? std::string() : QFileInfo(Q(start)).absolutePath().toStdString();
  ShowFolder(IsFolderPath(folder) ? folder : QDir::homePath().toStdString());
  // The stored index may come from a longer filter list: 5 with three filters selects entry 2, the
  // last one.
  FilterComboBox1->setCurrentIndex(std::min<int>(s.OpenFilterIndex, FilterComboBox1->count() - 1));
  FilterComboBox1Change();
  ComboBox1Change();
}

void TFormFileOpen::FilterComboBox1Change() {
  const int index = FilterComboBox1->currentIndex();
  if (index < 0 || index >= int(filters_.size())) return;
  // Stored at once in a single byte, so an index above 255 is kept as 255. Cancel does not undo
  // it.
  program_.settings.OpenFilterIndex = uint8_t(std::clamp(index, 0, 255));
  masks_ = filters_[size_t(index)].second;
  QStringList names;
  for (const std::string& m : masks_) names << Q(m);
  fileModel_->setNameFilters(names);
  // The name may belong to a file that the new filter hides, so it is dropped.
  SelectFilename->clear();
}

void TFormFileOpen::ComboBox1Change() {
  const int item = ComboBox1->currentIndex();
  // The box order differs from the style numbers: entry 0 (Report) is style 3, 1 (List) is 2, 2
  // (Small Icon) is 1 and 3 (Large Icon) is 0.
  viewStyle_ = item == 0 ? 3 : item == 2 ? 1 : item == 3 ? 0 : 2;
  FileReport->setVisible(viewStyle_ == 3);
  FileView1->setVisible(viewStyle_ != 3);
  FileView1->setViewMode(viewStyle_ == 2 ? QListView::ListMode : QListView::IconMode);
  const int icon = viewStyle_ == 0 ? 48 : 16;
  FileView1->setIconSize(QSize(icon, icon));
  // List mode by itself is one long column; with wrapping the names continue in further columns to
  // the right.
  if (viewStyle_ == 2) {
    FileView1->setFlow(QListView::TopToBottom);
    FileView1->setWrapping(true);
  }
}

void TFormFileOpen::CheckBoxPleViewClick() {
  // Takes effect with the next click on a file and is not undone by Cancel.
  program_.settings.OpenPreviewMode = CheckBoxPleView->isChecked();
}

// The one place that changes folder_; it keeps the address, both file views and the tree on the
// same folder. A path that is no folder is ignored, so a mistyped address leaves the view as it
// was.
void TFormFileOpen::ShowFolder(const std::string& folder) {
  if (!IsFolderPath(folder)) return;
  // The absolute form has no trailing slash except for the root itself, which BitBtn1Click relies
  // on when it compares with "/".
  folder_ = QDir(Q(folder)).absolutePath().toStdString();
  ComboView1->setText(Q(folder_));
  const QModelIndex root = fileModel_->setRootPath(Q(folder_));
  FileView1->setRootIndex(root);
  FileReport->setRootIndex(root);
  // The tree opens down to the shown folder.
  const QModelIndex node = folderModel_->index(Q(folder_));
  // Starts at the parent, so the folders above the shown one are expanded but not the folder
  // itself.
  for (QModelIndex i = node.parent(); i.isValid(); i = i.parent()) FolderView1->expand(i);
  // Setting the current index sends no clicked signal, so ShowFolder is not entered again.
  FolderView1->setCurrentIndex(node);
  FolderView1->scrollTo(node);
}

void TFormFileOpen::BitBtn1Click() {
  if (folder_ == "/" || folder_.empty()) return;
  ShowFolder(QFileInfo(Q(folder_)).absolutePath().toStdString());
}

// A bare name is taken from the shown folder: "a.plt" in "/home/u" becomes "/home/u/a.plt". A name
// containing a slash is returned as typed, and an empty one stays empty.
std::string TFormFileOpen::TypedPath() const {
  std::string name = SelectFilename->text().toStdString();
  if (!name.empty() && name.find('/') == std::string::npos) name = folder_ + "/" + name;
  return name;
}

void TFormFileOpen::FileView1Click(const std::string& path) {
  if (IsFolderPath(path)) {
    ShowFolder(path);
    return;
  }
  if (!IsRegularFilePath(path)) return;
  SelectFilename->setText(Q(path));
  // 2 is neither Accepted (1) nor Rejected (0) and leaves the dialog open. SetTabFileName returns
  // Accepted just when the member choice of an archive ended that way, so after previewing a plain
  // file the user can go on clicking.
  int result = 2;
  SetTabFileName(result);
  if (result == QDialog::Accepted) done(Accepted);
}

void TFormFileOpen::FileView1DblClick(const std::string& path) {
  // In preview mode the first click has already opened the file. Archives do not react to a double
  // click; outside preview they go through "Open" or Enter.
  if (program_.settings.OpenPreviewMode || !IsRegularFilePath(path) || IsArchiveFileName(path)) return;
  SelectFilename->setText(Q(path));
  ButtonOKClick();
}

void TFormFileOpen::SelectFilenameKeyPress() {
  const std::string name = TypedPath();
  if (IsRegularFilePath(name) && name.find('*') == std::string::npos) {
    SelectFilename->setText(Q(name));
    // Starts at 1 because SetTabFileName leaves the value alone outside preview mode, and
    // ButtonOKClick then completes the choice. After a preview open it comes back as 2 and the
    // dialog stays.
    int result = 1;
    SetTabFileName(result);
    if (result == 1) ButtonOKClick();
    return;
  }
  ReportError(program_.run, " File Not Exits！\r\nFile=" + name);
  SelectFilename->clear();
}

// Writes both the mode and the setting of each option. SetTabFileName calls it before opening, so
// the drawing is opened with the boxes as they are now.
void TFormFileOpen::SaveOptions() {
  TSettings& s = program_.settings;
  s.OpenAsCommentsMode = s.OpenAsCommentsSetting = CheckBoxOpenEdit->isChecked();
  s.MultiPageMode = s.MultiPageSetting = CheckBoxMultiPage->isChecked();
}

// Opens the typed file at once in preview mode. Without preview mode or an open callback it
// returns with result untouched, which its callers use to tell the two cases apart.
void TFormFileOpen::SetTabFileName(int& result) {
  TProgramState& p = program_;
  if (!p.settings.OpenPreviewMode || !open_) return;
  result = 2;
  const std::string name = TypedPath();
  p.open.ArchiveMemberChosen = false;
  bool member = false;
  if (IsArchiveFileName(name)) {
    p.open.ArchiveMemberChosen = true;
    p.open.ArchivePath = name;
    const int n = GetArchive1File(p);
    // result is already 2, so a failed or empty archive leaves the dialog open for another choice.
    if (n <= 0) return;
    if (n >= 2) {
      SaveOptions();
      // From here on Cancel no longer restores the options and OK no longer saves them, since a
      // drawing has been opened with them.
      p.OpenedInsideDialog = true;
      TUnpackForm unpack(p, true, open_, this);
      // In its preview mode the form opens and deletes the clicked members itself, so nothing is
      // left to open here.
      result = execUnpack(unpack);
      QCoreApplication::processEvents();
      return;
    }
    member = true;
  }
  QCoreApplication::processEvents();
  SaveOptions();
  p.OpenedInsideDialog = true;
  if (member)
    OpenMember(p, open_, p.ExtractedMemberPath);
  else
    open_(name);
  QCoreApplication::processEvents();
}

// Opens nothing itself: outside preview it settles the path, and for an archive the extracted
// member, which RunFileOpenCommand opens after the dialog has closed. In preview mode it just
// closes the dialog.
void TFormFileOpen::ButtonOKClick() {
  TProgramState& p = program_;
  if (!p.settings.OpenPreviewMode) {
    const std::string name = TypedPath();
    SelectFilename->setText(Q(name));
    if (IsRegularFilePath(name)) {
      p.open.ArchiveMemberChosen = false;
      if (IsArchiveFileName(name)) {
        p.open.ArchiveMemberChosen = true;
        p.open.ArchivePath = name;
        const int n = GetArchive1File(p);
        // Returning without done() keeps the dialog open after a failed or empty archive.
        if (n <= 0) return;
        if (n > 1) {
          TUnpackForm unpack(p, false, nullptr, this);
          if (execUnpack(unpack) != QDialog::Accepted || p.ExtractedMemberPath.empty()) {
            // Leaving the member choice returns to the file list, and the archive no longer counts
            // as chosen.
            p.open.ArchiveMemberChosen = false;
            return;
          }
        }
      }
    }
  }
  if (!p.OpenedInsideDialog) SaveOptions();
  done(Accepted);
}

void TFormFileOpen::ButtonCancelClick() {
  // The options are put back only while no preview open has used them. The filter and preview mode
  // choices are kept in either case.
  if (!program_.OpenedInsideDialog) {
    TSettings& s = program_.settings;
    s.OpenAsCommentsMode = savedAsComments_;
    s.OpenAsCommentsSetting = savedAsCommentsSetting_;
    s.MultiPageMode = savedMultiPage_;
    s.MultiPageSetting = savedMultiPageSetting_;
  }
  done(Rejected);
}

// ---- the "Open" command ---------------------------------------------------------------

void RunFileOpenCommand(TKorvaneMForm& main) {
  TProgramState& p = main.program();
  if (main.Busy()) return;
  main.Tools().SetTool(tmNone);
  // Asked before the dialog appears, because a preview click replaces the drawing while the dialog
  // is still open.
  if (QuerySaveComment(p, &main) == TSaveAnswer::Cancel) return;
  TFormFileOpen dialog(
      p, [&main](const std::string& file) { main.DoOpen(file); }, &main);
  // In preview mode the files were opened during exec, so opening the name again here would load
  // the last one twice.
  if (dialog.exec() != QDialog::Accepted || p.settings.OpenPreviewMode) return;
  // The name edit still holds the archive's path in this case; the drawing to load is the
  // extracted copy.
  if (p.open.ArchiveMemberChosen) {
    OpenMember(
        p, [&main](const std::string& file) { main.DoOpen(file); }, p.ExtractedMemberPath);
  } else {
    p.OpenedFromArchive = false;
    main.DoOpen(dialog.SelectFilename->text().toStdString());
    // The thumbnails follow the folder of the opened drawing.
    TWindowCommands* commands = WindowCommandsOf(main);
    // commands may be null, and a ThumbnailMode other than 1 or 2 leaves the thumbnails alone.
    if (commands && p.settings.ThumbnailMode == 1) commands->ThumbnailON1Click();
    if (commands && p.settings.ThumbnailMode == 2) commands->ThumbnailON2Click();
  }
}

}  // namespace kv
