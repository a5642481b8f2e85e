// The comment edit commands triggered through the real menu items of a
// started main window: undo grouping of Delete and Cut, Undo and Redo with
// the ring's one-group warning, Select all under the selection filter,
// "Display comment(&A)" in one of two windows, the conversions' refusals,
// enabling of the items, popup twins and toolbar buttons, and the undo of
// a scripted run that brings back the written comment file byte for byte.
#include "ui/comments/comment_edit_commands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "comments/comment_file.h"
#include "comments/comment_layer.h"
#include "comments/comment_painter.h"
#include "comments/comment_store.h"
#include "render/comment_view_conversion.h"
#include "ui/comments/comment_commands.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/comment_property_dialog.h"
#include "ui/comments/drawing_tools.h"
#include "ui/windows/drawing_widget.h"
#include "ui_support.h"

namespace {

using kvtest::TStartedWindow;
using kvtest::TUiHome;
using namespace kv;

// Counts what NextComment hands out for one kind. Passing null starts the walk, and each call
// moves e on to the next comment. The deleted flag isn't looked at here: the tests rely on
// NextComment passing over deleted comments, as where the count is expected to drop after Delete.
int LiveCount(const TCommentStore& s, uint8_t kind) {
  int n = 0;
  TComEntityHeader* e = nullptr;
  while (s.NextComment(kind, e)) ++n;
  return n;
}

// Reads in binary mode so that two comment files can be compared byte for byte. A file that can't
// be opened gives an empty string, and two such strings compare equal, so callers assert that the
// write returned 0 before comparing.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A started main window with a small plot open, a sink that records the program's messages and a
// scripted answer to the undo question. The home is declared first because the window's files lie
// under it: it is built before the window and destroyed after it.
struct TEditWindow {
  TUiHome home;
  std::unique_ptr<TStartedWindow> w;
  kvtest::TRecordingSink sink;
  std::string plan;
  int asked = 0;
  bool answer = true;

