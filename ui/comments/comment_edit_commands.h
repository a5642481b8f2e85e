// The comment edit commands of the drawing windows: the "Com:" items of the
// Edit menu and their popup twins, "Display comment(&A)", the two
// conversions into comments and the "Comment Edit Tool" toolbar. Each
// command works on the active drawing window and the store's selection:
// erase before change (pen mode 0), draw the result (pen mode 4), grips in
// XOR, and group its undo entries so that one Undo takes back one command
// (Cut and the connected-line conversion leave theirs apart).
//
// One object per main window (a child of it); the drawing windows add the
// popup twins to their popup menus through AddPopupItems.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <vector>

#include "comments/comment_search.h"
#include "comments/comment_store.h"

class QAction;
class QMenu;
class QToolBar;

namespace kv {

class TKorvaneMForm;
class TKorvane2Widget;
class TCommentInputDialog;
class TSetComPrpForm;
class TReqComLinPntForm;
struct TProgramState;

inline constexpr char kUndoMiddleQuestion[] =
    "Since there is too much Undo data, it can Undo only to the middle.\r\nDoes it execute ?";
inline constexpr char kViewDataNotFound[] = "View data not found !";

class TComEditCommands final : public QObject, public TCommentObserver {
  Q_OBJECT
 public:
  // Adds the items to the Edit and Comment menus and the buttons to the
  // "Comment Edit Tool" toolbar.
  TComEditCommands(TKorvaneMForm& main, TProgramState& program, QMenu* edit, QMenu* comment,
                   QToolBar* toolbar);
  ~TComEditCommands() override;

  // The popup twins of the Edit items at the end of a drawing window's
  // popup menu, enabled as their main-menu items.
  void AddPopupItems(QMenu* popup, TKorvane2Widget& w);

  // ---- the handlers (on the given window) ------------------------------------------
  void UndoClick(TKorvane2Widget& w);
  void RedoClick(TKorvane2Widget& w);
  void ComDispPrpClick(TKorvane2Widget& w);
  void ComChgClick(TKorvane2Widget& w);
  void ComDeleteClick(TKorvane2Widget& w);
  void ComMoveClick(TKorvane2Widget& w);
  void ComRotSclClick(TKorvane2Widget& w);
  void ComToMacroClick(TKorvane2Widget& w);
  void ComBrkMacroClick(TKorvane2Widget& w);
  void ComSrfWindClick(TKorvane2Widget& w);
  void ComCutClick(TKorvane2Widget& w);
  void ComCopyClick(TKorvane2Widget& w);
  void ComPastClick(TKorvane2Widget& w);
  void ComAllSelectClick(TKorvane2Widget& w);
  void ComDispONClick(TKorvane2Widget& w);
  void ReqLinToComClick(TKorvane2Widget& w);
  void ComViewDToComDClick(TKorvane2Widget& w);

  // Move or copy the selection by the Move dialog's offset and copy count.
  void ComMoveExec(TKorvane2Widget& w);
  // Rotate and scale the selection about the base point (micrometres,
  // degrees), or make n copies.
  void ComRotSclExec(TKorvane2Widget& w, int32_t copies, int32_t baseX, int32_t baseY, double angle,
                     double scale);
  // The selection drawn as the rotation would leave it, from temporary
  // copies; the store does not change.
  void ComPltRotSclNounArea(TKorvane2Widget& w, uint8_t penMode, int32_t baseX, int32_t baseY, double angle,
                            double scale);

  // The main-menu item of a name ("Undo", "ComDelete", ...), the popup
  // twins carry the name with "p" before it, the buttons their own names.
  QAction* Action(const QString& name) const;

  // The double click of the left button: a text opens the text dialog,
  // any other comment Change property; the click is marked consumed.
  void FormDblClick(TKorvane2Widget& w, QPoint p);

  // How the commands show their dialogs (modal by default); tests answer
  // them. The result is 1 for OK.
  std::function<int(TCommentInputDialog&)> RunDialog;
  // The property dialog in change mode, loaded and arranged: 1 for OK.
  std::function<int(TSetComPrpForm&)> RunPropertyDialog;
  // The Undo warning with OK and Cancel: true for OK.
  std::function<bool(QWidget* parent, const QString& text)> AskOkCancel;
  // The property information window, made at its first use.
  TReqComLinPntForm* InfoWindow() const { return info_; }

  // ---- TCommentObserver ---------------------------------------------------------------
  void UndoRedoChanged(bool canUndo, bool canRedo) override;
  void SelectionCommandsChanged(bool enabled) override;

 private:
  using THandler = void (TComEditCommands::*)(TKorvane2Widget&);
  struct TItem;
  void Build(QMenu* edit, QMenu* comment, QToolBar* toolbar);
  QAction* MakeAction(const QString& name, const QString& text, const QString& hint, int help, THandler h,
                      QObject* owner, TKorvane2Widget* fixed);
  void Run(THandler h, TKorvane2Widget* fixed);
  void ApplyEnabling();
  void ClipboardChanged();
  TCommentStore* Store() const;
  // Ends the running tool (SetTool(0)): the selection's grips are erased
  // and the selection cleared with it.
  void EndTool(TKorvane2Widget& w);
  // Erases the feedback of the grip the Select tool picked and forgets it.
  void ErasePickedGrip(TKorvane2Widget& w);
  TSelectionFilter& Filter();
  bool DeleteInAreaMode();
  void DrawResult(TKorvane2Widget& w, uint8_t kind, const TComEntityHeader* e);

  TKorvaneMForm& main_;
  TProgramState& program_;
  std::vector<QAction*> undo_, redo_, selection_, paste_;
  std::vector<QAction*> all_;
  std::vector<std::pair<QString, THandler>> handlers_;  // by item name
  QAction* dispOn_ = nullptr;
  bool canUndo_ = false, canRedo_ = false, selectionOn_ = false;
  TReqComLinPntForm* info_ = nullptr;
};

}  // namespace kv
