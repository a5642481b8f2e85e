// Comments opened and saved with the drawing: the comment file beside a
// drawing, a comment file opened itself, damaged files, the save question
// with injected answers, the two File menu commands, and the comment
// clipboard on the system clipboard (across processes under X).
#include "ui/comments/comment_commands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>

#include "comments/comment_clipboard.h"
#include "comments/comment_file.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "ui/dialogs/export_settings_dialogs.h"
#include "ui/window_files.h"
#include "ui_support.h"

namespace {

using kvtest::TStartedWindow;
using kvtest::TUiHome;
using namespace kv;

int LiveCount(const TCommentStore& s, uint8_t kind) {
  int n = 0;
  TComEntityHeader* e = nullptr;
  while (s.NextComment(kind, e)) ++n;
  return n;
}

void AddLine(TCommentStore& s, int32_t x, bool undo = true) {
  ComLinDataTyp l;
  l.x1 = x, l.y1 = 1000, l.x2 = x + 5000, l.y2 = 3000;
  ComLinDataTyp* e = nullptr;
  s.AddLineComment(nullptr, undo, e, l);
}

// A comment file of n lines.
void WriteLines(const std::string& path, int n) {
  TCommentStore s;
  for (int i = 0; i < n; ++i) AddLine(s, 1000 * i, false);
  ASSERT_EQ(WriteCommentFile(s, path), 0);
}

int LinesIn(const std::string& path) {
  TCommentStore s;
  if (ReadCommentFile(s, nullptr, path) != 0) return -1;
  return LiveCount(s, ckLine);
}

// The questions answered from a script; every question is counted.
struct TScriptedQuestions {
  int asked = 0, overwriteAsked = 0;
  TSaveAnswer answer = TSaveAnswer::Yes;
  bool overwrite = true;
  std::vector<QString> saveNames;  // taken in turn; empty: cancelled
  void Install(TProgramState& p) {
    p.CommentQuestions.NoOkCancel = [this](QWidget*, const QString& text) {
      EXPECT_EQ(text.toStdString(), kSaveChangedQuestion);
      ++asked;
      return answer;
    };
    p.CommentQuestions.YesNo = [this](QWidget*, const QString& text) {
      EXPECT_EQ(text, "Exists this file ! Do overwrite ?");
      ++overwriteAsked;
      return overwrite;
    };
    p.CommentQuestions.SaveFileName = [this](QWidget*, const TSaveDialogRequest& r) {
      EXPECT_EQ(r.title, "Save Comment as new name");
      EXPECT_EQ(r.filter, "Comment File(*.cmt)|*.cmt");
      if (saveNames.empty()) return QString();
      const QString next = saveNames.front();
      saveNames.erase(saveNames.begin());
      return next;
    };
  }
};

struct TCommentWindow {
  TUiHome home;
  std::unique_ptr<TStartedWindow> w;
  kvtest::TRecordingSink sink;
  TScriptedQuestions questions;
  std::string plan, cmt;
  TCommentWindow() {
    plan = home.root() + "/plan.hgl";
    cmt = home.root() + "/plan.cmt";
    kvtest::WriteText(plan, "IN;SP1;PA0,0;PD4000,2000;");
    w = std::make_unique<TStartedWindow>();
    w->program->run.MessageSink = &sink;
    questions.Install(*w->program);
  }
  ~TCommentWindow() {
    if (TCommentStore* s = store()) s->SetCommentModified(false);
  }
  TProgramState& p() { return *w->program; }
  TCommentStore* store() { return CommentStoreOf(*w->program); }
};

TEST(CommentsWithTheDrawing, ReadBesideTheDrawingAndSavedWithABackup) {
  TCommentWindow t;
  WriteLines(t.cmt, 2);
  t.w->window->DoOpen(t.plan);
  TCommentStore& s = *t.store();
  EXPECT_EQ(LiveCount(s, ckLine), 2);
  EXPECT_EQ(t.p().open.CommentFileName, t.cmt);
  EXPECT_TRUE(t.sink.messages.empty());

  // "Save comment(&S)" follows the modified flag.
  QAction* save = nullptr;
  for (QAction* a : t.w->window->findChildren<QAction*>())
    if (a->text() == "Save comment(&S)") save = a;
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(save->isEnabled());
  AddLine(s, 9000);
  EXPECT_TRUE(save->isEnabled());
  save->trigger();
  EXPECT_FALSE(s.CommentsModified());
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(LinesIn(t.cmt), 3);
  EXPECT_EQ(LinesIn(t.home.root() + "/plan.cmtb"), 2);

  // The comment file opened itself.
  t.w->window->DoOpen(t.cmt);
  EXPECT_EQ(LiveCount(*t.store(), ckLine), 3);
  EXPECT_EQ(t.p().open.CommentFileName, t.cmt);
  EXPECT_TRUE(t.sink.messages.empty());
}

TEST(CommentsWithTheDrawing, DamagedFilesKeepWhatCameBefore) {
  TCommentWindow t;
  WriteLines(t.cmt, 2);
  std::ifstream in(t.cmt, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Cut inside the second line.
  bytes.resize(bytes.size() - 40);
  kvtest::WriteText(t.cmt, bytes);
  t.w->window->DoOpen(t.plan);
  EXPECT_EQ(LiveCount(*t.store(), ckLine), 1);
  ASSERT_EQ(t.sink.messages.size(), 1u);
  // Where the damage lies and what was kept.
  const std::string& said = t.sink.messages[0];
  EXPECT_TRUE(
      said.starts_with("Comment File=" + t.cmt + " open error !\r\n" + t.cmt + " is damaged at byte "))
      << said;
  EXPECT_TRUE(said.ends_with(" of " + std::to_string(bytes.size()) + ": the 1 comment before it is kept."))
      << said;
  t.sink.messages.clear();
  t.w->window->DoOpen(t.cmt);
  EXPECT_EQ(LiveCount(*t.store(), ckLine), 1);
  ASSERT_EQ(t.sink.messages.size(), 1u);
  EXPECT_EQ(t.sink.messages[0], "Comment File=" + t.cmt + " open error !\r\nError code=100");
}

// A file that ends at a record's end without its end record is read to
// its end, and named as cut; an empty file the same.
TEST(CommentsWithTheDrawing, AFileWithoutItsEndRecordIsNamedAsCut) {
  TCommentWindow t;
  WriteLines(t.cmt, 2);
  std::string bytes = kvtest::ReadText(t.cmt);
  ASSERT_EQ(bytes.back(), 'e');
  for (const size_t keep : {bytes.size() - 1, size_t(0)}) {
    SCOPED_TRACE(keep);
    kvtest::WriteText(t.cmt, bytes.substr(0, keep));
    t.sink.messages.clear();
    t.w->window->DoOpen(t.plan);
    EXPECT_EQ(LiveCount(*t.store(), ckLine), keep ? 2 : 0);
    EXPECT_EQ(t.sink.messages,
              std::vector<std::string>{t.cmt + " ends without its end record (the file is cut): the " +
                                       std::to_string(keep ? 2 : 0) + " comments in it are read."});
  }
}

// A save over the comment file that another program (another instance of
// this one) changed since it was read asks first, No the default: No keeps
// the other's file and leaves the comments to be saved; Yes replaces it.
TEST(CommentsWithTheDrawing, ASaveOverAFileChangedSinceItWasReadAsksFirst) {
  TCommentWindow t;
  WriteLines(t.cmt, 2);
  t.w->window->DoOpen(t.plan);
  std::vector<QString> asked;
  bool yes = false;
  t.p().CommentQuestions.YesNoDefaultNo = [&](QWidget*, const QString& text) {
    asked.push_back(text);
    return yes;
  };
  // Saved and saved again by this window: no question.
  AddLine(*t.store(), 9000);
  EXPECT_EQ(ComSaveItemClick(t.p()), 0);
  AddLine(*t.store(), 12000);
  EXPECT_EQ(ComSaveItemClick(t.p()), 0);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(LinesIn(t.cmt), 4);
  // The other instance saves its own seven comments.
  WriteLines(t.cmt, 7);
  AddLine(*t.store(), 15000);
  EXPECT_EQ(ComSaveItemClick(t.p()), kComFileRefused);
  EXPECT_EQ(asked, std::vector<QString>{QString::fromStdString(t.cmt) + kCommentFileChangedQuestion});
  EXPECT_EQ(LinesIn(t.cmt), 7);
  EXPECT_TRUE(t.store()->CommentsModified());
  // Closing asks the same, and No goes on to another name (cancelled here).
  EXPECT_EQ(QuerySaveComment(t.p()), TSaveAnswer::Cancel);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(LinesIn(t.cmt), 7);
  yes = true;
  EXPECT_EQ(ComSaveItemClick(t.p()), 0);
  EXPECT_EQ(LinesIn(t.cmt), 5);                         // this window's own
  EXPECT_EQ(LinesIn(t.home.root() + "/plan.cmtb"), 7);  // the other's, kept
}

// A drawing opened without a comment file: another instance that saves one
// first is not overwritten unasked either.
TEST(CommentsWithTheDrawing, ASaveOverAFileAnotherMadeSinceTheOpenAsksFirst) {
  TCommentWindow t;
  ASSERT_FALSE(std::filesystem::exists(t.cmt));
  t.w->window->DoOpen(t.plan);
  std::vector<QString> asked;
  t.p().CommentQuestions.YesNoDefaultNo = [&](QWidget*, const QString& text) {
    asked.push_back(text);
    return false;
  };
  WriteLines(t.cmt, 7);
  AddLine(*t.store(), 0);
  EXPECT_EQ(ComSaveItemClick(t.p()), kComFileRefused);
  EXPECT_EQ(asked, std::vector<QString>{QString::fromStdString(t.cmt) + kCommentFileChangedQuestion});
  EXPECT_EQ(LinesIn(t.cmt), 7);
  // With none there, the first save asks nothing.
  std::filesystem::remove(t.cmt);
  t.w->window->DoOpen(t.plan);
  AddLine(*t.store(), 0);
  asked.clear();
  EXPECT_EQ(ComSaveItemClick(t.p()), 0);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(LinesIn(t.cmt), 1);
}

// "Save comment as new name" onto a file the window has open asks in its
// own words, No the default: the drawing keeps its bytes.
TEST(CommentsWithTheDrawing, SaveAsNewNameNeverReplacesTheOpenDrawingUnasked) {
  TCommentWindow t;
  t.w->window->DoOpen(t.plan);
  const std::string bytes = kvtest::ReadText(t.plan);
  std::vector<QString> asked;
  t.p().CommentQuestions.YesNoDefaultNo = [&](QWidget*, const QString& text) {
    asked.push_back(text);
    return false;
  };
  AddLine(*t.store(), 0);
  t.questions.saveNames = {QString::fromStdString(t.plan)};
  EXPECT_FALSE(ComSaveNameItemClick(t.p()));
  EXPECT_EQ(asked, std::vector<QString>{QString::fromStdString(t.plan) + kOverwriteOpenDrawingQuestion});
  EXPECT_EQ(t.questions.overwriteAsked, 0);
  EXPECT_EQ(kvtest::ReadText(t.plan), bytes);
}

TEST(CommentsWithTheDrawing, SaveQuestion) {
  TCommentWindow t;
  t.w->window->DoOpen(t.plan);
  TProgramState& p = t.p();
  TCommentStore& s = *t.store();
  // Unmodified: No without asking.
  EXPECT_EQ(QuerySaveComment(p), TSaveAnswer::No);
  EXPECT_EQ(t.questions.asked, 0);

  // OK: the drawing's extent inset by 20 plotter units, then the write.
  AddLine(s, 0);
  p.drawing->dl.DrawingExtents = {0, 0, 4000, 2000};
  EXPECT_EQ(QuerySaveComment(p), TSaveAnswer::Yes);
  EXPECT_EQ(t.questions.asked, 1);
  EXPECT_FALSE(s.CommentsModified());
  const TCommentExtent& x = s.CommentExtent();
  EXPECT_EQ(x.width, 99000);
  EXPECT_EQ(x.height, 49000);
  EXPECT_EQ(x.originX, -500);
  EXPECT_EQ(x.originY, -500);
  EXPECT_EQ(LinesIn(t.cmt), 1);

  // No and Cancel are handed back as they are, nothing written.
  AddLine(s, 100);
  for (TSaveAnswer a : {TSaveAnswer::No, TSaveAnswer::Cancel}) {
    t.questions.answer = a;
    EXPECT_EQ(QuerySaveComment(p), a);
    EXPECT_TRUE(s.CommentsModified());
  }
  EXPECT_EQ(LinesIn(t.cmt), 1);

  // An unwritable place: the message, then the save-as dialog; cancelled
  // there, the answer is Cancel and the comments stay modified.
  t.questions.answer = TSaveAnswer::Yes;
  p.open.CommentFileName = t.home.root() + "/missing/plan.cmt";
  EXPECT_EQ(QuerySaveComment(p), TSaveAnswer::Cancel);
  EXPECT_TRUE(s.CommentsModified());
  ASSERT_EQ(t.sink.messages.size(), 1u);
  EXPECT_EQ(t.sink.messages[0], "Comment File write error !\r\n" + p.open.CommentFileName +
                                    " (No such file or directory)\r\n\r\nSet new comment file name !");
  // Saved under a new name in the dialog: Yes.
  const std::string other = t.home.root() + "/other.cmt";
  t.questions.saveNames = {QString::fromStdString(other)};
  EXPECT_EQ(QuerySaveComment(p), TSaveAnswer::Yes);
  EXPECT_FALSE(s.CommentsModified());
  EXPECT_EQ(LinesIn(other), 2);

  // Unattended runs never ask.
  AddLine(s, 200);
  t.questions.asked = 0;
  p.run.RunMode = 'p';
  EXPECT_EQ(QuerySaveComment(p), TSaveAnswer::No);
  p.run.RunMode = ' ';
  EXPECT_EQ(t.questions.asked, 0);
}

TEST(CommentsWithTheDrawing, SaveAsLoopsUntilAWriteSucceeds) {
  TCommentWindow t;
  t.w->window->DoOpen(t.plan);
  TProgramState& p = t.p();
  TCommentStore& s = *t.store();
  AddLine(s, 0);
  const std::string good = t.home.root() + "/good.cmt", bad = t.home.root() + "/no/such/bad.cmt";
  WriteLines(good, 5);
  // A failing name, then an existing one the user will not overwrite.
  t.questions.overwrite = false;
  t.questions.saveNames = {QString::fromStdString(bad), QString::fromStdString(good)};
  EXPECT_FALSE(ComSaveNameItemClick(p));
  EXPECT_EQ(t.questions.overwriteAsked, 1);
  EXPECT_EQ(LinesIn(good), 5);
  ASSERT_EQ(t.sink.messages.size(), 1u);
  EXPECT_EQ(t.sink.messages[0], "Comment File write error !\r\n" + bad +
                                    " (No such file or directory)\r\n\r\nSet new comment file name !");
  // Overwritten on Yes; the modified flag stays as it was.
  t.questions.overwrite = true;
  t.questions.saveNames = {QString::fromStdString(good)};
  EXPECT_TRUE(ComSaveNameItemClick(p));
  EXPECT_EQ(LinesIn(good), 1);
  EXPECT_TRUE(s.CommentsModified());
  // "Save comment(&S)" to a place that cannot be written reports it.
  p.open.CommentFileName = bad;
  t.sink.messages.clear();
  EXPECT_NE(ComSaveItemClick(p), 0);
  EXPECT_EQ(t.sink.messages,
            std::vector<std::string>{"Comment File=" + bad + " write error ! (No such file or directory)"});
  EXPECT_TRUE(s.CommentsModified());
}

TEST(CommentsWithTheDrawing, ClipboardInTheProcess) {
  TCommentWindow t;
  t.w->window->DoOpen(t.plan);
  TCommentStore& s = *t.store();
  s.CommentExtent().width = 297000, s.CommentExtent().height = 210000;
  ComLinDataTyp l;
  l.x2 = 1000, l.y2 = 1000;
  ComLinDataTyp* e = nullptr;
  s.AddLineComment(nullptr, true, e, l);
  s.AddToSelection(false, ckLine, e);
  QGuiApplication::clipboard()->setText("not comments");
  EXPECT_FALSE(ClipboardHasComments());
  CopyCommentsToClipboard(s);
  ASSERT_TRUE(ClipboardHasComments());
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  EXPECT_EQ(data->formats(), QStringList{kCommentMimeType});
  EXPECT_EQ(data->data(kCommentMimeType).size(), 1 + 68 + 1);
  s.ClearSelection();
  EXPECT_EQ(PasteCommentsFromClipboard(t.p()), 0);
  EXPECT_EQ(LiveCount(s, ckLine), 2);
  EXPECT_EQ(s.SelectedCount(), 1u);
  // Data cut short: the platform's read error, what came before stays.
  auto* cut = new QMimeData;
  QByteArray bytes = data->data(kCommentMimeType);
  cut->setData(kCommentMimeType, bytes.left(bytes.size() - 1) + bytes.left(20));
  QGuiApplication::clipboard()->setMimeData(cut);
  EXPECT_EQ(PasteCommentsFromClipboard(t.p()), kComFileDamaged);
  EXPECT_EQ(LiveCount(s, ckLine), 3);
  EXPECT_EQ(t.sink.messages, std::vector<std::string>{"Stream read error"});
}

// Under X: another program sees the format and the bytes, and bytes it
// places paste into the store.
TEST(CommentClipboardX11, AcrossProcesses) {
  kvtest::App();
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "not on an X server";
  if (QStandardPaths::findExecutable("xclip").isEmpty()) GTEST_SKIP() << "no xclip";
  TCommentStore s;
  ComFLinDataTyp tmpl;
  ComFLinDataTyp* poly = nullptr;
  ComPntDataTyp* point = nullptr;
  for (int i = 0; i < 5; ++i) {
    ComPntDataTyp q;
    q.x = 1000 * i, q.y = 100 * i;
    s.AddPolylinePoint(nullptr, true, point, tmpl, poly, q);
  }
  s.AddToSelection(false, ckPolyline, poly);
  CopyCommentsToClipboard(s);
  // xclip asks while this process serves the selection from its loop.
  auto run = [](const QStringList& args, const QByteArray& input = {}) {
    QProcess x;
    x.start("xclip", args);
    if (!input.isEmpty()) {
      x.write(input);
      x.closeWriteChannel();
    }
    kvtest::WaitFor([&] { return x.state() == QProcess::NotRunning; });
    return x.readAllStandardOutput();
  };
  const QByteArray targets = run({"-selection", "clipboard", "-t", "TARGETS", "-o"});
  EXPECT_TRUE(targets.contains(kCommentMimeType)) << targets.toStdString();
  const QByteArray bytes = run({"-selection", "clipboard", "-t", kCommentMimeType, "-o"});
  EXPECT_EQ(bytes.size(), 171);
  const std::vector<uint8_t> expect = EncodeCommentStream(s);
  EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char*>(expect.data()), qsizetype(expect.size())));

  // Placed by xclip: a rectangle record.
  std::vector<uint8_t> rect(41, 0);
  rect[0] = 'r';
  rect[12 + 8] = 0x10;  // max x 16
  rect.push_back('e');
  QProcess in;
  in.start("xclip", {"-i", "-selection", "clipboard", "-t", kCommentMimeType});
  in.write(reinterpret_cast<const char*>(rect.data()), qsizetype(rect.size()));
  in.closeWriteChannel();
  ASSERT_TRUE(kvtest::WaitFor([] {
    const QMimeData* d = QGuiApplication::clipboard()->mimeData();
    return d && d->hasFormat(kCommentMimeType) && d->data(kCommentMimeType).size() == 42;
  }));
  TProgramState p;
  InstallCommentLayer(p, *(p.drawing = std::make_unique<TDrawing>()));
  EXPECT_EQ(PasteCommentsFromClipboard(p), 0);
  EXPECT_EQ(LiveCount(*CommentStoreOf(p), ckRectangle), 1);
  in.kill();
  in.waitForFinished();
}

}  // namespace
