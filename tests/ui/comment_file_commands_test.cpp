// "Create new comment" and "Com:Set Draw Area": the drawing area of the
// dialog's fields, the empty comment file written for it and the
// overwrite question, the extents the draw area gives.
#include "ui/comments/comment_file_commands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "comments/comment_file.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "dialog_support.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/windows/main_window.h"

namespace {

using kvtest::TDialogFixture;

// Binary mode keeps line-end bytes unchanged, and stream buffer iterators skip no whitespace. A
// file that cannot be opened yields an empty vector, so a missing file shows up as a failed
// comparison, not as an exception.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The values are in the dialog's display unit. Callers pick paper entry 12 first, because a
// standard paper puts its own width and height into the fields.
void SetFields(kv::TNewCmtFileDlg& d, double w, double h, double ox, double oy) {
  d.FSpinEditW->setValue(w);
  d.FSpinEditH->setValue(h);
  d.FSpinEditOX->setValue(ox);
  d.FSpinEditOY->setValue(oy);
}

TEST(CommentFileCommands, DrawAreaOfTheFieldsInPlotterUnits) {
  struct Case {
    uint8_t unit;
    double w, h, ox, oy;
    kv::TDrawArea area;
  };
  // One millimetre is 40 plotter units, and the area starts at the negated origin. For 100 x 50 mm
  // with origin 10, -5 that gives xmin -400, ymin 200, xmax -400 + 4000 = 3600 and ymax 200 + 2000
  // = 2200. The height is ymax - ymin = 2000, not ymax. One inch is 25.4 x 40 = 1016.
  const Case cases[] = {
      {0, 297, 210, 0, 0, {0, 0, 11880, 8400, 8400}},
      {0, 100, 50, 10, -5, {-400, 200, 3600, 2200, 2000}},
      {1, 29.7, 21, 0, 0, {0, 0, 11880, 8400, 8400}},
      {3, 1, 1, 0, 0, {0, 0, 1016, 1016, 1016}},
  };
  for (const Case& c : cases) {
    const kv::TDrawArea a = kv::DrawAreaOfFields(c.unit, c.w, c.h, c.ox, c.oy);
    EXPECT_EQ(a.xmin, c.area.xmin);
    EXPECT_EQ(a.ymin, c.area.ymin);
    EXPECT_EQ(a.xmax, c.area.xmax);
    EXPECT_EQ(a.ymax, c.area.ymax);
    EXPECT_EQ(a.height, c.area.height);
  }
}

TEST(CommentFileCommands, SetDrawAreaGivesTheDrawingAndCommentExtents) {
  TDialogFixture f;
  kv::TCommentStore& store = kv::InstallCommentLayer(f.program, *f.program.drawing);
  f.program.commentDialogs.NewCommentFileMode = 0;
  kv::TNewCmtFileDlg dialog(f.program, f.Hooks());
  dialog.FormShow();
  dialog.ComboBoxPaperSize->setCurrentIndex(12);
  SetFields(dialog, 297, 210, 0, 0);
  kv::ApplyCommentDrawArea(f.program, dialog);
  const kv::TExtents& e = f.program.drawing->dl.DrawingExtents;
  // The extents are the draw area with a margin of 20 plotter units on each side: 0..11880 becomes
  // -20..11900 and 0..8400 becomes -20..8420. The comment extent checked below has no margin and
  // is in micrometres.
  EXPECT_EQ(e, (kv::TExtents{-20, -20, 11900, 8420}));
  EXPECT_EQ(f.program.drawing->dl.PageExtents(1), e);
  EXPECT_EQ(f.program.ZoomArea, (kv::TViewRect{-20, -20, 11900, 8420}));
  const kv::TCommentExtent& c = store.CommentExtent();
  EXPECT_EQ(c.width, 297000);
  EXPECT_EQ(c.height, 210000);
  EXPECT_EQ(c.originX, 0);
  EXPECT_EQ(c.originY, 0);
  EXPECT_TRUE(store.CommentsModified());
  // An origin moves the area the other way.
  SetFields(dialog, 100, 50, 10, 20);
  kv::ApplyCommentDrawArea(f.program, dialog);
  // The lower corner is -400 - 20 = -420 and -800 - 20 = -820; the upper one is -400 + 4000 + 20 =
  // 3620 and -800 + 2000 + 20 = 1220.
  EXPECT_EQ(f.program.drawing->dl.DrawingExtents, (kv::TExtents{-420, -820, 3620, 1220}));
  // The reference c was bound before the second call, so this holds only while CommentExtent
  // returns a reference to the store's live extent, not a copy.
  EXPECT_EQ(c.originX, 10000);
  EXPECT_EQ(c.originY, 20000);
}

TEST(CommentFileCommands, CreateWritesTheEmptyCommentFileAndAsksBeforeOverwriting) {
  TDialogFixture f;
  f.program.commentDialogs.NewCommentFileMode = 1;
  kv::TNewCmtFileDlg dialog(f.program, f.Hooks());
  dialog.FormShow();
  dialog.ComboBoxPaperSize->setCurrentIndex(12);
  SetFields(dialog, 297, 210, 5, 0);
  const std::string path = f.home.root() + "/new.cmt";
  dialog.EditNewFileName->setText(QString::fromStdString(path));
  EXPECT_EQ(kv::CreateCommentFileFromDialog(f.program, dialog, f.Hooks()), path);
  EXPECT_TRUE(f.questions.empty());
  EXPECT_EQ(f.program.CurrentFileName, path);
  // The 5 mm origin moves both x bounds by -200, so 0..11880 becomes -200..11680 and the width
  // stays 297 mm.
  EXPECT_EQ(ReadBytes(path), kv::EmptyCommentFileBytes(-200, 0, 11680, 8400));
  // The store reads it back with the extent of the fields.
  kv::TCommentStore& store = kv::InstallCommentLayer(f.program, *f.program.drawing);
  ASSERT_EQ(f.program.comments.ReadCommentFile(path), 0);
  EXPECT_EQ(store.CommentExtent().width, 297000);
  EXPECT_EQ(store.CommentExtent().height, 210000);

  // An existing file: No leaves it alone.
  SetFields(dialog, 100, 100, 0, 0);
  f.answerYes = false;
  EXPECT_EQ(kv::CreateCommentFileFromDialog(f.program, dialog, f.Hooks()), "");
  // Exactly one question in the list: the first creation, with no file at the path, added none.
  EXPECT_EQ(f.questions, std::vector<QString>{"Exists this file ! Do overwrite ?"});
  EXPECT_EQ(ReadBytes(path), kv::EmptyCommentFileBytes(-200, 0, 11680, 8400));
  f.answerYes = true;
  EXPECT_EQ(kv::CreateCommentFileFromDialog(f.program, dialog, f.Hooks()), path);
  EXPECT_EQ(ReadBytes(path), kv::EmptyCommentFileBytes(0, 0, 4000, 4000));

  // A folder that cannot be written: reported, nothing to open.
  dialog.EditNewFileName->setText(QString::fromStdString(f.home.root() + "/missing/x.cmt"));
  EXPECT_EQ(kv::CreateCommentFileFromDialog(f.program, dialog, f.Hooks()), "");
  // The count covers the whole test, so the earlier creations and the refused overwrite must not
  // have reported anything either.
  ASSERT_EQ(f.sink.messages.size(), 1u);
}

QAction* MenuAction(QWidget* window, const QString& text) {
  // The search covers nested children, and the text must match in full, including the shortcut
  // suffix and the dots.
  for (QAction* a : window->findChildren<QAction*>())
    if (a->text() == text) return a;
  return nullptr;
}

// The dialog is answered once it shows: the fields, then OK.
void AnswerNewCommentFile(const std::string& path, double w, double h, bool& answered) {
  // The zero timer fires only once an event loop runs, which here is the loop of the modal dialog.
  // It must therefore be set before the menu action is triggered. The path is copied, but answered
  // is held by reference and has to outlive the callback.
  QTimer::singleShot(0, [path, w, h, &answered] {
    auto* dialog = qobject_cast<kv::TNewCmtFileDlg*>(QApplication::activeModalWidget());
    // A failed assertion leaves only this lambda. The flag then stays false, and the caller's
    // check of it stops the test.
    ASSERT_NE(dialog, nullptr);
    dialog->ComboBoxPaperSize->setCurrentIndex(12);
    if (!path.empty()) dialog->EditNewFileName->setText(QString::fromStdString(path));
    SetFields(*dialog, w, h, 0, 0);
    dialog->ButtonOKClick();
    answered = true;
  });
}

TEST(CommentFileCommands, TheMenuCommandsCreateAndOpenAndSetTheArea) {
  kvtest::TUiHome home;
  kvtest::TStartedWindow w;
  QAction* create = MenuAction(w.window.get(), "Create new comment(&E)...");
  QAction* area = MenuAction(w.window.get(), "Com:Set Draw Area(&D)...");
  ASSERT_NE(create, nullptr);
  ASSERT_NE(area, nullptr);
  const std::string path = home.root() + "/sheet.cmt";
  bool answered = false;
  AnswerNewCommentFile(path, 420, 297, answered);
  create->trigger();
  ASSERT_TRUE(answered);
  EXPECT_EQ(w.program->CurrentFileName, path);
  EXPECT_EQ(ReadBytes(path), kv::EmptyCommentFileBytes(0, 0, 16800, 11880));
  kv::TCommentStore* store = kv::CommentStoreOf(*w.program);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->CommentExtent().width, 420000);
  EXPECT_EQ(store->CommentExtent().height, 297000);

  answered = false;
  // The empty path leaves the file name field untouched, as this command only sets the area of the
  // comment file already open.
  AnswerNewCommentFile("", 297, 210, answered);
  area->trigger();
  ASSERT_TRUE(answered);
  EXPECT_EQ(w.program->drawing->dl.DrawingExtents, (kv::TExtents{-20, -20, 11900, 8420}));
  EXPECT_EQ(store->CommentExtent().width, 297000);
  EXPECT_EQ(store->CommentExtent().height, 210000);
  EXPECT_TRUE(store->CommentsModified());
}

}  // namespace
