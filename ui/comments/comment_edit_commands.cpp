/*
 * Provides the editing commands for comments in the Edit and Comment menus, on a toolbar and in
 * the popup of a drawing window. Their actions all call Run, which picks the window and stops when
 * there is no window or no store, so the handlers use Store() without a check. A handler typically
 * changes the store, erases the old picture of a comment and paints the new one. Enabling comes
 * back the other way: the store's observer calls and the clipboard's signal lead to ApplyEnabling,
 * which switches four lists of actions.
 */
#include "ui/comments/comment_edit_commands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/open_drawing.h"
#include "comments/comment_chain_conversion.h"
#include "comments/comment_layer.h"
#include "comments/comment_macros.h"
#include "comments/comment_objects.h"
#include "comments/comment_selection_ops.h"
#include "comments/comment_store.h"
#include "model/numeric.h"
#include "program/color_index.h"
#include "program/error_report.h"
#include "program/open_dispatcher.h"
#include "program/system_helpers.h"
#include "render/comment_painters.h"
#include "render/comment_view_conversion.h"
#include "render/drawing_window.h"
#include "ui/comments/comment_commands.h"
#include "ui/comments/comment_edit_selection.h"
#include "ui/comments/comment_info_dialog.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/comment_property_dialog.h"
#include "ui/comments/comment_text_dialog.h"
#include "ui/comments/drawing_tools.h"
#include "ui/message_parent.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"
#include "ui/windows/xor_marks.h"

