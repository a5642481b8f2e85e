// TDrawingTools: the comment tools of the drawing windows. One object for
// the program (the tool state is program-wide): SetTool ends one tool and
// starts another, FinishTool and SuspendToolForView serve the view
// commands, RedrawToolMarks draws the marks a redraw removed, and the
// drawing windows hand their mouse and key events here (FormMouseDown,
// FormMouseMove, FormMouseUp, FormKeyDown) after the measuring picks. The
// rows of ui/comments/tool_table.h name the handlers of each tool; the Select tool
// is in ui/comments/tool_select.cpp, the drawing tools in ui/comments/tool_drawing.cpp.
//
// Every temporary image (rubber bands, grips, marks) is drawn with a
// self-inverting pen on the window's backing image, so that drawing it a
// second time removes it bit for bit.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/comments/edit_tool_state.h"
#include "ui/comments/tool_state.h"
#include "ui/comments/tool_table.h"

class QMenu;
class QWidget;

namespace kv {

class TCommentLineTools;
class TCommentPainters;
class TCommentStore;
class TKorvaneMForm;
class TKorvane2Widget;
class TXYKeyInForm;
struct TProgramState;

inline constexpr char kCannotInputMore[] = "Cannot input any more!";
inline constexpr char kCommandCannotRun[] = "This command cannot be executed !";
// A bitmap placed by the mouse that cannot be loaded; the tool buttons and
// the keyed coordinates spell it as below.
inline constexpr char kBitmapLoadError[] = "Bitmap file load error !";
inline constexpr char kBimapLoadError[] = "Bimap file load error !";
inline constexpr char kMacroLoadError[] = "Macro file load error !";
inline constexpr char kMixedByteText[] = "Can not use 1 & 2 bytes character";
inline constexpr char kDeleteOnBoundary[] = "Execute line deletion on selected area boundary.";

// Shift, Ctrl and Alt as the key and mouse handlers take them.
enum TShiftState : uint8_t { ssShift = 1, ssCtrl = 2, ssAlt = 4 };

// The questions the tools ask; tests answer them, unattended runs never
// show them (Cancel).
struct TToolQuestions {
  // "Data is not found !" with Retry (true) and Cancel.
  std::function<bool(QWidget* parent, const QString& text)> RetryCancel;
  // An information with OK (true) and Cancel.
  std::function<bool(QWidget* parent, const QString& text)> OkCancel;
};
TToolQuestions DesktopToolQuestions();

class TDrawingTools {
 public:
  TDrawingTools(TKorvaneMForm& main, TProgramState& program);

  TToolState& state;
  // The edit tools' picks, values and marks (ui/comments/edit_tool_state.h).
  TEditToolState edit;
  TToolQuestions Questions = DesktopToolQuestions();
  // The text dialog of the text tool: its result (1 OK, 4 mixed widths,
  // else cancelled); the template's text is what the user typed.
  std::function<int(ComTxtDatatyp& tmpl)> TextDialog;
  // "Com:Delete": deletes the selected comments (the edit commands bind it).
  std::function<void(TKorvane2Widget& w)> DeleteSelected;
  // "Com:Paste" for Shift+Insert and Ctrl+V (the edit commands bind it);
  // unbound, the comments are pasted and the window drawn again.
  std::function<void(TKorvane2Widget& w)> PasteComments;
  // The double click of the left button on a drawing window (the comment
  // edit commands bind it); runs before the press that Qt reports with it.
  std::function<void(TKorvane2Widget& w, QPoint p)> DoubleClick;
  // Letter commands of the popup whose handler is bound: the letter's item
  // enabled (the popup items bind them as they arrive).
  std::function<bool(TKorvane2Widget& w, char letter)> LetterCommand;
  // The coordinate dialog of "Com:Insert Coordinates at Key", prefilled:
  // its result (1 OK, the keyed point in the input's CurrentPoint). Unset,
  // the dialog is shown (cancelled in unattended runs); tests fill its
  // fields or hand back a point.
  std::function<int(TXYKeyInForm& form)> KeyInDialog;
  int BeepCount = 0;

  // ---- the machine --------------------------------------------------------------
  void SetTool(uint8_t mode);
  // SetTool, then the tool's start step (the tool buttons' order).
  void StartTool(uint8_t mode);
  // Enter (twice for the polyline tool), then SetTool(0).
  void FinishTool();
  void SuspendToolForView();
  void RedrawToolMarks(TKorvane2Widget& w);
  // Whether "Com:Insert Coordinates at Key", "Com:Insert Same Point" and
  // the arc items are enabled (SetTool sets them; key S reads them).
  bool KeyInEnabled() const { return keyInEnabled_; }
  bool InsertArcEnabled() const { return insertArcEnabled_; }
  // The polyline tool (re)started with the line properties.
  void ComPLineClick();

