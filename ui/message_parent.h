// The window a message box opens over: a dialog that stays on top (the
// measuring windows, the pen information, the thumbnail progress) when one
// is shown, so that the box is never hidden under it; otherwise the window
// given, or the active window.
#pragma once

class QWidget;

namespace kv {

QWidget* MessageBoxParent(QWidget* fallback = nullptr);

}  // namespace kv
