/*
 * Paints a combo box whose items are colour swatches with optional names. One routine, DrawItem,
 * serves both the drop-down list, through a delegate, and the closed box, through paintEvent, so
 * the two look alike. The colours sit in colors_ and the names in entries_, and FillItems joins
 * them into the combo's items. Nearly every setter changes its field and then refills, which drops
 * the selection, so a caller chooses the current item after the last setter.
 */
#include "ui/dialogs/color_combo_box.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <algorithm>

namespace kv {

const std::array<TColorEntry, 16> kColorBoxEntries = {{
    {"Pen 1", "Pen 1", 0x000000},
    {"Pen 2", "Pen 2", 0x000080},
    {"Pen 3", "Pen 3", 0x008000},
    {"Pen 4", "Pen 4", 0x008080},
    {"Pen 5", "Pen 5", 0x800000},
    {"Pen 6", "Pen 6", 0x800080},
    {"Pen 7", "Pen 7", 0x808000},
    {"Pen 8", "Pen 8", 0x808080},
    {"Pen 9", "Pen 9", 0xC0C0C0},
    {"Pen10", "Pen10", 0x0000FF},
    {"Pen11", "Pen11", 0x00FF00},
    {"Pen12", "Pen12", 0x00FFFF},
    {"Pen13", "Pen13", 0xFF0000},
    {"Pen14", "Pen14", 0xFF00FF},
    {"Pen15", "Pen15", 0xFFFF00},
    {"Pen16", "Pen16", 0xFFFFFF},
}};

namespace {

// Red is in the low byte: 0x000080 gives QColor(128, 0, 0), a dark red. The top byte is ignored.
QColor ToQColor(uint32_t c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }

class TColorItemDelegate : public QStyledItemDelegate {
 public:
  // The box is the delegate's parent and deletes it, so box_ stays valid for the delegate's life.
  explicit TColorItemDelegate(TColorCBoxA* box) : QStyledItemDelegate(box), box_(box) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    box_->DrawItem(*p, option.rect, index.row(), option.state & QStyle::State_Selected);
  }
  // The width follows the item text as in a stock delegate, while the height comes from the box,
  // so that rows match the swatch DrawItem paints.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), box_->ItemHeight()};
  }

 private:
  TColorCBoxA* box_;
};

}  // namespace

TColorCBoxA::TColorCBoxA(QWidget* parent) : QComboBox(parent) {
  for (int i = 0; i < 16; ++i) colors_[i] = kColorBoxEntries[i].Color;
  setItemDelegate(new TColorItemDelegate(this));
  FillItems();
}

// Rebuilds the items from entries_ and colors_. The number of items is the table's size, not
// sixteen.
void TColorCBoxA::FillItems() {
  clear();
  for (size_t i = 0; i < entries_.size(); ++i) {
    const char* name = showJP_ ? entries_[i].NameJP : showUS_ ? entries_[i].NameUS : "";
    addItem(QString::fromUtf8(name), QVariant::fromValue(colors_[i]));
  }
  // Qt selects the first item added to an empty combo box; this takes that back, so nothing is
  // selected after a refill.
  setCurrentIndex(-1);
  setMinimumHeight(itemHeight_ + 4);
  updateGeometry();
  update();
}

// The shift by one maps pen 1 to item 0. Names and item count still come from entries_.
void TColorCBoxA::SetColors(std::span<const uint32_t> colors) {
  for (size_t i = 1; i < colors.size() && i <= 16; ++i) colors_[i - 1] = colors[i];
  FillItems();
}

void TColorCBoxA::SetEntries(std::span<const TColorEntry> entries) {
  // The cut to sixteen keeps the next loop inside colors_.
  entries_ = entries.first(std::min<size_t>(entries.size(), 16));
  for (size_t i = 0; i < entries_.size(); ++i) colors_[i] = entries_[i].Color;
  FillItems();
}

// Answers from the filled items, and gives 0 (black) for an index out of range, such as -1 with
// nothing selected.
uint32_t TColorCBoxA::ItemColor(int index) const {
  return index >= 0 && index < count() ? itemData(index).value<uint32_t>() : 0;
}

void TColorCBoxA::SetShowJP(bool on) {
  showJP_ = on;
  if (on) showUS_ = false;
  FillItems();
}

void TColorCBoxA::SetShowUS(bool on) {
  showUS_ = on;
  if (on) showJP_ = false;
  FillItems();
}

void TColorCBoxA::SetBmpType(TSwatchShape t) {
  bmpType_ = t;
  FillItems();
}

void TColorCBoxA::SetBmpWidth(uint8_t w) {
  bmpWidth_ = w;
  // In this shape the width also sets the row height: width 20 gives rows of 20 and, with a top
  // space of 1, a swatch 18 high.
  if (bmpType_ == bmPackman) itemHeight_ = w;
  FillItems();
}

void TColorCBoxA::SetTopSpace(uint8_t s) {
  // The space is taken off twice, above and below, so more than half the height would make the
  // swatch's height negative.
  if (s > itemHeight_ / 2 || s == topSpace_) return;
  topSpace_ = s;
  FillItems();
}

void TColorCBoxA::SetLeftSpace(uint8_t s) {
  if (s == leftSpace_ || s > width()) return;
  leftSpace_ = s;
  FillItems();
}

void TColorCBoxA::DrawItem(QPainter& p, const QRect& rect, int index, bool selected) const {
  p.save();
  p.fillRect(rect, selected ? palette().highlight() : palette().base());
  if (index >= 0 && index < count()) {
    const QRect r(rect.left() + leftSpace_, rect.top() + topSpace_, bmpWidth_, itemHeight_ - 2 * topSpace_);
    p.setRenderHint(QPainter::Antialiasing, bmpType_ != bmRectangle);
    p.setBrush(ToQColor(ItemColor(index)));
    p.setPen(Qt::black);
    switch (bmpType_) {
      case bmRectangle:
        if (topSpace_ == 0) p.setPen(Qt::NoPen);
        // An outline one pixel wide reaches one pixel beyond the rectangle's size, hence the cut
        // at the right and bottom.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        break;
      case bmCircle: p.drawEllipse(r.adjusted(0, 0, -1, -1)); break;
      case bmRoundRect: p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 4, 4); break;
      case bmTriangle: {
        const QPointF pts[3] = {QPointF(r.left(), r.bottom() - 1), QPointF(r.right(), r.bottom() - 1),
                                QPointF(r.center().x(), r.top())};
        p.drawPolygon(pts, 3);
        break;
      }
      case bmPackman: {
        // A pie open on the right between a quarter of the height from the
        // top and from the bottom.
        const double a = 45.0;
        // Qt counts sixteenths of a degree anticlockwise from three o'clock: start 720 (45
        // degrees), span 4320 (270 degrees).
        p.drawPie(r.adjusted(0, 0, -1, -1), int(a * 16), int((360 - 2 * a) * 16));
        break;
      }
    }
    if (showJP_ || showUS_) {
      p.setPen(selected ? palette().highlightedText().color() : palette().text().color());
      const int h = p.fontMetrics().height();
      // drawText takes the baseline, so the ascent is added to the top of the centred line.
      p.drawText(QPoint(r.right() + 4, rect.top() + (rect.height() - h) / 2 + p.fontMetrics().ascent()),
                 itemText(index));
    }
  }
  p.restore();
}

void TColorCBoxA::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  opt.currentText.clear();
  p.drawComplexControl(QStyle::CC_ComboBox, opt);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  // With index -1 only the plain background is painted.
  DrawItem(p, field, currentIndex(), false);
}

}  // namespace kv
