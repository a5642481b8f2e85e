/*
 * Two menu items, one making an empty comment file and one changing the draw area of the current
 * one, share a single dialog per main window. Each ends the running comment tool, sets the
 * dialog's mode and goes on only when Execute gives 1. Both then turn the fields into corners in
 * plotter units through DrawAreaOfFields. Creation writes the corners to a new file and opens it;
 * the area change puts them into the program state and the loaded drawing, then zooms the active
 * window.
 */
#include "ui/comments/comment_file_commands.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "comments/comment_file.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "model/drawing.h"
#include "model/plotter_units.h"
#include "program/display_units.h"
#include "program/error_report.h"
#include "ui/comments/comment_commands.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/drawing_tools.h"
#include "ui/dialogs/settings_fields.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"

namespace kv {

namespace {
// Clamped while still a double, since converting an out-of-range value to int32_t is undefined.
int32_t Plotter(double value, double factor) {
  const double r = std::nearbyint(value * factor * kPlotterUnitsPerMm);
  return int32_t(std::clamp(r, -2147483647.0, 2147483647.0));
}
}  // namespace

// The origin fields give how far zero lies inside the area, so they are negated: origin X 100 and
// width 400, in plotter units, give xmin -100 and xmax 300. The sums are made in 64 bits and
// clamped. An unknown unit index falls back to the first unit.
TDrawArea DrawAreaOfFields(uint8_t unit, double width, double height, double originX, double originY) {
  const double f = LengthUnits[unit < kLengthUnitCount ? unit : 0].factor;
  TDrawArea a;
  a.xmin = Plotter(-originX, f);
  a.ymin = Plotter(-originY, f);
  a.height = Plotter(height, f);
  a.xmax = int32_t(std::clamp<int64_t>(int64_t(Plotter(width, f)) + a.xmin, INT32_MIN, INT32_MAX));
  a.ymax = int32_t(std::clamp<int64_t>(int64_t(a.height) + a.ymin, INT32_MIN, INT32_MAX));
  return a;
}

// Returns the path of the new file, or an empty string when no name was given, overwriting was not
// confirmed or creation failed. Without a Confirm hook an existing file is never overwritten.
std::string CreateCommentFileFromDialog(TProgramState& program, const TNewCmtFileDlg& dialog,
                                        const TDialogHooks& hooks) {
  const std::string path = S(dialog.EditNewFileName->text());
  if (path.empty()) return {};
  std::error_code ec;
  if (std::filesystem::exists(path, ec) &&
      !(hooks.Confirm && hooks.Confirm("Exists this file ! Do overwrite ?")))
    return {};
  program.CurrentFileName = path;
  const TDrawArea a =
      DrawAreaOfFields(program.settings.LengthUnitIndex, dialog.FSpinEditW->value(),
                       dialog.FSpinEditH->value(), dialog.FSpinEditOX->value(), dialog.FSpinEditOY->value());
  if (CreateEmptyCommentFile(path, a.xmin, a.ymin, a.xmax, a.ymax) != 0) {
    ReportError(program.run, "Comment File=" + path + " : Can not create file !");
    return {};
  }
  program.OpenedFromArchive = false;
  return path;
}

void ApplyCommentDrawArea(TProgramState& program, const TNewCmtFileDlg& dialog) {
  const TDrawArea a =
      DrawAreaOfFields(program.settings.LengthUnitIndex, dialog.FSpinEditW->value(),
                       dialog.FSpinEditH->value(), dialog.FSpinEditOX->value(), dialog.FSpinEditOY->value());
  TCommentExtent& c = program.comments.DrawingExtent;
  // Widened to 64 bits before the subtraction and the factor 25, which would overflow int32_t on
  // large areas. With xmin -100 and xmax 300 the width is 10000 and originX 2500.
  c.width = (int64_t(a.xmax) - a.xmin) * 25;
  c.height = int64_t(a.height) * 25;
  c.originX = -int64_t(a.xmin) * 25;
  c.originY = -int64_t(a.ymin) * 25;
  if (program.drawing) {
    TDrawing& d = *program.drawing;
    d.dl.DrawingExtents = {a.xmin, a.ymin, a.xmax, a.ymax};
    // Called before the margin of 20 is added, while the extents are still the bare area.
    StorePageExtents(d);
    TExtents& e = d.dl.DrawingExtents;
    e = {e.xmin - 20, e.ymin - 20, e.xmax + 20, e.ymax + 20};
    program.ZoomArea = {e.xmin, e.ymin, e.xmax, e.ymax};
  }
  if (TCommentStore* store = CommentStoreOf(program)) store->SetCommentModified(true);
}

namespace {

TNewCmtFileDlg& NewCommentFileDialog(TKorvaneMForm& window, TProgramState& program) {
  // Found again by its object name, so the name set below must stay the same; the window owns the
  // dialog.
  auto* dialog = window.findChild<TNewCmtFileDlg*>("NewCmtFileDlg");
  if (!dialog) {
    dialog = new TNewCmtFileDlg(program, DesktopDialogHooks(), &window);
    dialog->setObjectName("NewCmtFileDlg");
  }
  return *dialog;
}

// The running comment tool ends before the dialog opens.
void EndCommentTool(TKorvaneMForm& window) { window.Tools().FinishTool(); }

// Letter case is ignored, so "A.CMT" passes; a file named just ".cmt" has no extension and does
// not.
bool IsCommentFileName(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  return ext.size() == 4 && QString::fromStdString(ext).toLower() == ".cmt";
}

}  // namespace

void AddCommentFileCommands(TKorvaneMForm& window, TProgramState& program, QMenu* file, QMenu* set) {
  QAction* create = new QAction(QObject::tr("Create new comment(&E)..."), &window);
  QObject::connect(create, &QAction::triggered, &window, [&window, &program] {
    EndCommentTool(window);
    if (QuerySaveComment(program, &window) == TSaveAnswer::Cancel) return;
    program.commentDialogs.NewCommentFileMode = 1;
    TNewCmtFileDlg& dialog = NewCommentFileDialog(window, program);
    if (dialog.Execute() != 1) return;
    const std::string path = CreateCommentFileFromDialog(program, dialog, DesktopDialogHooks());
    if (!path.empty()) window.DoOpen(path);
  });
  // Goes in as the second item; with fewer than two items value(1) is null and the action is
  // appended.
  file->insertAction(file->actions().value(1), create);
  QAction* area = new QAction(QObject::tr("Com:Set Draw Area(&D)..."), &window);
  QObject::connect(area, &QAction::triggered, &window, [&window, &program] {
    EndCommentTool(window);
    program.commentDialogs.NewCommentFileMode = 0;
    TNewCmtFileDlg& dialog = NewCommentFileDialog(window, program);
    if (dialog.Execute() != 1) return;
    ApplyCommentDrawArea(program, dialog);
    if (TKorvane2Widget* w = window.ActiveDrawing()) {
      const TViewRect& z = program.ZoomArea;
      w->form().ZoomPnt(z.x0, z.y0, z.x1, z.y1);
    }
  });
  set->addAction(area);
  // Checked at each opening of the menu, because the current file can change between openings.
  QObject::connect(set, &QMenu::aboutToShow, &window,
                   [area, &program] { area->setEnabled(IsCommentFileName(program.CurrentFileName)); });
}

}  // namespace kv
