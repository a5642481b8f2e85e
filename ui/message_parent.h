// The window a message box opens over: a dialog that stays on top (the
// measuring windows, the pen information, the thumbnail progress) when one
// is shown, so that the box is never hidden under it; otherwise the window
// given, or the active window. Every message box and question of the
// program goes through ShowMessageBox, so that each opens over it.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace kv {

QWidget* MessageBoxParent(QWidget* fallback = nullptr);

// A message box of the icon's kind over MessageBoxParent(parent), with
// these buttons; the button pressed.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           const QString& title = QStringLiteral("Korvane"),
                                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

}  // namespace kv
