/*
 * Saves the comments of the open drawing and moves copied comments through the system clipboard.
 * The save command, the save-as command and the question before a drawing goes all ask
 * ConfirmCommentFileUnchanged about the target and then write through WriteCommentFile. Clearing
 * the modified flag is a separate step: QuerySaveComment and ComSaveItemClick do it after success,
 * while ComSaveNameItemClick leaves it to its caller. Questions run through the callbacks in the
 * program state, and where no callback can answer, the result is No or Cancel.
 */
#include "ui/comments/comment_commands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <algorithm>
#include <span>

#include "comments/comment_clipboard.h"
#include "comments/comment_file.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "program/error_report.h"
#include "program/file_names.h"
#include "ui/dialogs/export_settings_dialogs.h"
#include "ui/message_parent.h"
#include "ui/window_files.h"

namespace kv {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The name the comments of the open drawing are saved under: the open's,
// else (nothing opened yet) the current file's with ".cmt".
std::string CommentFileOf(const TProgramState& p) {
  if (!p.open.CommentFileName.empty()) return p.open.CommentFileName;
  // "plan.plt" gives "plan.cmt". With neither name known the result is empty, and callers must
  // test for that before they write.
  return p.CurrentFileName.empty() ? std::string() : ReplaceFileExtension(p.CurrentFileName, ".cmt");
}

// Call it right after the failed write, because the reason comes from the last write error. An
// error number of 0 leaves out the bracketed reason.
std::string WriteErrorText(const std::string& path) {
  const int err = LastCommentWriteError();
  return "Comment File write error !\r\n" + path + (err ? " (" + ErrorText(err) + ")" : std::string()) +
         "\r\n\r\nSet new comment file name !";
}

// Only the part after the last dot counts, in either case: "A.CMT" and "a.b.cmt" both pass.
bool IsCommentFile(const std::string& path) {
  std::string e = QFileInfo(Q(path)).suffix().toLower().toStdString();
  return e == "cmt";
}

}  // namespace