  // The order matters: the plot must exist before DoOpen, the sink must be set before DoOpen so
  // that its messages are recorded, and commands() can only find its object once the window has
  // been made.
  TEditWindow() {
    plan = home.root() + "/plan.hgl";
    kvtest::WriteText(plan, "IN;SP1;PA0,0;PD40000,20000;");
    w = std::make_unique<TStartedWindow>();
    w->program->run.MessageSink = &sink;
    w->window->DoOpen(plan);
    // Stands in for the OK/Cancel question. It reads answer when it is called, so a test can
    // change the reply between two commands, and asked counts how often the question came up.
    commands().AskOkCancel = [this](QWidget*, const QString& text) {
      EXPECT_EQ(text.toStdString(), kUndoMiddleQuestion);
      ++asked;
      return answer;
    };
  }
  // Runs while w still holds the store. Unmodified comments raise no save question, and this
  // struct scripts no reply to one, so the flag is cleared before the window goes down.
  ~TEditWindow() {
    if (TCommentStore* s = CommentStoreOf(*w->program)) s->SetCommentModified(false);
  }
  TProgramState& p() { return *w->program; }
  // Looked up afresh on each call and dereferenced without a check, so it needs a drawing with its
  // comment layer; the constructor's DoOpen provides that.
  TCommentStore& store() { return *CommentStoreOf(*w->program); }
  TComEditCommands& commands() { return *w->window->findChild<TComEditCommands*>(); }
  // Runs a command through its action, as the menu would. The ASSERT leaves only this helper:
  // after an unknown name the calling test goes on, with the failure recorded.
  void Trigger(const char* name) {
    QAction* a = commands().Action(QString::fromLatin1(name));
    ASSERT_NE(a, nullptr) << name;
    a->trigger();
  }
  // Adds a line from (x, 1000) to (x + 5000, 3000), so AddLine(1000) spans 1000..6000 by
  // 1000..3000. The add is recorded for Undo, which tests that read the ring must allow for. The
  // returned record stays readable after a delete, since deleting sets its deleted flag; tests
  // keep the pointer to check that Undo revives the same record.
  ComLinDataTyp* AddLine(int32_t x, uint8_t layer = 1) {
    ComLinDataTyp l;
    l.layer = layer;
    l.lineWidth = 50;
    l.x1 = x, l.y1 = 1000, l.x2 = x + 5000, l.y2 = 3000;
    ComLinDataTyp* e = nullptr;
    store().AddLineComment(nullptr, true, e, l);
    return e;
  }
  // Adds the whole comment to the selection and keeps what was selected before. To select just
  // some control points, call SetLastSelectionSections directly afterwards.
  void Select(uint8_t kind, TComEntityHeader* e) { store().AddToSelection(false, kind, e); }
};

// Looks up the actions by name and compares caption and help context, then follows one command,
// Delete, through its menu popup twin and toolbar button as the selection comes and goes.
TEST(CommentEditCommands, MenusPopupTwinsAndButtons) {
  TEditWindow t;
  // Captions and help contexts of the Edit menu and the Comment menu.
  const struct {
    const char* name;
    // Compared character for character, ampersands included, so a changed caption in the menus has
    // to be changed here too.
    const char* caption;
    // Read from a dynamic property of the action. A missing property converts to 0, which matches
    // no entry of the table, so a forgotten help context fails as well.
    int help;
  } kItems[] = {
      {"Undo", "Com:Undo(&U)", 5201},
      {"Redo", "Com:Redo(&R)", 5202},
      {"ComDispPrp", "Com:Display Property(&D)", 5203},
      {"ComChg", "Com:Change Property(&P)", 5204},
      {"ComDelete", "Com:Delete(&D)", 5205},
      {"ComMove", "Com:Move(&M)...", 5206},
      {"ComRotScl", "Com:Rotate,Scale Up/Down(&K)...", 5207},
      {"ComToMacro", "Com:Macro-izing(&L)", 5208},
      {"ComBrkMacro", "Com:Macro BreakUp&B)", 5209},
      {"ComSrfWind", "Com:Connect Window with surface(&I)", 5210},
      {"ComCut", "Com:Cut(&T)", 5211},
      {"ComCopy", "Com:Copy(&C)", 5212},
      {"ComPast", "Com:Paste(&P)", 5213},
      {"ComAllSelect", "Com:AllSelect(&A)", 5214},
      {"ComDispON", "Display comment(&A)", 5702},
      {"ReqLinToCom", "Convert Connect Line to Comment(&G)", 5723},
      {"ComViewDToComD", "Convert ViewData to Comment(&Z)...", 5724},
      {"ComUndoBtn", "Undo comment", 5201},
      {"ComDeleteBtn", "Delete cmment", 5203},
      {"ComPastBtn", "Past comment", 5207},
  };
  for (const auto& it : kItems) {
    const QAction* a = t.commands().Action(QString::fromLatin1(it.name));
    ASSERT_NE(a, nullptr) << it.name;
    EXPECT_EQ(a->text().toStdString(), it.caption) << it.name;
    EXPECT_EQ(a->property("helpContext").toInt(), it.help) << it.name;
  }
  auto* bar = t.w->window->findChild<QToolBar*>("ToolbarComEdit");
  ASSERT_NE(bar, nullptr);
  // QToolBar lists separators and embedded widgets among its actions, so they count towards the
  // seven.
  EXPECT_EQ(bar->actions().size(), 7);

  // Nothing selected, nothing to undo: the selection items, Undo and their
  // twins and buttons are off; a selection turns them on.
  TKorvane2Widget* win = t.w->window->ActiveDrawing();
  ASSERT_NE(win, nullptr);
  // The popup is shown once and hidden again before its twins are looked up. The checks below read
  // the twins with the popup closed, so their enabled state has to follow the selection by itself
  // and not wait for the next showing.
  win->ShowPopupMenu1(QPoint(10, 10));
  QMenu* popup = win->PopupMenu1();
  popup->hide();
  QAction* pDelete = popup->findChild<QAction*>("pComDelete");
  QAction* pRot = popup->findChild<QAction*>("pComRotScl");
  ASSERT_NE(pDelete, nullptr);
  ASSERT_NE(pRot, nullptr);
  // The popup words this caption differently from the Edit menu, which has "Rotate", so it is
  // compared on its own.
  EXPECT_EQ(pRot->text().toStdString(), "Com:Rotation,Scale Up/Down(&K)...");
  EXPECT_FALSE(pDelete->isEnabled());
  EXPECT_FALSE(t.commands().Action("ComDeleteBtn")->isEnabled());
  EXPECT_FALSE(t.commands().Action("Undo")->isEnabled());
  ComLinDataTyp* a = t.AddLine(1000);
  t.AddLine(9000);
  EXPECT_TRUE(t.commands().Action("Undo")->isEnabled());
  t.Select(ckLine, a);
  EXPECT_TRUE(pDelete->isEnabled());
  EXPECT_TRUE(t.commands().Action("ComDeleteBtn")->isEnabled());
  // The twin runs the command on its window.
  pDelete->trigger();
  // Only the selected line went. The delete also emptied the selection, which is why the twin is
  // off again although one line is left.
  EXPECT_EQ(LiveCount(t.store(), ckLine), 1);
  EXPECT_FALSE(pDelete->isEnabled());
}

// Two lines are deleted twice, first by Delete and then by Cut. One Undo after Delete brings back
// both; one Undo after Cut brings back just one, because Cut records a separate step for each
// comment.
TEST(CommentEditCommands, DeleteIsOneUndoStepCutOneStepPerComment) {
  TEditWindow t;
  TCommentStore& s = t.store();
  ComLinDataTyp* a = t.AddLine(1000);
  ComLinDataTyp* b = t.AddLine(9000);
  t.Select(ckLine, a);
  t.Select(ckLine, b);
  t.Trigger("ComDelete");
  EXPECT_EQ(LiveCount(s, ckLine), 0);
  EXPECT_EQ(s.SelectedCount(), 0u);
  t.Trigger("Undo");
  EXPECT_EQ(LiveCount(s, ckLine), 2);

  // The pointers are still good for selecting: Undo revived the records themselves and did not
  // make new ones.
  t.Select(ckLine, a);
  t.Select(ckLine, b);
  t.Trigger("ComCut");
  EXPECT_EQ(LiveCount(s, ckLine), 0);
  EXPECT_TRUE(ClipboardHasComments());
  EXPECT_TRUE(t.commands().Action("ComPast")->isEnabled());
  t.Trigger("Undo");
  EXPECT_EQ(LiveCount(s, ckLine), 1);
  EXPECT_EQ(a->deleted, 1);  // the last cut comes back first
  EXPECT_EQ(b->deleted, 0);

  // Paste brings the cut comments back as new ones, selected.
  t.Trigger("ComPast");
  // The one line revived by Undo plus the two pasted ones. The clipboard still holds both cut
  // lines, as Undo does not touch it.
  EXPECT_EQ(LiveCount(s, ckLine), 3);
  EXPECT_EQ(s.SelectedCount(), 2u);
  // CheckInvariants returns a description of what is wrong, so an empty string means the store is
  // consistent.
  EXPECT_EQ(s.CheckInvariants(), "");
}

// Selected control points: a line loses its selected section, a line
// whose every point is selected goes whole; one Undo brings both back.
TEST(CommentEditCommands, DeleteOfSelectedControlPoints) {
  TEditWindow t;
  TCommentStore& s = t.store();
  ComFLinDataTyp tmpl;
  // Starts as null: the first AddPolylinePoint makes the polyline and sets poly, and the later
  // calls append to it. The five points lie at x = 0, 10000, 20000, 30000 and 40000.
  ComFLinDataTyp* poly = nullptr;
  for (int i = 0; i < 5; ++i) {
    ComPntDataTyp p;
    p.x = 10000 * i;
    ComPntDataTyp* point = nullptr;
    s.AddPolylinePoint(nullptr, true, point, tmpl, poly, p);
  }
  ComLinDataTyp* line = t.AddLine(1000);
  // Control points are numbered from 1, so firstPoint is point 1 and its successor is point 2. The
  // cursors below pair each record with that number.
  const ComPntDataTyp* second = poly->firstPoint->next;
  const ComPntDataTyp* third = second->next;
  std::vector<TComSelSection> middle, whole;
  TCommentStore::AppendSection(middle, 2, 3, TVertexCursor{second, 2}, TVertexCursor{third, 3});
  // A line has no point records, so its cursors carry a null pointer and just the number: 1 for
  // the start (x1, y1), 2 for the end (x2, y2). Section 1 to 2 therefore covers the whole line.
  TCommentStore::AppendSection(whole, 1, 2, TVertexCursor{nullptr, 1}, TVertexCursor{nullptr, 2});
  t.Select(ckPolyline, poly);
  // Applies to the comment selected last, so it must directly follow that comment's Select.
  // Selecting the line first would give it the polyline's section.
  s.SetLastSelectionSections(middle);
  t.Select(ckLine, line);
  s.SetLastSelectionSections(whole);
  t.Trigger("ComDelete");
  // The polyline is not shortened in place: the original is marked deleted and what remains of it
  // is added as new polylines. Undo therefore has to revive the original and also take the pieces
  // away, which the final count of exactly 1 checks.
  EXPECT_EQ(poly->deleted, 1);
  EXPECT_EQ(line->deleted, 1);
  EXPECT_GE(LiveCount(s, ckPolyline), 1);
  EXPECT_EQ(s.CheckInvariants(), "");
  t.Trigger("Undo");
  EXPECT_EQ(poly->deleted, 0);
  EXPECT_EQ(line->deleted, 0);
  EXPECT_EQ(LiveCount(s, ckPolyline), 1);
}

// Redo ends the tool first, which clears the selection: no comment that
// Redo deletes can stay selected.
TEST(CommentEditCommands, RedoEndsTheToolAndLeavesNoSelection) {
  TEditWindow t;
  TCommentStore& s = t.store();
  ComLinDataTyp* a = t.AddLine(1000);
  t.Select(ckLine, a);
  t.Trigger("ComDelete");
  t.Trigger("Undo");
  EXPECT_EQ(a->deleted, 0);
  // Selecting records nothing for Undo, so the undone delete can still be redone. The line is now
  // both selected and about to be deleted by Redo.
  t.Select(ckLine, a);
  t.Trigger("Redo");
  EXPECT_EQ(a->deleted, 1);
  EXPECT_EQ(s.SelectedCount(), 0u);
  EXPECT_FALSE(t.commands().Action("Redo")->isEnabled());
}

// Declines the question first and checks that nothing moved, then accepts it and checks how much
// comes back.
TEST(CommentEditCommands, UndoOfAFullOneGroupRingAsksFirst) {
  TEditWindow t;
  TCommentStore& s = t.store();
  // 101 lines deleted by one command: the ring holds the last 100 of its
  // entries, all of one group.
  std::vector<ComLinDataTyp*> lines;
  for (int i = 0; i < 101; ++i) lines.push_back(t.AddLine(100 * i));
  for (ComLinDataTyp* l : lines) t.Select(ckLine, l);
  t.Trigger("ComDelete");
  ASSERT_EQ(s.UndoRingCount(), kUndoRingSize);
  ASSERT_FALSE(s.IsUndoRingOneGroup());

  t.answer = false;
  // Both cursors are kept to show that a declined Undo leaves the ring where it was, not just the
  // comments.
  const int32_t undo = s.UndoCursor(), redo = s.RedoCursor();
  t.Trigger("Undo");
  EXPECT_EQ(t.asked, 1);
  EXPECT_EQ(LiveCount(s, ckLine), 0);
  EXPECT_EQ(s.UndoCursor(), undo);
  EXPECT_EQ(s.RedoCursor(), redo);
  EXPECT_EQ(s.UndoRingCount(), kUndoRingSize);

  // OK takes back what the ring still holds.
  t.answer = true;
  t.Trigger("Undo");
  EXPECT_EQ(t.asked, 2);
  // Of the 101 deletes the ring kept 100. The first line's entry was pushed out by the last one,
  // so lines[0] can't be brought back and stays deleted.
  EXPECT_EQ(LiveCount(s, ckLine), 100);
  EXPECT_EQ(lines[0]->deleted, 1);
}

// Puts one comment in the way of each rule: a line on a shown layer, a line on a hidden one, a
// text whose kind is filtered out, and a macro. The line on the shown layer and the macro are the
// two expected in the selection.
TEST(CommentEditCommands, SelectAllFollowsTheFilterAndTheShownLayers) {
  TEditWindow t;
  TCommentStore& s = t.store();
  ComLinDataTyp* shown = t.AddLine(1000, 1);
  ComLinDataTyp* hidden = t.AddLine(2000, 2);
  ComTxtDatatyp text;
  text.text = std::make_shared<const std::string>("A");
  text.height = text.width = 3000;
  ComTxtDatatyp* tx = nullptr;
  s.AppendTextRecord(nullptr, true, tx, text);
  // A macro refers to its contents through a comment file record of the store, so the record is
  // made first; the macro then carries both the pointer and the same name.
  ComFileDataTyp* sub = s.NewCommentFileRecord();
  sub->name = "*1";
  ComMacDatatyp mac;
  mac.subFile = sub;
  mac.fileName = "*1";
  ComMacDatatyp* m = nullptr;
  s.AppendMacroRecord(nullptr, true, m, mac);
  // A bit mask with layer 1 in the lowest bit: the value 1 shows layer 1 and hides layer 2, where
  // the second line lies.
  s.CommentLayerShown() = 1;  // layer 1 only

  t.p().commentProperties.SelectionFilter.kinds[3] = 0;  // "Text" off
  t.Trigger("ComAllSelect");
  EXPECT_TRUE(s.IsSelected(ckLine, shown));
  EXPECT_FALSE(s.IsSelected(ckLine, hidden));
  EXPECT_FALSE(s.IsSelected(ckText, tx));
  EXPECT_TRUE(s.IsSelected(ckMacro, m));  // macros have no layer
  EXPECT_EQ(s.SelectedCount(), 2u);

  // Select all again adds nothing twice.
  t.Trigger("ComAllSelect");
  EXPECT_EQ(s.SelectedCount(), 2u);
  // Sets the low twenty bits, which shows the second line's layer again.
  s.CommentLayerShown() = 0xFFFFF;
}

TEST(CommentEditCommands, DisplayCommentRedrawsOnlyItsWindow) {
  TEditWindow t;
  ComLinDataTyp l;
  l.lineWidth = 300;
  l.lineColor = 2;
  // At 25 micrometres to a plotter unit this is the diagonal of the 40000 by 20000 plot, so
  // switching comments off is sure to change pixels in a view of the whole drawing.
  l.x1 = 0, l.y1 = 0, l.x2 = 1000000, l.y2 = 500000;
  ComLinDataTyp* e = nullptr;
  t.store().AddLineComment(nullptr, true, e, l);
  TKorvane2Widget* first = t.w->window->ActiveDrawing();
  ASSERT_NE(first, nullptr);
  // Brings the line into the first window's image before the snapshot. Without it, a later redraw
  // for another reason could be mistaken for one made by the command.
  first->Redraw();
  TKorvane2Widget* second = t.w->window->NewDrawingWindow();
  ASSERT_NE(second, nullptr);
  second->DisAllClick();
  // Activation may arrive through the event loop, and the command works on the active window. The
  // wait can run out after 2000 ms, so the assertion after it makes sure of the window before
  // anything is compared.
  kvtest::WaitFor([&] { return t.w->window->ActiveDrawing() == second; }, 2000);
  ASSERT_EQ(t.w->window->ActiveDrawing(), second);
  // copy() gives the snapshot its own pixels, so later drawing into the window's image can't
  // change it.
  const QImage firstBefore = first->BackImage().copy();
  const QImage secondBefore = second->BackImage().copy();

  QAction* on = t.commands().Action("ComDispON");
  // The trigger toggles the item, so the checks below hold only if it starts checked.
  ASSERT_TRUE(on->isChecked());
  on->trigger();
  EXPECT_FALSE(on->isChecked());
  EXPECT_EQ(t.p().settings.CommentDisplayOn, 0);
  EXPECT_NE(second->BackImage(), secondBefore);  // redrawn without comments
  EXPECT_EQ(first->BackImage(), firstBefore);    // not redrawn
  on->trigger();
  EXPECT_TRUE(on->isChecked());
  // Pixel for pixel the same as before, so switching comments off and on leaves no trace in the
  // view.
  EXPECT_EQ(second->BackImage(), secondBefore);
}

// Covers two refusals that come at different moments: with no view data the dialog is still shown
// and the message follows, while a too large drawing never gets as far as the dialog. The counter
// shown tells the two apart.
TEST(CommentEditCommands, ViewDataConversionRefusals) {
  TEditWindow t;
  // A comment file holds no view data.
  const std::string cmt = t.home.root() + "/only.cmt";
  {
    TCommentStore s;
    ComLinDataTyp l;
    l.x2 = 1000;
    ComLinDataTyp* e = nullptr;
    s.AddLineComment(nullptr, false, e, l);
    ASSERT_EQ(WriteCommentFile(s, cmt), 0);
  }
  t.w->window->DoOpen(cmt);
  int shown = 0;
  // Replaces the modal dialog; 1 means accepted and 2 cancelled.
  t.commands().RunDialog = [&](TCommentInputDialog&) {
    ++shown;
    return 1;
  };
  const int before = LiveCount(t.store(), ckLine);
  t.Trigger("ComViewDToComD");
  EXPECT_EQ(shown, 1);
  ASSERT_FALSE(t.sink.messages.empty());
  EXPECT_EQ(t.sink.messages.back(), kViewDataNotFound);
  EXPECT_EQ(LiveCount(t.store(), ckLine), before);

  // A drawing beyond eight digits of plotter units is refused before the
  // dialog.
  const std::string big = t.home.root() + "/big.hgl";
  kvtest::WriteText(big, "IN;SP1;PA0,0;PD30000000,10;");
  t.w->window->DoOpen(big);
  // Cleared after the open, so that the message checked below can only come from the command.
  t.sink.messages.clear();
  t.Trigger("ComViewDToComD");
  // Still 1 from the first refusal: the dialog was not shown a second time.
  EXPECT_EQ(shown, 1);
  ASSERT_FALSE(t.sink.messages.empty());
  EXPECT_EQ(t.sink.messages.back(), kDrawingTooLarge);
}

// The drawing's lines become comments on the dialog's layer, the comments
// there before stay, and a turned view gives the same comments turned.
TEST(CommentEditCommands, ViewDataBecomesCommentsOnTheChosenLayer) {
  using P = std::vector<std::array<int32_t, 4>>;
  // Each call starts a window of its own, converts the plot under the given rotation and returns
  // the sorted boxes of the new comments. Rotation 1 is the unturned view. The drawing's extents
  // and rotation are checked afterwards, since the conversion has to leave the view as it found
  // it.
  auto convert = [](int rotation) {
    TEditWindow t;
    TCommentStore& s = t.store();
    // Lies on layer 1, away from the target layer 5, so that an earlier comment moved or removed
    // by the conversion would be noticed.
    t.AddLine(1000, 1);
    t.p().settings.ViewToCommentLayer = 5;
    TKorvane2Widget* w = t.w->window->ActiveDrawing();
    if (rotation != 1) w->DisRotClick(rotation);
    const TExtents before = t.p().drawing->dl.DrawingExtents;
    t.commands().RunDialog = [](TCommentInputDialog&) { return 1; };
    t.Trigger("ComViewDToComD");
    EXPECT_EQ(t.p().drawing->dl.DrawingExtents, before);
    EXPECT_EQ(t.p().AppliedRotation, rotation);
    EXPECT_EQ(LiveCount(s, ckLine), 1);  // the comment there before
    // Everything converted lies on layer 5; turned back for comparison.
    if (rotation != 1) s.RotateComments(rotation == 2 ? 4 : rotation == 4 ? 2 : 3);
    P out;
    for (uint8_t kind = 0; kind < kComKindCount; ++kind) {
      TComEntityHeader* e = nullptr;
      while (s.NextComment(kind, e)) {
        // The earlier line is left out of the result. The count of 1 above has already shown that
        // no converted comment is of this kind, so nothing converted is skipped here.
        if (kind == ckLine) continue;
        EXPECT_EQ(LayerOf(kind, e), 5);
        out.push_back({e->xmin, e->ymin, e->xmax, e->ymax});
      }
    }
    // Sorted so that the comparison does not depend on the order in which a turned drawing is
    // converted.
    std::sort(out.begin(), out.end());
    return out;
  };
  const P plain = convert(1);
  // Without this, a conversion that produced nothing would pass the comparison below, with two
  // empty lists being equal.
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(convert(2), plain);
}

// Joins the blocks of the display list in chain order, from the head until handle 0. Whole blocks
// are taken, including any part not in use, so equal strings mean that the conversion wrote
// nowhere in them.
std::string DisplayListBytes(const TDisplayList& dl) {
  std::string out;
  for (uint32_t h = dl.DisplayListHead; h; h = dl.NextBlock(h))
    out.append(reinterpret_cast<const char*>(dl.BlockData(h)), kBlockSize);
  return out;
}

// hp2xx's test plots: the conversion adds comments on the chosen layer and
// leaves the display list as it was, byte for byte.
TEST(CommentEditCommands, ViewDataConversionOfTestPlotsKeepsTheDisplayList) {
  const std::filesystem::path plots = "/usr/share/doc/hp2xx/hp-tests";
  if (!std::filesystem::exists(plots)) GTEST_SKIP() << "hp2xx's test plots are not installed";
  TEditWindow t;
  t.commands().RunDialog = [](TCommentInputDialog&) { return 1; };
  t.p().settings.ViewToCommentLayer = 7;
  for (const char* plot : {"arcs.hp", "ci.hp", "colors.hp", "pages.hp"}) {
    const std::string in = t.home.root() + "/" + plot;
    // The plots are opened from copies under the test's home, which keeps the installed ones out
    // of it.
    std::filesystem::copy_file(plots / plot, in, std::filesystem::copy_options::overwrite_existing);
    t.w->window->DoOpen(in);
    const std::string before = DisplayListBytes(t.p().drawing->dl);
    t.Trigger("ComViewDToComD");
    EXPECT_EQ(DisplayListBytes(t.p().drawing->dl), before) << plot;
    // Counts the comments of all kinds by layer. onLayer above 0 shows that the conversion
    // produced something, without which an unchanged display list would prove little.
    int onLayer = 0, elsewhere = 0;
    for (uint8_t kind = 0; kind < kComKindCount; ++kind) {
      TComEntityHeader* e = nullptr;
      while (t.store().NextComment(kind, e)) (LayerOf(kind, e) == 7 ? onLayer : elsewhere) += 1;
    }
    EXPECT_GT(onLayer, 0) << plot;
    EXPECT_EQ(elsewhere, 0) << plot;
  }
}

// Connected lines of the line connection search become one polyline per
// chain; Undo takes them back one by one and the chains are gone.
TEST(CommentEditCommands, ConnectLinesBecomePolylinesEachItsOwnUndoStep) {
  TEditWindow t;
  TChainStore& chains = t.p().drawing->chains;
  chains.ChainCount = 2;
  for (int c = 0; c < 2; ++c) {
    chains.PushEmptyChain();
    // Two segments that meet at a corner. For c = 1 they run from (0, 100) to (400, 100) and on to
    // (400, 500); for c = 0 the same shape lies 100 lower. The second reuses a and changes only
    // what differs, so its start is the first one's end.
    TChainSegment a;
    a.Tag = uint8_t(c + 1);
    a.X1 = 0, a.Y1 = 100.0 * c, a.X2 = 400, a.Y2 = 100.0 * c;
    chains.NewChainSegment(a);
    a.X1 = 400, a.X2 = 400, a.Y2 = 100.0 * c + 400;
    chains.NewChainSegment(a);
  }
  t.Trigger("ReqLinToCom");
  TCommentStore& s = t.store();
  EXPECT_EQ(LiveCount(s, ckPolyline), 2);
  // Head 0 means an empty chain: the conversion uses the chains up, so the command can't turn the
  // same ones into comments twice.
  EXPECT_EQ(chains.ChainHeads[1], 0u);
  t.Trigger("Undo");
  EXPECT_EQ(LiveCount(s, ckPolyline), 1);
  t.Trigger("Undo");
  EXPECT_EQ(LiveCount(s, ckPolyline), 0);
}

// Undo is exact: a scripted run of the commands, undone to its start,
// writes the comment file written there byte for byte; redone, the one
// written at its end.
TEST(CommentEditCommands, UndoAndRedoOfAScriptedRunAreExact) {
  TEditWindow t;
  TCommentStore& s = t.store();
  ComLinDataTyp* a = t.AddLine(1000);
  ComLinDataTyp* b = t.AddLine(9000);
  ComLinDataTyp* c = t.AddLine(17000);
  const std::string start = t.home.root() + "/start.cmt", end = t.home.root() + "/end.cmt",
                    again = t.home.root() + "/again.cmt";
  ASSERT_EQ(WriteCommentFile(t.p(), start), 0);
  // Taken after the three adds, which belong to the starting state and must not be undone. The
  // loop below undoes until the cursor is back here instead of counting commands, because Cut
  // alone leaves two steps, one for each line.
  const int32_t startCursor = s.UndoCursor();

  t.Select(ckLine, a);
  t.Trigger("ComDelete");
  t.Select(ckLine, b);
  t.Select(ckLine, c);
  t.Trigger("ComCut");
  t.Trigger("ComPast");
  TChainStore& chains = t.p().drawing->chains;
  chains.PushEmptyChain();
  TChainSegment seg;
  seg.X2 = 800;
  chains.NewChainSegment(seg);
  // The chain has to be counted as well as filled before the command runs, as in the test of
  // connected lines above.
  chains.ChainCount = 1;
  t.Trigger("ReqLinToCom");
  ASSERT_EQ(WriteCommentFile(t.p(), end), 0);

  while (s.UndoCursor() > startCursor) t.Trigger("Undo");
  ASSERT_EQ(WriteCommentFile(t.p(), again), 0);
  // Equal bytes cover the order of the comments and their properties too, which counting them
  // would miss.
  EXPECT_EQ(ReadBytes(again), ReadBytes(start));
  while (s.RedoCursor() < s.UndoRingCount()) t.Trigger("Redo");
  ASSERT_EQ(WriteCommentFile(t.p(), again), 0);
  EXPECT_EQ(ReadBytes(again), ReadBytes(end));
}

TEST(CommentEditCommands, MoveAndRotateByMouseStartTheirToolsWithTheSelectionKept) {
  TEditWindow t;
  TCommentStore& s = t.store();
  ComLinDataTyp* a = t.AddLine(1000);
  struct TCase {
    const char* command;
    // A method of 0 leaves the point or the angle to the mouse; 1 takes it as typed in the dialog.
    // In all four cases at least one is left to the mouse, so the command starts a tool instead of
    // changing comments at once.
    uint8_t pointMethod, angleMethod;
    uint8_t mode, step;
  };
  // Rotate waits for the angle point at once when the base point was typed.
  for (const TCase c : {TCase{"ComMove", 0, 1, tmMove, 1}, TCase{"ComRotScl", 0, 0, tmRotScl, 1},
                        TCase{"ComRotScl", 0, 1, tmRotScl, 1}, TCase{"ComRotScl", 1, 0, tmRotScl, 2}}) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.pointMethod) +
                 std::to_string(c.angleMethod));
    // Fills the parameters the way the dialog would and accepts.
    t.commands().RunDialog = [&](TCommentInputDialog&) {
      TMoveCopyParams& m = t.p().commentDialogs.MoveCopyParams;
      m.PointMethod = c.pointMethod;
      m.AngleMethod = c.angleMethod;
      m.X = 3000;
      m.Y = 4000;
      return 1;
    };
    // Selected anew in each pass, because ending the tool at the bottom of the loop clears the
    // selection.
    t.Select(ckLine, a);
    const int32_t count = s.UndoRingCount();
    t.sink.messages.clear();
    t.Trigger(c.command);
    EXPECT_TRUE(t.sink.messages.empty());
    EXPECT_EQ(t.p().Input.ToolMode, c.mode);
    EXPECT_EQ(t.p().Input.ToolStep, c.step);
    EXPECT_EQ(s.SelectedCount(), 1u);
    // Starting the tool records nothing: the comments stay as they are until the mouse has
    // supplied what is missing.
    EXPECT_EQ(s.UndoRingCount(), count);
    EXPECT_EQ(a->deleted, 0);
    if (c.step == 2) {
      // With the base point typed, the tool takes it over and starts at step 2, waiting just for
      // the angle.
      EXPECT_EQ(t.w->window->Tools().edit.BaseX, 3000);
      EXPECT_EQ(t.w->window->Tools().edit.BaseY, 4000);
    }
    t.w->window->Tools().SetTool(tmNone);
  }
}

