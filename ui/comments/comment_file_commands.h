// The two commands that open the new comment file dialog: "Create new
// comment(&E)..." writes an empty comment file of the chosen drawing area
// and opens it; "Com:Set Draw Area(&D)..." gives the comments opened alone
// the chosen drawing area.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QMenu;

#include "model/display_list.h"
#include "ui/program_state.h"

namespace kv {

class TKorvaneMForm;
struct TDialogHooks;
class TNewCmtFileDlg;

// The drawing area of the dialog's fields (display unit) in plotter units:
// the origin negated, then width and height added.
struct TDrawArea {
  int32_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  int32_t height = 0;  // round(height in plotter units)
};
TDrawArea DrawAreaOfFields(uint8_t unit, double width, double height, double originX, double originY);

// After OK in create mode: asks before overwriting an existing file, writes
// the empty comment file and names it the current file. The path to open,
// or empty when the user declined or the file could not be written
// (reported).
std::string CreateCommentFileFromDialog(TProgramState& program, const TNewCmtFileDlg& dialog,
                                        const TDialogHooks& hooks);

// After OK in draw-area mode: the drawing extents (with the 20-unit margin,
// also page 1's), the comment extent, the zoom area; the comments are
// marked modified. Nothing is redrawn.
void ApplyCommentDrawArea(TProgramState& program, const TNewCmtFileDlg& dialog);

// "Create new comment(&E)..." into the File menu and "Com:Set Draw
// Area(&D)..." into the Set menu (enabled while the current file is a
// ".cmt" file). The dialog is made once, as a child of the window.
void AddCommentFileCommands(TKorvaneMForm& window, TProgramState& program, QMenu* file, QMenu* set);

}  // namespace kv
