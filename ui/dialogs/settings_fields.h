// What the settings dialogs share: numbers typed in the display unit,
// lengths shown in it, the message of a rejected value, and the desktop
// questions a dialog asks (hooks that tests answer).
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kv {

struct TRunState;

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

// A number typed into a field: blanks around it and "," thousands
// separators (as FormatLength writes them) are allowed, nothing else; "."
// is the decimal point in every locale. False for anything else, and for
// infinities and NaN.
bool ParseFieldNumber(const QString& text, double& value);
// A whole number (optionally signed), blanks around it allowed.
bool ParseFieldInteger(const QString& text, int& value);

// A length in plotter units (0.025 mm) shown in the display unit with two
// extra digits, without the padding blanks.
QString ShowPlotterLength(uint8_t unit, double plotterUnits);

// Reports "Input Correct Numeric".
void ReportInputError(const TRunState& run);

// The questions the dialogs ask of the desktop. Tests replace them.
struct TDialogHooks {
  // A Yes/No question; true for Yes.
  std::function<bool(const QString& text)> Confirm;
  // The colour dialog preset with a colour; nothing when cancelled.
  std::function<std::optional<QColor>(const QColor& initial)> ChooseColor;
  // A file to open: caption, folder, filters ("A (*.x);;All Files (*)"),
  // the selected filter; empty when cancelled.
  std::function<QString(const QString& caption, const QString& folder, const QString& filters,
                        const QString& selectedFilter)>
      OpenFileName;
  // Opens a parameter file in the text editor and waits; the exit status.
  std::function<int(const std::string& path)> EditTextFile;
};
// The desktop's dialogs (message box, colour dialog, file dialog) and the
// text editor.
TDialogHooks DesktopDialogHooks();

// Colours are 0x00BBGGRR.
inline QColor ToQColor(uint32_t c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }
inline uint32_t FromQColor(const QColor& c) {
  return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

}  // namespace kv
