/*
 * Turns field text into numbers and lengths into text, and supplies the desktop versions of the
 * dialog hooks. The parsers return false and leave the caller's value untouched on bad text;
 * ReportInputError gives the message. The hooks are plain callables, so a caller can put others in
 * their place.
 */
#include "ui/dialogs/settings_fields.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <charconv>
#include <cmath>

#include "model/plotter_units.h"
#include "program/display_units.h"
#include "program/error_report.h"
#include "ui/message_parent.h"
#include "ui/parameter_editor.h"

namespace kv {

bool ParseFieldNumber(const QString& text, double& value) {
  std::string s = text.trimmed().toStdString();
  // Grouping commas are dropped: "1,250.5" reads as 1250.5.
  std::erase(s, ',');
  if (s.empty()) return false;
  const char* first = s.data();
  // from_chars does not accept a leading plus sign.
  if (*first == '+') ++first;
  double v = 0;
  const auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
  // Trailing text fails, and so do "inf" and "nan", which from_chars itself accepts.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Stricter than ParseFieldNumber: "1,250" and "12.5" fail because parsing stops early, and a
// number too large for int fails too.
bool ParseFieldInteger(const QString& text, int& value) {
  const std::string s = text.trimmed().toStdString();
  if (s.empty()) return false;
  const char* first = s.data();
  if (*first == '+') ++first;
  int v = 0;
  const auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  value = v;
  return true;
}

QString ShowPlotterLength(uint8_t unit, double plotterUnits) {
  return Q(FormatLength(unit, 2, plotterUnits * kMmPerPlotterUnit)).trimmed();
}

void ReportInputError(const TRunState& run) { ReportError(run, "Input Correct Numeric"); }

TDialogHooks DesktopDialogHooks() {
  TDialogHooks h;
  h.Confirm = [](const QString& text) {
    return ShowMessageBox(nullptr, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  h.ChooseColor = [](const QColor& initial) -> std::optional<QColor> {
    const QColor c = QColorDialog::getColor(initial, QApplication::activeWindow());
    // A cancelled colour dialog returns an invalid colour.
    if (!c.isValid()) return std::nullopt;
    return c;
  };
  h.OpenFileName = [](const QString& caption, const QString& folder, const QString& filters,
                      const QString& selectedFilter) {
    QString selected = selectedFilter;
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, folder, filters, &selected);
  };
  h.EditTextFile = [](const std::string& path) { return EditParameterFile(path) ? 0 : -1; };
  return h;
}

}  // namespace kv
