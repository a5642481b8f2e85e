/*
 * Fills a table of hooks with functions that dispatch Qt's pending events, each under its own
 * filter, and with a test for a paint under way.
 */
#include "ui/windows/event_pumps.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>

namespace kv {

namespace {

void PumpAll() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
// Keyboard input is held back along with the mouse; it stays queued for a later unfiltered pump.
void PumpExceptMouse() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
void PumpPaint() {
  // Timers and posted events can still run here.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

// A nested paint would draw on the backing store the outer one holds.
bool SomeWidgetPainting() {
  const QWidgetList widgets = QApplication::allWidgets();
  return std::any_of(widgets.begin(), widgets.end(),
                     [](const QWidget* w) { return w->testAttribute(Qt::WA_WState_InPaintEvent); });
}

}  // namespace

TMessagePumpHooks DesktopMessagePumps() {
  TMessagePumpHooks hooks;
  hooks.processAll = &PumpAll;
  hooks.exceptMouse = &PumpExceptMouse;
  hooks.paintOnly = &PumpPaint;
  hooks.held = &SomeWidgetPainting;
  return hooks;
}

}  // namespace kv
