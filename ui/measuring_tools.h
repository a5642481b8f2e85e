// The measuring and search tools of the drawing windows: the state the
// tool windows and the drawing windows share (the pick steps, the scale,
// the picked points and lines), the picks the drawing windows route here
// before their tools and view operations, the openers of the "Request(&R)"
// menu and the Request toolbar's buttons. The windows themselves are in
// ui/dialogs/measuring_dialogs.h.
#pragma once

#include <QObject>
#include <QPoint>
#include <array>
#include <cstdint>
#include <memory>

#include "render/display_list_search.h"

class QMenu;
class QToolBar;

namespace kv {

class TKorvaneMForm;
class TKorvane2Widget;
class TKorvane2Form;
struct TProgramState;
class TReqLinForm;
class TReqDim1Form;
class TReqDim2Form;
class TReqSrfForm;
class TReqTextForm;

// Values shared by the measuring windows and the drawing windows; none is
// kept in the settings file.
struct TMeasuringState {
  // The drawing scale of every measuring window (0.001..1000): lengths are
  // multiplied by it, areas by its square.
  double MeasureScale = 1.0;
  // Points measurement: 0 off, 1 first point wanted, 2 second point wanted,
  // 9 while its window is updated after a move. The surface search sets it
  // to 1 while it waits for clicks.
  uint8_t PointPickState = 0;
  // 0 "Line constituting point near input point", 1 "Input point".
  uint8_t MeasurePointMode = 0;
  // The picked points (world units); a second x of 399,999,999 or more: no
  // second point yet.
  double Point1X = 0, Point1Y = 0, Point2X = 4e8, Point2Y = 0;
  int MeasureWindow = 0;  // the drawing window of the points (1..5)
  // Lines measurement: 0 off, 1 first line wanted, 2 second line wanted.
  uint8_t MeasureLineStep = 0;
  uint8_t MeasureLengthMode = 0;  // 0 centre lines, 1 edge lines
  std::array<TFoundItem, 2> MeasuredLines{};
  // Line connection search: waiting for picks; "Suspend" pressed while a
  // search runs.
  bool LineSearchActive = false;
  bool LineSearchStop = false;
  // Text search.
  bool TextSearchWildcard = true;
  bool TextSearchContinue = false;
  int TextSearchWindow = 0;
};

constexpr char kDataNotFound[] = "Data is not found !";

class TMeasuringTools : public QObject {
  Q_OBJECT
 public:
  TMeasuringTools(TKorvaneMForm& main, TProgramState& program);
  ~TMeasuringTools() override;

  TMeasuringState state;
  TKorvaneMForm& Main() { return main_; }
  TProgramState& Program() { return program_; }
  TKorvane2Widget* Active() const;
  TKorvane2Widget* Window(int slot) const;
  void FocusActiveDrawing();
  void SetCursorAll(int mode);
  void Report(const char* message);

  // The windows, made when first needed.
  TReqLinForm& LinForm();
  TReqDim1Form& Dim1Form();
  TReqDim2Form& Dim2Form();
  TReqSrfForm& SrfForm();
  TReqTextForm& TextForm();
  bool SurfaceWindowShown() const;

  // ---- the openers of "Request(&R)" (each ends the running tool first) ----
  void ReqPenClick();
  void ReqTextClick();
  void ReqDim1Click();
  void ReqDim2Click();
  void ReqLinClick();
  void ReqSrfClick();
  void ReqInFileAttClick();

  // ---- the picks of the drawing windows ----------------------------------------
  // Whether a pick waits (mouse-down is then ignored).
  bool PickPending() const;
  // A move or a release in window w (client pixels); true when taken.
  bool PickMove(TKorvane2Widget& w, QPoint p);
  bool PickUp(TKorvane2Widget& w, int button, QPoint p);
  // The rubber band of the points measurement in its window, drawn again
  // (XOR: drawn twice it is gone).
  void DrawPointsRubberBand();
  // The line connection search from the item w's search found.
  void RunLineSearch(TKorvane2Widget& w);

 private:
  void EndTool();
  bool PointsMove(TKorvane2Widget& w, double x, double y);
  bool PointsUp(TKorvane2Widget& w, double x, double y);
  bool LinesUp(TKorvane2Widget& w, double x, double y);
  bool LineSearchUp(TKorvane2Widget& w, double x, double y);
  // The snap mark of the window the last move was in, drawn again (not
  // while the points measurement takes input points, which draws none).
  void EraseSnapMark(TKorvane2Widget& w, bool withComments, bool inputPointOnly);

  TKorvaneMForm& main_;
  TProgramState& program_;
  std::unique_ptr<TReqLinForm> lin_;
  std::unique_ptr<TReqDim1Form> dim1_;
  std::unique_ptr<TReqDim2Form> dim2_;
  std::unique_ptr<TReqSrfForm> srf_;
  std::unique_ptr<TReqTextForm> text_;
};

// The view of w moves so that the world point is at its centre, and w is
// redrawn.
void CenterViewAt(TKorvane2Widget& w, double x, double y);
// A diagonal cross reaching 4 pixels from a world point, in a colour, pen
// width 1, copy mode.
void DrawFoundMark(TKorvane2Form& f, double x, double y, uint32_t colour);

// Adds the "Request(&R)" items to the menu and the three buttons of the
// Request toolbar ("ReqDimPntBtn", "ReqDimLinBtn", "ReqLinBtn").
void AddRequestMenu(TMeasuringTools& tools, QMenu* menu, QToolBar* toolbar);

}  // namespace kv
