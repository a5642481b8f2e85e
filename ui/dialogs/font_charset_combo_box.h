// TFontCharsetComboBox: the character sets one font family offers (from
// FontCharsets), sorted by name, optionally followed by "(Default)" for the
// default character set 1. A change of family keeps the chosen character set
// when the new family offers it.
#pragma once

#include <QComboBox>
#include <cstdint>

namespace kv {

class TFontCharsetComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TFontCharsetComboBox(QWidget* parent = nullptr);

  void SetFaceName(const QString& face);
  QString FaceName() const { return faceName_; }
  void SetAddDefaultCharset(bool on);
  bool AddDefaultCharset() const { return addDefault_; }
  QString DefaultCharsetCaption = QStringLiteral("(Default)");

  int GetCharset(int index) const;
  int IndexOfCharset(int charset) const;

 signals:
  // Once after each refill (when a character set is selected by the
  // refill or not) and on every choice of the user.
  void Click();

 private:
  void Refill();
  QString faceName_;
  bool addDefault_ = false;
  bool refilling_ = false;
};

}  // namespace kv
