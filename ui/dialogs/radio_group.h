// TRadioGroup: a titled box of radio buttons, one chosen, read and set by
// its index as the settings store it.
#pragma once

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace kv {

class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);
  // The chosen item, -1 when none.
  int ItemIndex() const;
  // Chooses item i; an index outside the items chooses none.
  void SetItemIndex(int i);
  QRadioButton* Button(int i) const { return buttons_[size_t(i)]; }
  int Count() const { return int(buttons_.size()); }

 signals:
  // The user chose an item.
  void Clicked(int index);

 private:
  QButtonGroup* group_;
  std::vector<QRadioButton*> buttons_;
};

}  // namespace kv
