/*
 * Numbers the radio buttons by their place in the item list and forwards user clicks with that
 * index; setting the index from code raises no Clicked.
 */
#include "ui/dialogs/radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv {

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), group_(new QButtonGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    group_->addButton(b, i);
    layout->addWidget(b);
    buttons_.push_back(b);
  }
  connect(group_, &QButtonGroup::idClicked, this, &TRadioGroup::Clicked);
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int i) {
  if (i >= 0 && i < Count()) {
    buttons_[size_t(i)]->setChecked(true);
    return;
  }
  // An exclusive group refuses to uncheck its chosen button, so exclusivity is lifted while all
  // are cleared.
  group_->setExclusive(false);
  for (QRadioButton* b : buttons_) b->setChecked(false);
  group_->setExclusive(true);
}

}  // namespace kv