  // ---- the point-input aids of the popup menu ------------------------------------
  // "Com:Insert Arc(&A)" (psArc) and "Com:Insert Arc Tangent(&J)"
  // (psTangent): the polyline's next vertex; nothing outside tmPLine.
  void InsertArcClick(uint8_t subMode);
  // "Com:Insert Same Point(&S)": the next input point snaps to an existing
  // point.
  void SameXYInClick();
  // "Com:Insert-Grid ON(&G)": comment points snap to the insert grid, on or
  // off, checked in every window.
  void InsertGridClick();
  // "Com:Insert Coordinates at Key(&X)": a keyed point for the running
  // tool (ui/comments/tool_key_in.cpp).
  void XYKeyInClick(TKorvane2Widget& w);
  // "Com:Next Same Point(&N)": the next coincident point or comment
  // (ui/comments/tool_next_point.cpp).
  void NextSamePointClick(TKorvane2Widget& w);
  // "Com:Next Same Point(&N)" enabled in every drawing window exactly
  // while a snapped point is remembered.
  void EnableNextSamePoint(bool on);
  bool NextSamePointEnabled() const { return nextSameEnabled_; }
  // "Select comment(&E)" of the popup and key E: the main window's Select
  // button toggled.
  void SelectCommentClick();
  // "Select comment" pressed unless its button is already down (Select
  // all).
  void PressSelectComment();
  // The popup's point-input items of a drawing window, appended in their
  // order with their current enabling.
  void AddPopupItems(QMenu* popup, TKorvane2Widget& w);
  // "Move" with input by mouse: the move tool waits for its base point;
  // the selection stays.
  void StartMoveByMouse();
  // "Rotate/Scale" with input by mouse: the rotate tool waits for its base
  // point, or for the angle point when the base point was entered.
  void StartRotateByMouse(bool baseEntered);
  // Drops every pointer into the comment store (before the store is
  // emptied or replaced; no tool may run).
  void ForgetComments();

  // ---- events (client pixels; buttons 0 left, 1 right, 2 middle) ---------------
  // Each returns false when the event is not the tools' (the window's view
  // operations take it).
  bool MouseDown(TKorvane2Widget& w, int button, QPoint p, uint8_t shift);
  bool MouseMove(TKorvane2Widget& w, QPoint p);
  bool MouseUp(TKorvane2Widget& w, int button, QPoint p, uint8_t shift);
  // A key; Qt's key code and the shift state.
  void KeyDown(TKorvane2Widget& w, int key, uint8_t shift);

