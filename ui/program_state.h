// The state of the running program: its context (settings, pen tables, the
// work folder, run mode, message sink and the layers' calls), the one
// drawing that every drawing window shows, and the values the windows share
// (rotation, zoom area, the five window slots). main makes the one object.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "model/drawing.h"
#include "program/program_context.h"
#include "ui/comments/comment_questions.h"
#include "ui/comments/tool_state.h"
#include "ui/windows/mouse_view.h"
#include "ui/windows/view_commands.h"

namespace kv {

class TKorvane2Widget;

inline constexpr int kMaxDrawingWindows = 5;
inline constexpr char kVersionText[] = "Version 10.06";

struct TProgramState : TProgramContext {
  TCommandLine commandLine;
  TWindowPlacement window;
  std::unique_ptr<TDrawing> drawing;

  bool StartFailed = false;
  bool FirstPaintPending = true;
  std::string CurrentFileName;
  std::string OutputFileName;
  std::string ArchiveFileName;  // the archive of an opened member
  bool OpenedFromArchive = false;
  // The file-open dialog's archive member choice: the mask of the members
  // listed, the last extracted member (in the work folder's "Temp") and
  // whether the dialog opened a drawing itself (preview mode).
  std::string ArchiveMemberMask = "*";
  std::string ExtractedMemberPath;
  bool OpenedInsideDialog = false;

  // The quarter turn the data were last turned to (1..4); the chosen one is
  // settings.RequestedRotation.
  int AppliedRotation = 1;
  TViewRect ZoomArea{-20, -20, 1020, 1020};
  bool ZoomAreaFromOtherWindow = false;
  // "DragMode(&C)": scroll bars track while the thumb is dragged.
  bool DragModeOn = false;
  // "Zooming ON/OFF of ZoomIcon(&Z)": "ZoomWindow1..5" zoom the window
  // they raise.
  bool ZoomIconZooms = true;

  std::array<TKorvane2Widget*, kMaxDrawingWindows> DrawingWindows{};
  std::array<bool, kMaxDrawingWindows> DrawingWindowUsed{};
  int CurrentWindow = 0;  // 1..5, 0 before the first window
  int CursorMode = 2, PreviousCursorMode = 2;

  // Mouse input: the tool state, a wheel zoom, scroll-bar change or redraw
  // in progress (no second one starts), a render of a drag step into a
  // backing image in progress, the drawing window of the last mouse move,
  // and the plotter units shown beside the coordinates (a double click on
  // the status bar).
  TInputState Input;
  TToolState Tool;
  bool ViewBusy = false;
  bool BufferedRenderRunning = false;
  int PointerWindowIndex = 0;
  bool ShowPlotterUnits = false;
  // The save question and dialog of the comment file; tests answer them.
  TCommentQuestions CommentQuestions = DesktopCommentQuestions();
};

}  // namespace kv
