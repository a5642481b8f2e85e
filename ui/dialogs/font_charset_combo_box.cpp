/*
 * Fills a combo box with the character sets of one font face and refills it when the face or the
 * default option changes. A refill sends one Click at its end in place of one for each index
 * change on the way.
 */
#include "ui/dialogs/font_charset_combo_box.h"

#include "text/charset.h"

namespace kv {

TFontCharsetComboBox::TFontCharsetComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    if (!refilling_) emit Click();
  });
}

void TFontCharsetComboBox::SetFaceName(const QString& face) {
  faceName_ = face;
  Refill();
}

void TFontCharsetComboBox::SetAddDefaultCharset(bool on) {
  if (on == addDefault_) return;
  addDefault_ = on;
  Refill();
}

int TFontCharsetComboBox::GetCharset(int index) const {
  return index >= 0 && index < count() ? itemData(index).toInt() : -1;
}

int TFontCharsetComboBox::IndexOfCharset(int charset) const {
  for (int i = 0; i < count(); ++i)
    if (itemData(i).toInt() == charset) return i;
  return -1;
}

void TFontCharsetComboBox::Refill() {
  // The value is kept, not the index, because clear() drops the items and a new face may order
  // them differently. If the value is not found again, item 0 is taken, or -1 in an empty list.
  const int remembered = currentIndex() >= 0 ? GetCharset(currentIndex()) : -1;
  refilling_ = true;
  setUpdatesEnabled(false);
  clear();
  if (!faceName_.isEmpty()) {
    for (const TFontCharset& c : FontCharsets(faceName_.toStdString()))
      addItem(QString::fromStdString(c.Name), int(c.Charset));
    if (addDefault_) addItem(DefaultCharsetCaption, 1);
  }
  const int keep = remembered >= 0 ? IndexOfCharset(remembered) : -1;
  setCurrentIndex(keep >= 0 ? keep : count() > 0 ? 0 : -1);
  setUpdatesEnabled(true);
  refilling_ = false;
  emit Click();
}

}  // namespace kv