  // ---- the handlers of the table (public for the table) --------------------------
  void EndRect(TKorvane2Widget& w, uint8_t newMode);
  void EndText(TKorvane2Widget& w, uint8_t newMode);
  void EndPolyline(TKorvane2Widget& w, uint8_t newMode);
  void EndPlaced(TKorvane2Widget& w, uint8_t newMode);
  void RedrawSelectMarks(TKorvane2Widget& w);
  void MoveSelect(TKorvane2Widget& w, int32_t x, int32_t y);
  void MoveLine(TKorvane2Widget& w, int32_t x, int32_t y);
  void MoveFreeLine(TKorvane2Widget& w, int32_t x, int32_t y);
  void MoveRect(TKorvane2Widget& w, int32_t x, int32_t y);
  void MoveText(TKorvane2Widget& w, int32_t x, int32_t y);
  void MovePolyline(TKorvane2Widget& w, int32_t x, int32_t y);
  void CommitSelect(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void CommitLine(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void CommitFreeLine(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void CommitRect(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void CommitText(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void CommitPolyline(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  // The edit tools (ui/comments/tool_edit.cpp, ui/comments/tool_lines.cpp).
  void EndSection(TKorvane2Widget& w, uint8_t newMode);
  void RedrawSectionMarks(TKorvane2Widget& w);
  void MoveSection(TKorvane2Widget& w, int32_t x, int32_t y);
  void CommitSection(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void EndVertexShape(TKorvane2Widget& w, uint8_t newMode);
  void RedrawVertexShapeMarks(TKorvane2Widget& w);
  void MoveVertexShape(TKorvane2Widget& w, int32_t x, int32_t y);
  void CommitVertexShape(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void EndOffset(TKorvane2Widget& w, uint8_t newMode);
  void RedrawOffsetMarks(TKorvane2Widget& w);
  void MoveOffset(TKorvane2Widget& w, int32_t x, int32_t y);
  void CommitOffset(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void EndLongLine(TKorvane2Widget& w, uint8_t newMode);
  void MoveLongLine(TKorvane2Widget& w, int32_t x, int32_t y);
  void CommitLongLine(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void EndTrim(TKorvane2Widget& w, uint8_t newMode);
  void RedrawTrimMarks(TKorvane2Widget& w);
  void MoveTrim(TKorvane2Widget& w, int32_t x, int32_t y);
  void CommitTrim(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void EndConnect(TKorvane2Widget& w, uint8_t newMode);
  void RedrawConnectMarks(TKorvane2Widget& w);
  void MoveConnect(TKorvane2Widget& w, int32_t x, int32_t y);
  void CommitConnect(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void EndArc(TKorvane2Widget& w, uint8_t newMode);
  void MoveArc(TKorvane2Widget& w, int32_t x, int32_t y);
  void CommitArc(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void EndMove(TKorvane2Widget& w, uint8_t newMode);
  void MoveMove(TKorvane2Widget& w, int32_t x, int32_t y);
  void CommitMove(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void EndRotate(TKorvane2Widget& w, uint8_t newMode);
  void MoveRotate(TKorvane2Widget& w, int32_t x, int32_t y);
  void CommitRotate(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void EndDimension(TKorvane2Widget& w, uint8_t newMode);
  void RedrawDimensionMarks(TKorvane2Widget& w);
  void MoveDimension(TKorvane2Widget& w, int32_t x, int32_t y);
  void CommitDimension(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);
  void EndPolygon(TKorvane2Widget& w, uint8_t newMode);
  void MovePolygon(TKorvane2Widget& w, int32_t x, int32_t y);
  void CommitPolygon(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y);

 private:
  friend struct TToolDraw;
  TCommentStore* Store() const;
  TKorvane2Widget* Active() const;
  void ReportError(const char* text) const;
  void Beep();
  bool Unattended() const;
  int32_t PickTolerance(TKorvane2Widget& w) const;
  void ClientToComment(TKorvane2Widget& w, QPoint p, double& x, double& y) const;
  void ClientToCommentInt(TKorvane2Widget& w, QPoint p, int32_t& x, int32_t& y) const;
  bool SnapsNow(const TToolRow& row) const;
  // What a left-button release commits, at a point in comment units (the
  // release point on the grid, or a keyed point).
  void CommitAt(TKorvane2Widget& w, int32_t x, int32_t y);
  void ForgetPictureMarks();
  void SetMenuState(uint8_t mode);
  // Same-point snapping and the point a commit takes: false when the
  // commit stops ("Data is not found !").
  void SnapToSamePoint(TKorvane2Widget& w, int32_t& x, int32_t& y, bool drawCross = true);
  bool TakePoint(TKorvane2Widget& w, uint8_t step, int32_t& x, int32_t& y);
  void EraseSameCross(TKorvane2Widget& w);

  // ---- the Select tool (ui/comments/tool_select.cpp) ----
  void SelectMouseDown(TKorvane2Widget& w, uint8_t shift);
  void EraseHover(TKorvane2Widget& w);
  void Paste(TKorvane2Widget& w);
  void DrawSelectionGrips(TKorvane2Widget& w);
  void ClearSelectionShown(TKorvane2Widget& w);
  void PickAt(TKorvane2Widget& w, int32_t x, int32_t y);
  void ToggleSectionPick(TKorvane2Widget& w, uint8_t kind, TComEntityHeader* e, const TVertexCursor& v);
  void SelectCommentsInArea(TKorvane2Widget& w);
  void DrawAreaPolygon(TKorvane2Widget& w);
  // The drags of ui/comments/tool_drag.cpp: the preview of a move (false: nothing
  // moved) and its commit.
  bool MoveDragPreview(TKorvane2Widget& w, int32_t x, int32_t y);
  void CommitDrag(TKorvane2Widget& w, uint8_t step, uint8_t shift);
  void KeySelect(TKorvane2Widget& w, int key);
  bool AreaPolygonClick(TKorvane2Widget& w, uint8_t step);

  // ---- the drawing tools (ui/comments/tool_drawing.cpp) ----
  void StartBand();
  void AppendFreePoint(int32_t x, int32_t y);
  ComRecDataTyp& RectTemplate();
  void PlaceTemplate(int32_t x, int32_t y);
  void DrawLineBand(TKorvane2Widget& w);
  void DrawRectBand(TKorvane2Widget& w);
  void DrawPlacedBand(TKorvane2Widget& w);
  void DrawPolylineXor(TKorvane2Widget& w);
  void CreateRect(TKorvane2Widget& w);
  void KeyPolyline(TKorvane2Widget& w, int key);
  // The tangent input of the polyline: false when the move ends there.
  bool TangentMove(TKorvane2Widget& w, int32_t x, int32_t y, bool& erased);
  void EraseTangentMark(TKorvane2Widget& w);
  void MoveFirstPoint(TKorvane2Widget& w, TComPointF p, bool& erased);
  void FinishPolylineInput(TKorvane2Widget& w);
  void DisposePolylineInput(TKorvane2Widget& w);
  void LineToPolyline();

  // ---- the edit tools (ui/comments/tool_edit.cpp, ui/comments/tool_lines.cpp) ----
  TCommentLineTools& LineTools(TKorvane2Widget& w);
  void DropLineTools();
  bool KeyEdit(TKorvane2Widget& w, int key);
  void DrawSectionHover(TKorvane2Widget& w);
  void DrawSectionSquares(TKorvane2Widget& w);
  void DrawRoute(TKorvane2Widget& w);
  void ApplyRoute(TKorvane2Widget& w, bool straighten);
  void DisposeRoute(TKorvane2Widget& w);
  void RunSectionDialog(TKorvane2Widget& w);
  void DrawVertexShapeMarks(TKorvane2Widget& w);
  void DrawOffsetGrips(TKorvane2Widget& w);
  void DrawMark(TKorvane2Widget& w, const TComMarkRecord& m);
  void DrawPolygonBand(TKorvane2Widget& w);
  bool ArcAllNumeric() const;
  // The long line through (x, y) at the tool's angle, clipped to the
  // drawing's extents: false when it misses them.
  bool LongLineThrough(int32_t x, int32_t y, ComLinDataTyp& t) const;
  int FixedDimensionPoints(uint8_t step) const;
  void DrawDimensionMarks(TKorvane2Widget& w, uint8_t step);
  bool SearchDimensionItem(TKorvane2Widget& w, bool second);
  void DrawArcBand(TKorvane2Widget& w);
  void DrawArcRadiusLine(TKorvane2Widget& w);
  bool FarFromBase(TKorvane2Widget& w, int32_t x, int32_t y) const;
  void DrawBaseLine(TKorvane2Widget& w);
  void DrawRotateBand(TKorvane2Widget& w);
  bool FollowFromBase(TKorvane2Widget& w, int32_t& x, int32_t& y);
  bool TakeBasePoint(TKorvane2Widget& w, int32_t x, int32_t y);
  bool TakeEndPoint(TKorvane2Widget& w, int32_t x, int32_t y);
  void StartByMouse(uint8_t mode, uint8_t step);
  void ShowNotFoundOk(TKorvane2Widget& w);

  // ---- keyed coordinates (ui/comments/tool_key_in.cpp) ----
  bool AskKeyedPoint();
  void KeyInPlaced(TKorvane2Widget& w, int32_t x, int32_t y);
  void KeyInPolyline(TKorvane2Widget& w, int32_t x, int32_t y);
  void EndPolylineByButton();

  // ---- the next coincident point (ui/comments/tool_next_point.cpp) ----
  bool NextSelectHit(TKorvane2Widget& w);
  bool NextToolHit(TKorvane2Widget& w, int32_t& x, int32_t& y);
  void MoveInputToHit(TKorvane2Widget& w, int32_t x, int32_t y);

  TKorvaneMForm& main_;
  TProgramState& program_;
  bool keyInEnabled_ = false;
  bool insertArcEnabled_ = false;
  bool nextSameEnabled_ = false;
  // The shift state of the event being handled and its release point
  // (comment units, not on the grid).
  uint8_t pressShift_ = 0;
  int32_t releaseX_ = 0, releaseY_ = 0;
  // The rubber band of the line and rectangle tools, and of the text,
  // bitmap or macro, is on the picture.
  bool bandShown_ = false;
  bool placedShown_ = false;
  std::unique_ptr<TCommentLineTools> lineTools_;
  // The coordinate dialog, made at its first use and kept (its kind and
  // polar values stay for the next use).
  QPointer<TXYKeyInForm> keyInForm_;
};

}  // namespace kv