// Returns the end points of the live lines, sorted, so the tests can list what they expect without
// knowing the store's order. Start and end are kept apart and not swapped, so a line turned the
// wrong way round shows up. The cast holds because the walk asks for ckLine alone.
std::vector<std::array<int32_t, 4>> LiveLines(const TCommentStore& s) {
  std::vector<std::array<int32_t, 4>> out;
  TComEntityHeader* e = nullptr;
  while (s.NextComment(ckLine, e)) {
    const auto* l = static_cast<const ComLinDataTyp*>(e);
    out.push_back({l->x1, l->y1, l->x2, l->y2});
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CommentEditCommands, MoveMakesCopiesOrMovesAsOneUndoStep) {
  TEditWindow t;
  TCommentStore& s = t.store();
  ComLinDataTyp* a = t.AddLine(1000);
  int shown = 0;
  t.commands().RunDialog = [&](TCommentInputDialog&) {
    ++shown;
    // In order: copy count, X and Y offset, angle, scale and the two methods, both typed, so the
    // command runs without the mouse. Three copies, each 10000 further right, put the starts at
    // 11000, 21000 and 31000 beside the original at 1000.
    t.p().commentDialogs.MoveCopyParams = {3, 10000, 0, 0, 1, 1, 1};
    return 1;
  };
  t.Select(ckLine, a);
  t.Trigger("ComMove");
  EXPECT_EQ(shown, 1);
  using L = std::array<int32_t, 4>;
  EXPECT_EQ(LiveLines(s), (std::vector<L>{{1000, 1000, 6000, 3000},
                                          {11000, 1000, 16000, 3000},
                                          {21000, 1000, 26000, 3000},
                                          {31000, 1000, 36000, 3000}}));
  EXPECT_EQ(s.SelectedCount(), 0u);
  t.Trigger("Undo");
  EXPECT_EQ(LiveLines(s), (std::vector<L>{{1000, 1000, 6000, 3000}}));

  // Copy count 0 moves.
  t.commands().RunDialog = [&](TCommentInputDialog&) {
    t.p().commentDialogs.MoveCopyParams = {0, 10000, -500, 0, 1, 1, 1};
    return 1;
  };
  t.Select(ckLine, a);
  t.Trigger("ComMove");
  // Moved by (10000, -500): 1000 becomes 11000 and 6000 becomes 16000 in x, 1000 becomes 500 and
  // 3000 becomes 2500 in y. The move adds a new record and marks the original deleted, which is
  // what lets Undo bring back the very same one.
  EXPECT_EQ(LiveLines(s), (std::vector<L>{{11000, 500, 16000, 2500}}));
  EXPECT_EQ(a->deleted, 1);
  t.Trigger("Undo");
  EXPECT_EQ(LiveLines(s), (std::vector<L>{{1000, 1000, 6000, 3000}}));

  // A cancelled dialog changes nothing.
  t.commands().RunDialog = [](TCommentInputDialog&) { return 2; };
  const int32_t count = s.UndoRingCount();
  t.Select(ckLine, a);
  t.Trigger("ComMove");
  EXPECT_EQ(s.UndoRingCount(), count);
}

TEST(CommentEditCommands, RotatedCopiesTurnOnFromCopyToCopy) {
  TEditWindow t;
  TCommentStore& s = t.store();
  ComLinDataTyp l;
  l.x1 = 10000, l.x2 = 20000;
  ComLinDataTyp* a = nullptr;
  s.AddLineComment(nullptr, true, a, l);
  t.commands().RunDialog = [&](TCommentInputDialog&) {
    // Two copies about the base point (0, 0), with an angle of 90 degrees and a scale of 2.
    t.p().commentDialogs.MoveCopyParams = {2, 0, 0, 90, 2, 1, 1};
    return 1;
  };
  using L = std::array<int32_t, 4>;
  // Whole comments: turned by 90 and 180 degrees, scaled by 2 and 4.
  t.Select(ckLine, a);
  t.Trigger("ComRotScl");
  // The first copy takes x = 10000 and 20000 to y = 20000 and 40000. The second builds on it, so
  // its scale is 2 x 2 = 4 and its angle 180 degrees: x = -40000 and -80000.
  EXPECT_EQ(LiveLines(s),
            (std::vector<L>{{-40000, 0, -80000, 0}, {0, 20000, 0, 40000}, {10000, 0, 20000, 0}}));
  t.Trigger("Undo");
  EXPECT_EQ(LiveLines(s), (std::vector<L>{{10000, 0, 20000, 0}}));

  // The end alone selected: each copy from the comment, turned by i x 90
  // degrees and scaled by 2.
  t.Select(ckLine, a);
  std::vector<TComSelSection> sections;
  // A section from point 2 to point 2 holds the line's end alone, so its start has to stay put in
  // the copies.
  TCommentStore::AppendSection(sections, 2, 2, TVertexCursor{nullptr, 2}, TVertexCursor{nullptr, 2});
  s.SetLastSelectionSections(sections);
  t.Trigger("ComRotScl");
  // The start stays at (10000, 0). The end, 20000 from the base point, goes to distance 40000 in
  // both copies, at 90 degrees to (0, 40000) and at 180 degrees to (-40000, 0); unlike above, the
  // scale does not build up.
  EXPECT_EQ(LiveLines(s),
            (std::vector<L>{{10000, 0, -40000, 0}, {10000, 0, 0, 40000}, {10000, 0, 20000, 0}}));
  t.Trigger("Undo");
  EXPECT_EQ(LiveLines(s), (std::vector<L>{{10000, 0, 20000, 0}}));

  // The preview draws turned copies and leaves the store alone.
  t.Select(ckLine, a);
  const int32_t count = s.UndoRingCount();
  t.commands().ComPltRotSclNounArea(*t.w->window->ActiveDrawing(), cpmXor, 0, 0, 45, 3);
  EXPECT_EQ(LiveLines(s), (std::vector<L>{{10000, 0, 20000, 0}}));
  EXPECT_EQ(s.UndoRingCount(), count);
  EXPECT_EQ(s.CheckInvariants(), "");
}

// Goes there and back: two lines become one macro, the macro becomes two lines again, and a second
// break-up then finds no macro among the selected lines.
TEST(CommentEditCommands, MacroizingAndBreakUpReport) {
  TEditWindow t;
  TCommentStore& s = t.store();
  ComLinDataTyp* a = t.AddLine(1000);
  ComLinDataTyp* b = t.AddLine(9000);
  t.Select(ckLine, a);
  t.Select(ckLine, b);
  t.Trigger("ComToMacro");
  ASSERT_EQ(t.sink.messages.size(), 1u);
  // rfind with position 0 matches only at the start of the text. The rest of the macro's name is
  // left open, so the test does not depend on the name chosen.
  EXPECT_EQ(t.sink.messages[0].rfind("Macro-izing was successful. Macro Name=*", 0), 0u)
      << t.sink.messages[0];
  EXPECT_EQ(LiveCount(s, ckLine), 0);
  EXPECT_EQ(LiveCount(s, ckMacro), 1);
  EXPECT_EQ(s.SelectedCount(), 0u);

  t.Trigger("ComAllSelect");
  t.Trigger("ComBrkMacro");
  EXPECT_EQ(t.sink.messages.back(), "Macro-breakdowng was successful. Breakdown macro count=1");
  EXPECT_EQ(LiveCount(s, ckLine), 2);
  EXPECT_EQ(LiveCount(s, ckMacro), 0);

  t.Trigger("ComAllSelect");
  t.Trigger("ComBrkMacro");
  EXPECT_EQ(t.sink.messages.back(), "There was not Macro to breakdown.");
  // Nothing selected: the item is off, and the command itself finds no
  // data.
  EXPECT_FALSE(t.commands().Action("ComToMacro")->isEnabled());
  t.commands().ComToMacroClick(*t.w->window->ActiveDrawing());
  EXPECT_EQ(t.sink.messages.back(), "Data is not found !");
}

// Runs the command twice with the same edits, cancelled and then accepted, on a line and a
// rectangle selected together.
TEST(CommentEditCommands, ChangePropertyAppliesTheChangedFlagsAsOneUndoStep) {
  TEditWindow t;
  TCommentStore& s = t.store();
  ComLinDataTyp* line = t.AddLine(1000);
  ComRecDataTyp r;
  r.xmin = 0, r.ymin = 0, r.xmax = 5000, r.ymax = 4000;
  r.lineWidth = 10;
  ComRecDataTyp* rect = nullptr;
  s.AddRectangleComment(nullptr, true, rect, r);
  TCommentPropertyState& st = t.p().commentProperties;

  int shown = 0;
  // Captured by reference and changed to 1 before the second run, so one dialog replacement serves
  // both the cancelled and the accepted case.
  int result = 2;
  t.commands().RunPropertyDialog = [&](TSetComPrpForm& d) {
    ++shown;
    // Loaded from the first comment of each group, in change mode.
    EXPECT_EQ(st.ComPropertyMode, cpmLines | cpmRectangles);
    // The dialog works in millimetres and the records in hundredths: the line's width of 50 shows
    // as 0.5 and the rectangle's 10 as 0.1.
    EXPECT_DOUBLE_EQ(st.ComChangeValues.lineWidth, 0.5);
    EXPECT_DOUBLE_EQ(st.ComChangeValues.rectWidth, 0.1);
    EXPECT_TRUE(d.ButtonMacReLoad->isHidden());
    EXPECT_TRUE(d.CheckBoxDispDialog->isHidden());
    st.ComChangeValues.lineWidth = 0.254;  // 25.4 hundredths: 25
    st.ComChangeValues.lineShape.lineKind = 4;
    st.ComChangeValues.rectColor = 9;
    // Only properties whose flag is set are applied. The rectangle's width gets no flag, so it
    // must still be 10 afterwards while its colour becomes 9.
    st.ComChangedFlags[cfLineWidth] = 1;
    st.ComChangedFlags[cfLineShape] = 1;
    st.ComChangedFlags[cfRectColor] = 1;
    return result;
  };
  // Cancelled: nothing changes.
  t.Select(ckLine, line);
  t.Select(ckRectangle, rect);
  const int32_t count = s.UndoRingCount();
  t.Trigger("ComChg");
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(s.UndoRingCount(), count);
  EXPECT_EQ(line->deleted, 0);

  result = 1;
  t.Trigger("ComChg");
  EXPECT_EQ(shown, 2);
  // The command puts the mode back when it is done, so that the property dialog next opens for the
  // defaults and not for a change.
  EXPECT_EQ(st.ComPropertyMode, kComPropertyDefaults);
  EXPECT_EQ(s.SelectedCount(), 0u);
  // The changed comments are new records, so they are fetched from the store; line and rect still
  // point to the originals, now marked deleted and waiting for Undo.
  TComEntityHeader* e = nullptr;
  ASSERT_TRUE(s.NextComment(ckLine, e));
  const auto* l = static_cast<const ComLinDataTyp*>(e);
  EXPECT_EQ(l->lineWidth, 25);
  EXPECT_EQ(l->lineKind, 0);
  e = nullptr;
  ASSERT_TRUE(s.NextComment(ckRectangle, e));
  EXPECT_EQ(static_cast<const ComRecDataTyp*>(e)->lineColor, 9);
  EXPECT_EQ(static_cast<const ComRecDataTyp*>(e)->lineWidth, 10);
  t.Trigger("Undo");
  EXPECT_EQ(line->deleted, 0);
  EXPECT_EQ(rect->deleted, 0);
  // Two and not four: Undo took the changed copies away as well as reviving the originals.
  EXPECT_EQ(LiveCount(s, ckLine) + LiveCount(s, ckRectangle), 2);
}

// The double click on a text with the Select tool idle edits the text; a
// cancelled dialog or an empty text changes nothing.
TEST(CommentEditCommands, DoubleClickOnATextEditsIt) {
  TEditWindow t;
  TCommentStore& s = t.store();
  ComTxtDatatyp tmpl;
  tmpl.text = std::make_shared<const std::string>("ABC");
  tmpl.height = 5000, tmpl.width = 4000, tmpl.spacing = 500;
  tmpl.refX = 100000, tmpl.refY = 100000;
  ComTxtDatatyp* text = nullptr;
  s.AddTextComment(nullptr, true, text, tmpl);
  ASSERT_NE(text, nullptr);
  TKorvane2Widget* w = t.w->window->ActiveDrawing();
  // The middle of the text's box, in plotter units: half the sum, divided by 25 micrometres to the
  // unit, hence 50. A box from 100000 to 114000 would give 4280. WorldToClient then turns both
  // values into window pixels in place.
  int32_t cx = (text->xmin + text->xmax) / 50, cy = (text->ymin + text->ymax) / 50;
  w->form().Context().WorldToClient(cx, cy);
  TDrawingTools& tools = t.w->window->Tools();
  tools.StartTool(tmSelect);

  const struct {
    const char* what;
    int result;
    const char* typed;
    bool changes;
  } kCases[] = {
      {"cancelled", 2, "XYZ", false},
      {"an empty text", 1, "", false},
      {"a new text", 1, "XYZ", true},
  };
  // The case that changes the text has to come last: it marks this record deleted, and each pass
  // expects to find "ABC" in the dialog.
  for (const auto& c : kCases) {
    const int32_t count = s.UndoRingCount();
    int asked = 0;
    // Stands in for the text dialog. It changes the text even when it reports a cancel, so the
    // first case shows that the edit is dropped and not merely absent.
    tools.TextDialog = [&](ComTxtDatatyp& edited) {
      ++asked;
      EXPECT_EQ(*edited.text, "ABC") << c.what;
      edited.text = std::make_shared<const std::string>(c.typed);
      return c.result;
    };
    // Step 0 is the idle state in which a double click edits a text.
    t.p().Input.ToolStep = 0;
    ASSERT_TRUE(tools.DoubleClick);
    tools.DoubleClick(*w, QPoint(cx, cy));
    EXPECT_EQ(asked, 1) << c.what;
    // The click counts as used even when nothing was changed. The flag is reset afterwards so that
    // the next pass has to set it itself.
    EXPECT_TRUE(t.p().Input.ClickConsumed) << c.what;
    t.p().Input.ClickConsumed = false;
    // An accepted edit adds exactly one entry, though it deletes the old text and adds a new one,
    // so a single Undo at the end is enough.
    EXPECT_EQ(s.UndoRingCount(), c.changes ? count + 1 : count) << c.what;
    EXPECT_EQ(text->deleted, c.changes ? 1 : 0) << c.what;
  }
  TComEntityHeader* e = nullptr;
  ASSERT_TRUE(s.NextComment(ckText, e));
  EXPECT_EQ(*static_cast<ComTxtDatatyp*>(e)->text, "XYZ");
  t.Trigger("Undo");
  EXPECT_EQ(text->deleted, 0);
  EXPECT_EQ(LiveCount(s, ckText), 1);
}

}  // namespace
