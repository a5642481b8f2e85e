#include "ui/message_parent.h"

#include <QApplication>
#include <QWidget>

namespace kv {

QWidget* MessageBoxParent(QWidget* fallback) {
  // The active window when it stays on top itself, else the last shown
  // stay-on-top dialog (tooltips and menus are not dialogs).
  QWidget* active = QApplication::activeWindow();
  auto onTop = [](const QWidget* w) {
    if (!w || !w->isVisible() || w->isMinimized()) return false;
    const Qt::WindowFlags f = w->windowFlags();
    const Qt::WindowType type = w->windowType();
    return (f & Qt::WindowStaysOnTopHint) && (type == Qt::Dialog || type == Qt::Tool);
  };
  if (onTop(active)) return active;
  QWidget* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (onTop(w)) found = w;
  }
  if (found) return found;
  return fallback ? fallback : active;
}

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons, const QString& title,
                                           QMessageBox::StandardButton defaultButton) {
  QWidget* over = MessageBoxParent(parent);
  switch (icon) {
    case QMessageBox::Question: return QMessageBox::question(over, title, text, buttons, defaultButton);
    case QMessageBox::Information: return QMessageBox::information(over, title, text, buttons, defaultButton);
    case QMessageBox::Critical: return QMessageBox::critical(over, title, text, buttons, defaultButton);
    default: return QMessageBox::warning(over, title, text, buttons, defaultButton);
  }
}

}  // namespace kv
