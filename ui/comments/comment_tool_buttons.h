// TComToolButtons: the "Comment Tool" toolbar of the main window and the
// Comment menu's tool selectors. One checkable button per comment tool in an
// exclusive-optional group (at most one down): pressing a button asks for
// the new comment's properties when the user wants that, shows the tool's
// input dialog, fills the input record from the defaults and starts the
// tool; releasing it ends the tool. The menu items trigger the buttons, so
// item, button and tool mode always agree; SetTool(0) releases every
// button. Also "Set comment property", "Set Property(&P)...", "Display
// comment tool(&D)" and the toolbar's visibility.
//
// One object per main window (a child of it, found with findChild). Its
// dialogs and messages go through replaceable members, which tests answer
// and unattended runs never show.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QActionGroup;
class QMenu;
class QToolBar;

namespace kv {

class TCommentInputDialog;
class TComArcInputForm;
class TComDimInputForm;
class TComLngLinInputForm;
class TComOffSetLinForm;
class TComRegPolygonForm;
class TKorvaneMForm;
class TSetChgLinRForm;
class TSetComPrpForm;
struct TProgramState;

// The properties question's kinds: rectangle, long circle, polyline (also
// arcs, free curves and regular polygons), line, text, bitmap, macro.
enum TNewCommentKind : uint8_t {
  nckRectangle = 0,
  nckLongCircle = 1,
  nckPolyline = 2,
  nckLine = 3,
  nckText = 4,
  nckBitmap = 5,
  nckMacro = 6,
};

inline constexpr char kConnectArcCaption[] = "Arc inserted in line connection point";

class TComToolButtons final : public QObject {
  Q_OBJECT
 public:
  // Fills the toolbar and adds the selectors to the Comment menu (after
  // "Display comment(&A)", which TComEditCommands added before).
  TComToolButtons(TKorvaneMForm& main, TProgramState& program, QMenu* comment, QToolBar* toolbar);
  ~TComToolButtons() override;

  // The tool button or menu item of that object name.
  QAction* Button(const QString& name) const;
  QAction* MenuItem(const QString& name) const;
  QActionGroup* Group() const { return group_; }

  // Asks for the properties of a new comment of the kind (larger kinds:
  // every group); false when the user cancelled (the tool is ended then).
  bool AskNewCommentProperties(uint8_t kind);

  // ---- the button handlers (run after the button toggled) -----------------------
  void ButtonSelect97Click();
  void ButtonDelWinLinM1Click();
  void ButtonLine97Click();
  void ButtonLongLine97Click();
  void ButtonPLine97Click();
  void ButtonFreeLine97Click();
  void ButtonArc97Click();
  void ButtonRPolygon97Click();
  void ButtonOffSetLinClick();
  void ButtonRect97Click();
  void ButtonLongCir97Click();
  void ButtonText97Click();
  void ButtonBmp97Click();
  void ButtonMac97Click();
  void ButtonDim97Click();
  void ButtonEditFLin297Click();
  void ButtonChgLinR97Click();
  void ButtonTrim97Click();
  void ButtonConnect97Click();
  // "Set comment property" and "Set Property(&P)...".
  void ButtonSetPrp97Click();
  // "Display comment tool(&D)": the toolbar shown or hidden.
  void ComToolDisplayClick();
  // The toolbar was shown or hidden (also by its own close).
  void ToolbarCommentVisibleChanged(bool visible);

 protected:
  // The toolbar's own show and hide (not those of the main window).
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  // ---- dialogs and messages (tests answer them) --------------------------------------
  // The comment input dialogs; 1 for OK.
  std::function<int(TCommentInputDialog&)> RunDialog;
  // The property dialog, loaded for its mask; 1 for OK.
  std::function<int(TSetComPrpForm&)> RunPropertyDialog;
  // The dimension dialog; 1 for OK.
  std::function<int(TComDimInputForm&)> RunDimDialog;

  // The kept dialogs (made at their first use).
  TComLngLinInputForm& LongLineForm();
  TComArcInputForm& ArcForm();
  TComRegPolygonForm& PolygonForm();
  TComOffSetLinForm& OffsetForm();
  TSetChgLinRForm& VertexShapeForm();

 private:
  using THandler = void (TComToolButtons::*)();
  struct TButtonRow;
  void Build(QMenu* comment, QToolBar* toolbar);
  // The toggle of a button: released → the tool ends; pressed → the
  // handler.
  void Pressed(QAction* button, THandler h, bool checked);
  bool Usable() const;
  // Unattended runs show no dialog: each is cancelled.
  bool Unattended() const;
  // Comments displayed and the layer marked used.
  void CommentsOn();
  void MarkLayerUsed(uint8_t layer);
  void StartSelect(bool deleteInArea);
  void StartRectangle(uint8_t mode, uint8_t kind);
  int Dialog(TCommentInputDialog& d);
  // The property dialog reduced to the groups of a page mask (0: all of
  // it) through RunPropertyDialog: 1 on OK.
  int PropertyDialog(uint8_t pageMask, bool rectTool);
  // The property dialog on one kind's page: the defaults copied in, and on
  // OK the kind's part stored back.
  bool AskPage(uint8_t kind, bool rectTool);
  void Report(const std::string& text) const;

  TKorvaneMForm& main_;
  TProgramState& program_;
  QActionGroup* group_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QAction* toolDisplay_ = nullptr;
  // Children of the main window, kept for the run.
  TComLngLinInputForm* longLine_ = nullptr;
  TComArcInputForm* arc_ = nullptr;
  TComRegPolygonForm* polygon_ = nullptr;
  TComOffSetLinForm* offset_ = nullptr;
  TSetChgLinRForm* vertexShape_ = nullptr;
};

}  // namespace kv
