// Dialogs larger than the screen: the content moves into a scroll area so
// that every control stays reachable on a small screen (a 1366 x 768
// laptop), while the button row stays in view.
#pragma once

#include <QSize>
#include <QStringList>

class QDialog;
class QRect;
class QWidget;

namespace kv {

// The room a dialog's frame may take on the screen it opens on: the work
// area less the window frame and title.
QSize DialogRoom(const QDialog& d);

// Moves everything of the dialog's box layout but its last item (the
// button row) into a scroll area, or everything when the buttons are not
// outside, and sizes the dialog to its content, at most the room of the
// screen (and at most limit when that is valid). A dialog fitted before is
// only sized again. Does nothing for a dialog without a box layout.
void FitDialogToScreen(QDialog& d, QSize limit = QSize(), bool buttonsOutside = true);

// The dialog's OK and Cancel buttons that lie outside the area (the
// screen's work area) or inside a scrolled body, each as "its OK button at
// X,Y is ...": empty when both are in reach.
QStringList AnswerButtonsOutOfReach(const QDialog& d, const QRect& area);

// Moves a window whose frame reaches past the work area of its screen back
// inside it (its title bar first when it is larger than the area).
void KeepOnScreen(QWidget& w);

// Keeps every dialog and main window of the application inside its
// screen's work area whenever it shows, is resized or is moved: X11
// window managers leave a window that grew after it was placed reaching
// off the screen. A dialog larger than the room scrolls its body
// (FitDialogToScreen). Installed once; later calls do nothing.
void InstallDialogPlacement();

}  // namespace kv