TCommentQuestions DesktopCommentQuestions() {
  TCommentQuestions q;
  q.NoOkCancel = [](QWidget* parent, const QString& text) {
    switch (ShowMessageBox(parent, QMessageBox::Warning, text,
                           QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel)) {
      case QMessageBox::Ok: return TSaveAnswer::Yes;
      case QMessageBox::No: return TSaveAnswer::No;
      // Closing the box also ends here, so it counts as Cancel and the comments stay unsaved but
      // kept.
      default: return TSaveAnswer::Cancel;
    }
  };
  q.YesNo = [](QWidget* parent, const QString& text) {
    return ShowMessageBox(parent, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  // Differs from YesNo in its preset button: pressing Return without reading leaves the file
  // alone.
  q.YesNoDefaultNo = [](QWidget* parent, const QString& text) {
    return ShowMessageBox(parent, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No,
                          QStringLiteral("Korvane"), QMessageBox::No) == QMessageBox::Yes;
  };
  q.SaveFileName = DesktopSaveFileName;
  return q;
}

int WriteCommentFile(TProgramState& p, const std::string& path, std::vector<std::string>* alsoWritten) {
  TCommentStore* store = CommentStoreOf(p);
  if (!store) return kComFileRefused;
  // The comment file is the name saved to; nothing else the window has
  // open is written over.
  TWindowFiles files(p, path);
  files.files().SetOutput(path);
  // Rotations are numbered 1 to 4, with 1 for an unturned drawing. The clamp keeps the conversion
  // to a byte within that range: 0 becomes 1 and 7 becomes 4.
  const int r = WriteCommentFile(*store, path, uint8_t(std::clamp(p.AppliedRotation, 1, 4)));
  // Filled in after a failed write too, so the caller must look at the result as well as the list.
  if (alsoWritten) *alsoWritten = files.files().WrittenBeside();
  return r;
}

namespace {

// A question whose default button is No.
bool AskDefaultNo(const TProgramState& p, QWidget* parent, const QString& text) {
  // Falls back to the plain question when the one with No as default is not set. With neither set
  // the answer is No.
  const TCommentQuestions& q = p.CommentQuestions;
  const auto& ask = q.YesNoDefaultNo ? q.YesNoDefaultNo : q.YesNo;
  return ask && ask(parent, text);
}

}  // namespace

bool ConfirmCommentFileUnchanged(TProgramState& p, QWidget* parent, const std::string& path) {
  const TCommentStore* store = CommentStoreOf(p);
  // Without a store there is nothing to compare, so this lets the caller go on; WriteCommentFile
  // then refuses.
  if (!store || !store->ChangedSinceStamped(path)) return true;
  return AskDefaultNo(p, parent, Q(path) + QString::fromUtf8(kCommentFileChangedQuestion));
}

TSaveAnswer QuerySaveComment(TProgramState& p, QWidget* parent) {
  TCommentStore* store = CommentStoreOf(p);
  // Unattended runs never ask.
  if (!store || !store->CommentsModified() || p.run.RunMode != ' ') return TSaveAnswer::No;
  const TCommentQuestions& q = p.CommentQuestions;
  // A missing callback means Cancel, not No, so changed comments are not dropped unasked.
  const TSaveAnswer answer =
      q.NoOkCancel ? q.NoOkCancel(parent, QString::fromUtf8(kSaveChangedQuestion)) : TSaveAnswer::Cancel;
  if (answer != TSaveAnswer::Yes) return answer;
  if (!IsCommentFile(p.CurrentFileName) && p.drawing) {
    // The drawing's extent, 0.5 mm inside on every side.
    const TExtents& e = p.drawing->dl.DrawingExtents;
    TCommentExtent& x = store->CommentExtent();
    // Extents count 40 units to the millimetre and the comment extent counts micrometres, hence
    // the factor 25. With xmin 0 and xmax 4000 the width is (4000 - 0 - 40) * 25 = 99000, and
    // originX is -500, which is the 20 units of inset. The values are widened to 64 bits before
    // the arithmetic so that large extents cannot overflow.
    x.width = (int64_t(e.xmax) - e.xmin - 40) * 25;
    x.height = (int64_t(e.ymax) - e.ymin - 40) * 25;
    x.originX = -(int64_t(e.xmin) * 25) - 500;
    x.originY = -(int64_t(e.ymin) * 25) - 500;
  }
  const std::string path = CommentFileOf(p);
  // A file another program or instance changed since it was read is
  // replaced only when the user says so; else another name is asked for.
  const bool replace = !path.empty() && ConfirmCommentFileUnchanged(p, parent, path);
  // `replace` is false for an empty path and for a No to the question. Both cases go on to the
  // save-as dialog without an error message, because no write was tried.
  if (replace && WriteCommentFile(p, path) == 0) {
    store->SetCommentModified(false);
    return TSaveAnswer::Yes;
  }
  if (replace) ReportError(p.run, WriteErrorText(path));
  if (!ComSaveNameItemClick(p, parent)) return TSaveAnswer::Cancel;
  store->SetCommentModified(false);
  return TSaveAnswer::Yes;
}

int ComSaveItemClick(TProgramState& p, QWidget* parent) {
  TCommentStore* store = CommentStoreOf(p);
  if (!store) return kComFileRefused;
  const std::string path = CommentFileOf(p);
  // No keeps the other file and the comments, still to be saved.
  if (!path.empty() && !ConfirmCommentFileUnchanged(p, parent, path)) return kComFileRefused;
  // An empty path counts as a missing file and no write is attempted.
  const int r = path.empty() ? kComFileMissing : WriteCommentFile(p, path);
  if (r != 0) {
    // With an empty path the last error would belong to some earlier write, so the message below
    // leaves it out.
    const int err = LastCommentWriteError();
    ReportError(p.run, "Comment File=" + path + " write error !" +
                           (err && !path.empty() ? " (" + ErrorText(err) + ")" : std::string()));
    return r;
  }
  if (store->CommentsModified()) store->SetCommentModified(false);
  return 0;
}

bool ComSaveNameItemClick(TProgramState& p, QWidget* parent) {
  const TCommentQuestions& q = p.CommentQuestions;
  if (!q.SaveFileName || !CommentStoreOf(p)) return false;
  TSaveDialogRequest request;
  request.title = QStringLiteral("Save Comment as new name");
  request.filter = QStringLiteral("Comment File(*.cmt)|*.cmt");
  request.defaultExtension = QStringLiteral("cmt");
  request.confirmOverwrite = false;  // asked below
  request.path = Q(CommentFileOf(p));
  // Left by a successful write, a cancelled dialog or a No to any question. A failed write is
  // reported and opens the dialog again on the name just chosen.
  for (;;) {
    const QString chosen = q.SaveFileName(parent, request);
    if (chosen.isEmpty()) return false;
    const std::string name = chosen.toStdString();
    // A file the window has open is asked about in its own words, No the
    // default.
    const TOpenFileKind open = OpenFileKindAt(p, name);
    // An open file gets its own question in place of the plain overwrite question, never both. The
    // question about a file changed elsewhere can still follow.
    if (open != TOpenFileKind::None) {
      if (!AskDefaultNo(p, parent, chosen + QString::fromUtf8(OpenFileQuestionWords(open)))) return false;
    } else if (QFileInfo::exists(chosen) &&
               !(q.YesNo && q.YesNo(parent, QStringLiteral("Exists this file ! Do overwrite ?")))) {
      return false;
    }
    if (!ConfirmCommentFileUnchanged(p, parent, name)) return false;
    if (WriteCommentFile(p, name) == 0) return true;
    ReportError(p.run, WriteErrorText(name));
    request.path = chosen;
  }
}

namespace {

// Enables "Save comment(&S)" while the comments are modified.
class TSaveEnabler final : public QObject, public TCommentObserver {
 public:
  // Owned by the action and deleted with it. The destructor calls into the store, so the store
  // must outlive the action.
  TSaveEnabler(TCommentStore* store, QAction* save) : QObject(save), store_(store), save_(save) {
    store_->AddObserver(this);
    // The observer hears only of later changes, so the present state is set here.
    save_->setEnabled(store_->CommentsModified());
  }
  ~TSaveEnabler() override { store_->RemoveObserver(this); }
  void CommentModifiedChanged(bool modified) override { save_->setEnabled(modified); }

 private:
  TCommentStore* store_;
  QAction* save_;
};

}  // namespace

TCommentFileActions AddCommentFileCommands(TProgramState& p, QMenu* file, QWidget* parent,
                                           std::function<void()> endTool) {
  TCommentFileActions a;
  a.save = file->addAction(QObject::tr("Save comment(&S)"));
  a.save->setStatusTip(QObject::tr("Save comment"));
  // The program state is held by reference and must outlive `parent`, whose end also ends the
  // connection. endTool runs first, so the tool has been ended when the store is written.
  QObject::connect(a.save, &QAction::triggered, parent, [&p, parent, endTool] {
    if (endTool) endTool();
    ComSaveItemClick(p, parent);
  });
  a.saveAs = file->addAction(QObject::tr("Save comment as new name(&A)..."));
  a.saveAs->setStatusTip(QObject::tr("Save comment as new name"));
  QObject::connect(a.saveAs, &QAction::triggered, parent, [&p, parent, endTool] {
    if (endTool) endTool();
    ComSaveNameItemClick(p, parent);
  });
  // Without a store at this moment nothing would enable the save entry later, so it is switched
  // off here.
  if (TCommentStore* store = CommentStoreOf(p))
    new TSaveEnabler(store, a.save);
  else
    a.save->setEnabled(false);
  return a;
}

// ---- clipboard ----------------------------------------------------------------------------

void CopyCommentsToClipboard(TCommentStore& store) {
  const std::vector<uint8_t> bytes = EncodeCommentStream(store);
  // Notes these bytes as the store's own, which lets a paste tell its own copy from one that came
  // from elsewhere.
  CopiedCommentStream(store, bytes);
  auto* data = new QMimeData;
  // QByteArray copies the bytes, since the vector ends with this function. The clipboard takes
  // ownership of `data` below.
  data->setData(QString::fromLatin1(kCommentMimeType),
                QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  QGuiApplication::clipboard()->setMimeData(data);
}

bool ClipboardHasComments() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasFormat(QString::fromLatin1(kCommentMimeType));
}

int PasteCommentsFromClipboard(TProgramState& p) {
  TCommentStore* store = CommentStoreOf(p);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // Having nothing to paste is no error and gives 0.
  if (!store || !data || !data->hasFormat(QString::fromLatin1(kCommentMimeType))) return 0;
  // Must stay in a local variable, because the span below points into its memory.
  const QByteArray bytes = data->data(QString::fromLatin1(kCommentMimeType));
  const std::span<const uint8_t> s(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                   std::size_t(bytes.size()));
  const int r = PasteCommentStream(*store, s, IsOwnCommentStream(*store, s));
  if (r != 0) ReportError(p.run, "Stream read error");
  return r;
}

}  // namespace kv