namespace kv {

using namespace edit_commands;

namespace {

// Decides which list an action joins. egAlways has no list, so ApplyEnabling does not touch such
// an action.
enum TEnableGroup : uint8_t { egAlways, egUndo, egRedo, egSelection, egPaste };

}  // namespace

// ---- construction ---------------------------------------------------------------------------

struct TComEditCommands::TItem {
  // The action's object name, by which Action(), the letters and the popup twins find it.
  const char* name;
  const char* caption;
  const char* popupCaption;  // nil: no popup twin
  int help;
  // The member function that Run calls with the chosen window.
  THandler handler;
  uint8_t group;
};

TComEditCommands::TComEditCommands(TKorvaneMForm& main, TProgramState& program, QMenu* edit, QMenu* comment,
                                   QToolBar* toolbar)
    : QObject(&main), main_(main), program_(program) {
  setObjectName("ComEditCommands");
  // The dialogs are reached through replaceable hooks; these defaults run them modally. For the
  // property dialog 1 stands for accepted and 2 for any other end.
  RunDialog = [](TCommentInputDialog& d) { return d.Execute(); };
  RunPropertyDialog = [](TSetComPrpForm& d) { return d.exec() == QDialog::Accepted ? 1 : 2; };
  AskOkCancel = [](QWidget* parent, const QString& text) {
    return ShowMessageBox(parent, QMessageBox::Warning, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
  };
  // Must come before ApplyEnabling at the end, which works on the lists filled here.
  Build(edit, comment, toolbar);
  TDrawingTools& tools = main_.Tools();
  // These hooks call the handlers directly on the tool's own window, without Run's fallback to the
  // active one.
  tools.DeleteSelected = [this](TKorvane2Widget& w) { ComDeleteClick(w); };
  tools.PasteComments = [this](TKorvane2Widget& w) { ComPastClick(w); };
  tools.DoubleClick = [this](TKorvane2Widget& w, QPoint p) { FormDblClick(w, p); };
  // The popup's letters run the enabled popup items.
  tools.LetterCommand = [this](TKorvane2Widget& w, char letter) {
    static const std::pair<char, const char*> kLetters[] = {
        {'B', "ComBrkMacro"}, {'C', "ComCopy"}, {'D', "ComDelete"},  {'I', "ComSrfWind"}, {'K', "ComRotScl"},
        {'L', "ComToMacro"},  {'M', "ComMove"}, {'P', "ComPast"},    {'R', "Redo"},       {'T', "ComCut"},
        {'U', "Undo"},        {'V', "ComChg"},  {'W', "ComDispPrp"},
    };
    // The letter is looked up in the table, its name in the actions and the same name in the
    // handlers: 'W' leads to "ComDispPrp" and so to ComDispPrpClick. An unknown letter or a
    // disabled item gives false, which tells the caller that nothing was run.
    for (const auto& [l, name] : kLetters) {
      if (l != letter) continue;
      QAction* a = Action(QString::fromLatin1(name));
      if (!a || !a->isEnabled()) return false;
      for (const auto& [n, h] : handlers_)
        if (n == a->objectName()) Run(h, &w);
      return true;
    }
    return false;
  };
  // The flags are read once here, as the observer calls report only later changes. An undo cursor
  // of 1 means there is nothing to undo, and a redo cursor that has reached the ring's count means
  // there is nothing to redo.
  if (TCommentStore* s = Store()) {
    s->AddObserver(this);
    canUndo_ = s->UndoCursor() > 1;
    canRedo_ = s->RedoCursor() < s->UndoRingCount();
    selectionOn_ = s->SelectedCount() > 0;
  }
  // The signal also comes when another program changes the clipboard, which can turn Paste on or
  // off.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ClipboardChanged(); });
  ApplyEnabling();
}

TComEditCommands::~TComEditCommands() {
  // The tools' hooks need no unbinding: the main window frees its tools
  // before its children.
  if (TCommentStore* s = Store()) s->RemoveObserver(this);
}

namespace {

// The Edit menu's items; a nil name is a separator.
constexpr int kEditItemCount = 17;

}  // namespace

void TComEditCommands::Build(QMenu* edit, QMenu* comment, QToolBar* toolbar) {
  using C = TComEditCommands;
  // Order here is order in the menu, and kEditItemCount must match the rows. The captions of some
  // items carry other access letters in the popup, because the two menus hold different
  // neighbours.
  static const TItem kEdit[kEditItemCount] = {
      {"Undo", "Com:Undo(&U)", "Com:Undo(&U)", 5201, &C::UndoClick, egUndo},
      {"Redo", "Com:Redo(&R)", "Com:Redo(&R)", 5202, &C::RedoClick, egRedo},
      {nullptr, nullptr, nullptr, 0, nullptr, 0},
      {"ComDispPrp", "Com:Display Property(&D)", "Com:Display Property(&W)", 5203, &C::ComDispPrpClick,
       egSelection},
      {"ComChg", "Com:Change Property(&P)", "Com:Change Property(&V)", 5204, &C::ComChgClick, egSelection},
      {"ComDelete", "Com:Delete(&D)", "Com:Delete(&D)", 5205, &C::ComDeleteClick, egSelection},
      {"ComMove", "Com:Move(&M)...", "Com:Move(&M)...", 5206, &C::ComMoveClick, egSelection},
      {"ComRotScl", "Com:Rotate,Scale Up/Down(&K)...", "Com:Rotation,Scale Up/Down(&K)...", 5207,
       &C::ComRotSclClick, egSelection},
      {"ComToMacro", "Com:Macro-izing(&L)", "Com:Macro-izing(&L)", 5208, &C::ComToMacroClick, egSelection},
      {"ComBrkMacro", "Com:Macro BreakUp&B)", "Com:Macro BreakUp(&B)", 5209, &C::ComBrkMacroClick,
       egSelection},
      {"ComSrfWind", "Com:Connect Window with surface(&I)", "Com:Connect Window with surface(&I)", 5210,
       &C::ComSrfWindClick, egSelection},
      {nullptr, nullptr, nullptr, 0, nullptr, 0},
      {"ComCut", "Com:Cut(&T)", "Com:Cut(&T)", 5211, &C::ComCutClick, egSelection},
      {"ComCopy", "Com:Copy(&C)", "Com:Copy(&C)", 5212, &C::ComCopyClick, egSelection},
      {"ComPast", "Com:Paste(&P)", "Com:Paste(&P)", 5213, &C::ComPastClick, egPaste},
      {nullptr, nullptr, nullptr, 0, nullptr, 0},
      {"ComAllSelect", "Com:AllSelect(&A)", nullptr, 5214, &C::ComAllSelectClick, egAlways},
  };
  // Gives the list for an enabling group, or null for items that stay enabled.
  auto group = [this](uint8_t g) -> std::vector<QAction*>* {
    switch (g) {
      case egUndo: return &undo_;
      case egRedo: return &redo_;
      case egSelection: return &selection_;
      case egPaste: return &paste_;
      default: return nullptr;
    }
  };
  for (const TItem& it : kEdit) {
    if (!it.name) {
      edit->addSeparator();
      continue;
    }
    // No fixed window is given, so the action works on whichever drawing is active when it is
    // triggered.
    QAction* a = MakeAction(QString::fromLatin1(it.name), tr(it.caption), QString(), it.help, it.handler,
                            this, nullptr);
    edit->addAction(a);
    if (auto* g = group(it.group)) g->push_back(a);
  }

  dispOn_ =
      MakeAction("ComDispON", tr("Display comment(&A)"), QString(), 5702, &C::ComDispONClick, this, nullptr);
  dispOn_->setCheckable(true);
  // Starts from the stored setting; ComDispONClick keeps the two in step afterwards.
  dispOn_->setChecked(program_.settings.CommentDisplayOn != 0);
  comment->addAction(dispOn_);
  comment->addSeparator();
  QAction* linToCom = MakeAction("ReqLinToCom", tr("Convert Connect Line to Comment(&G)"), QString(), 5723,
                                 &C::ReqLinToComClick, this, nullptr);
  comment->addAction(linToCom);
  comment->addAction(MakeAction("ComViewDToComD", tr("Convert ViewData to Comment(&Z)..."), QString(), 5724,
                                &C::ComViewDToComDClick, this, nullptr));
  // The conversion needs a chain of the line connection search.
  connect(comment, &QMenu::aboutToShow, this, [this, linToCom] {
    // Tested each time the menu opens, since no signal here tells when chains come or go. The
    // drawing is tested first because the chains are reached through it.
    linToCom->setEnabled(program_.drawing && program_.drawing->chains.ChainCount > 0 &&
                         program_.drawing->chains.ChainHeads[1] != 0);
  });

  // The buttons are actions of their own with their own names. They share handlers and enabling
  // groups with the menu items, so a button and its menu item switch together.
  struct TButton {
    const char* name;
    const char* hint;
    int help;
    THandler handler;
    uint8_t group;
  };
  static const TButton kButtons[] = {
      {"ComUndoBtn", "Undo comment", 5201, &C::UndoClick, egUndo},
      {"ComRedoBtn", "Redo comment", 5202, &C::RedoClick, egRedo},
      {"ComDeleteBtn", "Delete cmment", 5203, &C::ComDeleteClick, egSelection},
      {"ComChgParBtn", "Change comment property", 5204, &C::ComChgClick, egSelection},
      {"ComCutBtn", "Cut comment", 5205, &C::ComCutClick, egSelection},
      {"ComCopyBtn", "Copy comment", 5206, &C::ComCopyClick, egSelection},
      {"ComPastBtn", "Past comment", 5207, &C::ComPastClick, egPaste},
  };
  for (const TButton& b : kButtons) {
    QAction* a =
        MakeAction(QString::fromLatin1(b.name), tr(b.hint), tr(b.hint), b.help, b.handler, this, nullptr);
    toolbar->addAction(a);
    if (auto* g = group(b.group)) g->push_back(a);
  }
}

// Makes an action and registers it under its name. A `fixed` window binds the action to that
// window, which must then outlive it; null leaves the choice to Run.
QAction* TComEditCommands::MakeAction(const QString& name, const QString& text, const QString& hint, int help,
                                      THandler h, QObject* owner, TKorvane2Widget* fixed) {
  QAction* a = new QAction(text, owner);
  a->setObjectName(name);
  if (!hint.isEmpty()) {
    a->setStatusTip(hint);
    a->setToolTip(hint);
  }
  a->setProperty("helpContext", help);
  connect(a, &QAction::triggered, this, [this, h, fixed] { Run(h, fixed); });
  // Popup twins and letter commands look the handler up in this list, so names must stay unique in
  // it.
  handlers_.emplace_back(name, h);
  all_.push_back(a);
  return a;
}

void TComEditCommands::AddPopupItems(QMenu* popup, TKorvane2Widget& w) {
  // The twins follow their main items' captions, names and enabling.
  const std::vector<std::pair<const char*, const char*>> twins = {
      {"Undo", "Com:Undo(&U)"},
      {"Redo", "Com:Redo(&R)"},
      {nullptr, nullptr},
      {"ComDispPrp", "Com:Display Property(&W)"},
      {"ComChg", "Com:Change Property(&V)"},
      {"ComDelete", "Com:Delete(&D)"},
      {"ComMove", "Com:Move(&M)..."},
      {"ComRotScl", "Com:Rotation,Scale Up/Down(&K)..."},
      {"ComToMacro", "Com:Macro-izing(&L)"},
      {"ComBrkMacro", "Com:Macro BreakUp(&B)"},
      {"ComSrfWind", "Com:Connect Window with surface(&I)"},
      {nullptr, nullptr},
      {"ComCut", "Com:Cut(&T)"},
      {"ComCopy", "Com:Copy(&C)"},
      {"ComPast", "Com:Paste(&P)"},
  };
  popup->addSeparator();
  for (const auto& [name, caption] : twins) {
    if (!name) {
      popup->addSeparator();
      continue;
    }
    const QAction* main = Action(QString::fromLatin1(name));
    if (!main) continue;
    // The twin runs the same handler on its own window.
    QAction* a = new QAction(tr(caption), popup);
    // The prefix turns "Undo" into "pUndo". Twins enter neither all_ nor handlers_, so searches by
    // name find just the main items.
    a->setObjectName(QStringLiteral("p") + QString::fromLatin1(name));
    a->setProperty("helpContext", main->property("helpContext"));
    // The window is captured by reference, so the popup must not be used after its window is gone.
    for (const auto& [n, h] : handlers_)
      if (n == main->objectName()) connect(a, &QAction::triggered, this, [this, h, &w] { Run(h, &w); });
    popup->addAction(a);
    // Finds the list that holds the main item, so that the twin joins the same one. The twin is
    // added after the loops, because adding to a list while walking it would invalidate the
    // iterators.
    std::vector<QAction*>* g = nullptr;
    for (std::vector<QAction*>* list : {&undo_, &redo_, &selection_, &paste_})
      for (QAction* x : *list)
        if (x == main) g = list;
    if (g) g->push_back(a);
    // ApplyEnabling reaches the twin only at the next change, so it takes over the present state
    // here.
    a->setEnabled(main->isEnabled());
    // The popup owns its twins and deletes them with itself. Their pointers must leave the lists,
    // or the next ApplyEnabling would call into deleted actions.
    connect(a, &QObject::destroyed, this, [this, a] {
      for (std::vector<QAction*>* list : {&undo_, &redo_, &selection_, &paste_}) std::erase(*list, a);
    });
  }
}

// Returns null for an unknown name, which callers have to check.
QAction* TComEditCommands::Action(const QString& name) const {
  for (QAction* a : all_)
    if (a->objectName() == name) return a;
  return nullptr;
}

// ---- enabling ---------------------------------------------------------------------------------

void TComEditCommands::UndoRedoChanged(bool canUndo, bool canRedo) {
  canUndo_ = canUndo;
  canRedo_ = canRedo;
  ApplyEnabling();
}

void TComEditCommands::SelectionCommandsChanged(bool enabled) {
  selectionOn_ = enabled;
  ApplyEnabling();
}

void TComEditCommands::ClipboardChanged() { ApplyEnabling(); }

// Undo, redo and selection use the flags kept from the last notice. Paste has no flag and is asked
// of the clipboard on each call, so any change of state refreshes it as well.
void TComEditCommands::ApplyEnabling() {
  for (QAction* a : undo_) a->setEnabled(canUndo_);
  for (QAction* a : redo_) a->setEnabled(canRedo_);
  for (QAction* a : selection_) a->setEnabled(selectionOn_);
  const bool paste = ClipboardHasComments();
  for (QAction* a : paste_) a->setEnabled(paste);
}

// ---- helpers ------------------------------------------------------------------------------------

void TComEditCommands::Run(THandler h, TKorvane2Widget* fixed) {
  // A popup twin or a letter brings its own window; menu and toolbar actions take the active
  // drawing.
  TKorvane2Widget* w = fixed ? fixed : main_.ActiveDrawing();
  if (!w || !Store()) return;
  (this->*h)(*w);
}

TCommentStore* TComEditCommands::Store() const { return CommentStoreOf(program_); }

void TComEditCommands::EndTool(TKorvane2Widget& w) {
  main_.Tools().SetTool(tmNone);
  w.update();
}

void TComEditCommands::ErasePickedGrip(TKorvane2Widget& w) { ErasePickedGripOf(w, main_.Tools().state); }

TSelectionFilter& TComEditCommands::Filter() { return program_.commentProperties.SelectionFilter; }

// True through either the stored selection filter or the running tool's own state.
bool TComEditCommands::DeleteInAreaMode() {
  return Filter().deleteInAreaBoundary != 0 || main_.Tools().state.DeleteInArea;
}

// ---- undo and redo ------------------------------------------------------------------------------

void TComEditCommands::UndoClick(TKorvane2Widget& w) {
  TCommentStore& s = *Store();
  // The tool is ended even if the question below is then answered with Cancel.
  EndTool(w);
  // When the ring holds more than one group the user must agree first; without a hook to ask,
  // nothing is undone.
  if (!s.IsUndoRingOneGroup() &&
      !(AskOkCancel && AskOkCancel(&main_, QString::fromUtf8(kUndoMiddleQuestion))))
    return;
  TEditFrame frame(w, s, main_.Tools().state);
  std::vector<int32_t> touched;
  s.UndoGroup(&touched);
  for (const int32_t i : touched) {
    // The ring entries stay readable after the undo and hold both states. The new state is wiped
    // before the old one is painted, as wiping afterwards would also remove parts that the two
    // share.
    const TComUndoEntry& u = s.UndoEntry(i);
    frame.Draw(cpmErase, u.kind, u.newEntity);
    frame.Draw(cpmCopy, u.kind, u.oldEntity);
  }
}

void TComEditCommands::RedoClick(TKorvane2Widget& w) {
  TCommentStore& s = *Store();
  EndTool(w);
  TMirrorScope mirror(w.form());
  // May be null. The redo itself still takes place then, and only the painting is left out.
  TCommentPainters* p = w.form().CommentPainters();
  std::vector<int32_t> touched;
  s.RedoGroup(&touched);
  for (const int32_t i : touched) {
    const TComUndoEntry& u = s.UndoEntry(i);
    if (!p) break;
    // The reverse of the undo: the old state goes and the new one appears. An entry can lack
    // either side, so each is tested.
    if (u.oldEntity) p->DrawComment(cpmErase, u.kind, u.oldEntity);
    if (u.newEntity) p->DrawComment(cpmCopy, u.kind, u.newEntity);
  }
  w.ShowCommentChanges();
}

// ---- delete, cut, copy, paste -----------------------------------------------------------------

void TComEditCommands::ComDeleteClick(TKorvane2Widget& w) {
  TCommentStore& s = *Store();
  TEditFrame frame(w, s, main_.Tools().state);
  // In area mode the selection is not looked at: the outline entered with the tool decides what
  // goes.
  if (DeleteInAreaMode()) {
    // The area outline being entered goes; the lines lose what lies inside.
    TToolState& t = main_.Tools().state;
    // A copy is closed for drawing, so the points entered so far stay as they are. An outline of
    // kind 0 with 3 points becomes 0, 1, 2, 0 with a count of 4; without a free slot it stays
    // open.
    TAreaInput shown = t.Area;
    if (shown.kind == 0 && shown.count < TComArea::kSlots) {
      shown.x[std::size_t(shown.count)] = shown.x[0];
      shown.y[std::size_t(shown.count)] = shown.y[0];
      ++shown.count;
    }
    DrawInputPoints(w.form(), shown);
    TComArea area;
    area.rectangle = t.Area.kind == 1 ? 1 : 0;
    // One slot is kept back for the closing point. With three corners n is 3 and x[3] repeats
    // x[0], without being counted in n.
    area.n = uint8_t(std::clamp(t.Area.count, 0, TComArea::kSlots - 1));
    for (int i = 0; i < area.n; ++i) {
      area.x[std::size_t(i)] = t.Area.x[std::size_t(i)];
      area.y[std::size_t(i)] = t.Area.y[std::size_t(i)];
    }
    area.x[area.n] = area.x[0];
    area.y[area.n] = area.y[0];
    // The deletion needs a painter to update the picture as it goes, so without one the store is
    // left unchanged.
    if (TCommentPainters* p = frame.Painter()) DeleteInAreaBoundary(s, area, *p);
    return;
  }
  // Counts the deletions made. Each one after the first is joined to the undo group, so one undo
  // brings back the whole selection: of three comments, the second and third are joined to the
  // first.
  int made = 0;
  for (const TSelected& e : SelectedEntities(s)) {
    frame.Draw(cpmErase, e.kind, e.entity);
    // Only some sections of this comment are selected. They are cut out, and what remains comes
    // back as the polyline `rest`, which is painted in place of the old one.
    if (HasSections(e)) {
      TComEntityHeader* entity = e.entity;
      ComFLinDataTyp* rest = nullptr;
      DeletePolylineSections(s, e.kind, entity, rest, e.sections);
      if (rest) frame.Draw(cpmCopy, ckPolyline, rest);
      // Nothing applied: the comment stays as it was.
      if (!rest && !e.entity->deleted) {
        frame.Draw(cpmCopy, e.kind, e.entity);
        // Leaves `made` as it was. If this comment were counted, the next real deletion would be
        // joined to the undo entry of an earlier command.
        continue;
      }
    } else {
      s.MarkCommentDeleted(e.kind, e.entity);
    }
    if (made++ > 0) s.JoinLastUndoToGroup();
  }
}

void TComEditCommands::ComCutClick(TKorvane2Widget& w) {
  TCommentStore& s = *Store();
  TEditFrame frame(w, s, main_.Tools().state);
  // Has to come before the deletions, because the stream is encoded from the comments still
  // selected.
  CopyCommentsToClipboard(s);
  // Whole comments, each its own undo step.
  for (const TSelected& e : SelectedEntities(s)) {
    // Selected sections make no difference here, unlike in ComDeleteClick.
    frame.Draw(cpmErase, e.kind, e.entity);
    s.MarkCommentDeleted(e.kind, e.entity);
  }
}

void TComEditCommands::ComCopyClick(TKorvane2Widget& w) {
  TCommentStore& s = *Store();
  TEditFrame frame(w, s, main_.Tools().state);
  CopyCommentsToClipboard(s);
}

void TComEditCommands::ComPastClick(TKorvane2Widget& w) {
  TCommentStore& s = *Store();
  TMirrorScope mirror(w.form());
  TCommentPainters* p = w.form().CommentPainters();
  SetPltMarkPen(w.form());
  // The grips are drawn from the selection, so the old ones must be dealt with before
  // ClearSelection empties it.
  if (p) p->DrawSelectionGrips();
  s.ClearSelection();
  // "Select comment" pressed: button, menu item and tool agree.
  if (program_.Input.ToolMode == tmNone) main_.Tools().SelectCommentClick();
  // The result needs no check: an error has been reported already, and comments read before it
  // stay and are shown below.
  PasteCommentsFromClipboard(program_);
  if (p) {
    // The selection was emptied above, so what it holds now came from the paste.
    for (const TSelected& e : SelectedEntities(s)) p->DrawComment(cpmCopy, e.kind, e.entity);
    SetPltMarkPen(w.form());
    p->DrawSelectionGrips();
  }
  // Pasted comments sit in the store's drawing order, under or over the
  // others as a full picture shows them.
  w.ShowCommentChanges();
}

// ---- select all, display --------------------------------------------------------------------

void TComEditCommands::ComAllSelectClick(TKorvane2Widget& w) {
  TCommentStore& s = *Store();
  main_.Tools().PressSelectComment();
  TMirrorScope mirror(w.form());
  SetPltMarkPen(w.form());
  TCommentPainters* p = w.form().CommentPainters();
  const ComPntDataTyp none;
  // Goes through the comments kind by kind; a null entity starts each walk.
  for (uint8_t kind = 0; kind < kComKindCount; ++kind) {
    TComEntityHeader* e = nullptr;
    while (s.NextComment(kind, e)) {
      // Macros skip the layer test and are taken whether or not their layer is shown.
      if (kind != ckMacro && !s.IsLayerShown(LayerOf(kind, e))) continue;
      // Comments selected before are passed over, so they are not added twice and their grips are
      // not drawn a second time.
      if (!FilterAllows(Filter(), kind, e) || s.IsSelected(kind, e)) continue;
      s.AddToSelection(true, kind, e);
      if (p) p->DrawGrips(1, kind, nullptr, 0, none, e);
    }
  }
  w.update();
}

void TComEditCommands::ComDispONClick(TKorvane2Widget& w) {
  uint8_t& on = program_.settings.CommentDisplayOn;
  // Any value other than 0 counts as on and becomes 0.
  on = on ? 0 : 1;
  // One menu serves every window.
  dispOn_->setChecked(on != 0);
  w.Redraw();
}

void TComEditCommands::ComDispPrpClick(TKorvane2Widget& /*w*/) {
  // Made at the first call and then kept; the main window owns it.
  if (!info_) {
    info_ = new TReqComLinPntForm(program_, &main_);
    info_->setObjectName("ReqComLinPntForm");
  }
  // Set on each call, since the form lives on while the open drawing may have changed.
  info_->SetStore(Store());
  info_->show();
  // Called by hand in addition to show(), so a form that is already visible is brought up to date
  // too.
  info_->FormShow();
}

// ---- conversions --------------------------------------------------------------------------------

void TComEditCommands::ReqLinToComClick(TKorvane2Widget& w) {
  TCommentStore& s = *Store();
  // Needs an open drawing; the menu item is enabled only when there is one with a chain.
  TDrawing& d = *program_.drawing;
  const TSettings& set = program_.settings;
  TChainConversionOptions o;
  o.page = d.dl.CurrentPage;
  o.pitch = set.LineCommentArrowLength;
  // Four gap lengths are packed into one 32-bit setting, lowest byte first: 0x04030201 gives the
  // gaps 1, 2, 3 and 4.
  for (int k = 0; k < 4; ++k) o.gaps[std::size_t(k)] = uint8_t(uint32_t(set.LineCommentGaps) >> (8 * k));
  o.hatchPitch = set.HatchPitch;
  o.colorOfPen = [this](uint8_t pen) { return RgbToColorIndex(program_.pens.PenTableColors[pen]); };
  // Runs for each finished polyline, so the new comments are painted while the conversion goes on.
  o.finished = [&w](const ComFLinDataTyp& polyline) {
    TMirrorScope mirror(w.form());
    if (TCommentPainters* p = w.form().CommentPainters()) p->DrawComment(cpmCopy, ckPolyline, &polyline);
  };
  ConvertChainsToComments(s, d.chains, o);
  // The chains are used up by the conversion and freed, so the same ones cannot be converted
  // twice.
  d.chains.FreeAllChains();
  w.update();
}

void TComEditCommands::ComViewDToComDClick(TKorvane2Widget& w) {
  EndTool(w);
  const TExtents& e = program_.drawing->dl.DrawingExtents;
  constexpr int64_t kLimit = 21474836;
  // All four edges are tested before the dialog and before the file is read again, so a refusal
  // changes neither the comments nor the drawing.
  if (std::llabs(e.xmin) > kLimit || std::llabs(e.ymin) > kLimit || std::llabs(e.xmax) > kLimit ||
      std::llabs(e.ymax) > kLimit) {
    ReportError(program_.run, kDrawingTooLarge);
    return;
  }
  // An unattended run shows no dialog and goes on with 1. In the window a missing hook gives 2,
  // which stops below.
  int result = 1;
  if (program_.run.RunMode == ' ') {
    TComViewToComForm dialog(program_, &main_);
    result = RunDialog ? RunDialog(dialog) : 2;
  }
  // Stands before the check of the dialog's result, so a comment file is reported whatever the
  // dialog answered.
  if (FileTypeOfExtension(program_.settings, program_.CurrentFileName) == ftCommentFile) {
    ReportError(program_.run, kViewDataNotFound);
    return;
  }
  if (result != 1) return;
  TCommentStore& s = *Store();
  TDrawing& d = *program_.drawing;
  TSettings& set = program_.settings;
  // Undone by the restore at the end. There is no return in between, and one added later would
  // leave the wait cursor on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Both are put back later: the file is read twice below, and the first reading runs with the
  // text correction reset.
  const TExtents extents = d.dl.DrawingExtents;
  const auto rates = set.TextCorrectionRates;
  // The drawing read again as it stands in the file, the comments kept.
  ResetTextCorrection(set);
  OpenDrawingFile(program_, d, program_.CurrentFileName, false);
  set.TextCorrectionRates = rates;
  int32_t rotation = program_.AppliedRotation;
  if (rotation != 1) {
    // The data are unturned now: the comments follow them.
    s.RotateComments(rotation == 4 ? 2 : rotation == 2 ? 4 : 3);
    rotation = 1;
  }
  ComViewDToComDOpen(w.form(), s, set, program_.run, set.ViewToCommentLayer);
  // The user's rates must stand before the second reading, which brings the picture back with its
  // text correction.
  set.TextCorrectionRates = rates;
  OpenDrawingFile(program_, d, program_.CurrentFileName, false);
  // Back to the user's turn, the comments with the drawing.
  RotateDrawing(d, set.RequestedRotation, rotation);
  // The local value went into RotateDrawing as 1, because the file had just been read unturned.
  program_.AppliedRotation = rotation;
  // Puts back the extents from before the two readings.
  d.dl.DrawingExtents = extents;
  w.DisAgnClick();
  QApplication::restoreOverrideCursor();
}

// ---- double click --------------------------------------------------------------------------------

void TComEditCommands::FormDblClick(TKorvane2Widget& w, QPoint point) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  // Only the selection tool at its first step reacts; in the middle of an entry a double click is
  // left alone.
  if (in.ToolMode != tmSelect || in.ToolStep != 0 || !store) return;
  TDrawingTools& tools = main_.Tools();
  // Declared outside the block below, so the mirror scope ends before a dialog opens or an edit
  // frame starts.
  TComSearchState found;
  {
    TMirrorScope mirror(w.form());
    ErasePickedGrip(w);
    double x = point.x(), y = point.y();
    w.form().ClientToWorld(x, y);
    TComPickRequest r;
    // World units become the micrometres of the comments by the factor 25: a pick at (40, 80) is
    // searched at (1000, 2000).
    r.pickX = x * 25;
    r.pickY = y * 25;
    r.pickTolerance = RoundSaturate(w.form().view.SnapTolerance);
    r.filter = Filter();
    FindCommentPoint(*store, r, found);
  }
  // Set before looking at what was found, so a double click on an empty spot is used up as well.
  in.ClickConsumed = true;
  w.update();
  if (!found.entity) return;
  // Only texts are edited directly; every other kind goes to the property change command.
  if (found.kind != ckText) return ComChgClick(w);
  auto* text = static_cast<ComTxtDatatyp*>(found.entity);
  // The dialog works on a copy, so cancelling it or leaving the text empty keeps the comment as it
  // was.
  ComTxtDatatyp edited = *text;
  const int result = tools.TextDialog ? tools.TextDialog(edited) : 2;
  if (result != 1 || !edited.text || edited.text->empty()) return;
  TEditFrame frame(w, *store, tools.state);
  // Wiped before the replacement, while `text` still describes what is on the screen.
  frame.Draw(cpmErase, ckText, text);
  // Starts again from the stored comment and takes over only the text, charset and font name.
  // Other fields the dialog may have changed are not kept.
  ComTxtDatatyp t = *text;
  t.text = edited.text;
  t.charset = edited.charset;
  t.fontName = edited.fontName;
  store->ReplaceTextComment(2, text, t);
  frame.Draw(cpmCopy, ckText, text);
}

}  // namespace kv
