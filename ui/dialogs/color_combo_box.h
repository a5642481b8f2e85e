// TColorCBoxA: a combo box of sixteen colours (or a shorter table of its
// own), each item a swatch (one of five shapes) with an optional name. In
// the measuring windows the items stand for pens 1..16: item index = pen
// number - 1.
#pragma once

#include <QComboBox>
#include <array>
#include <cstdint>
#include <span>

namespace kv {

enum TSwatchShape : uint8_t { bmRectangle = 0, bmCircle = 1, bmRoundRect = 2, bmTriangle = 3, bmPackman = 4 };

// One entry of the colour table: the names of the two name columns and the
// colour (0x00BBGGRR).
struct TColorEntry {
  const char* NameJP;
  const char* NameUS;
  uint32_t Color;
};
// The initial table: "Pen 1" .. "Pen16" with the sixteen classic colours.
extern const std::array<TColorEntry, 16> kColorBoxEntries;

class TColorCBoxA : public QComboBox {
  Q_OBJECT
 public:
  explicit TColorCBoxA(QWidget* parent = nullptr);

  // Entries 1..16 of the array (element 0, pen 0, is skipped) become the
  // sixteen item colours; the items are filled again. Shorter arrays change
  // the entries they hold.
  void SetColors(std::span<const uint32_t> colors);
  // A table of its own (at most sixteen entries; the table must outlive
  // the box): the items become its entries in order.
  void SetEntries(std::span<const TColorEntry> entries);
  uint32_t ItemColor(int index) const;

  bool ShowJP() const { return showJP_; }
  bool ShowUS() const { return showUS_; }
  void SetShowJP(bool on);
  void SetShowUS(bool on);
  TSwatchShape BmpType() const { return bmpType_; }
  void SetBmpType(TSwatchShape t);
  int BmpWidth() const { return bmpWidth_; }
  void SetBmpWidth(uint8_t w);
  int TopSpace() const { return topSpace_; }
  void SetTopSpace(uint8_t s);
  int LeftSpace() const { return leftSpace_; }
  void SetLeftSpace(uint8_t s);
  int ItemHeight() const { return itemHeight_; }

  // Draws item `index` into rect (the list's items and the closed box).
  void DrawItem(QPainter& p, const QRect& rect, int index, bool selected) const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void FillItems();
  std::array<uint32_t, 16> colors_{};
  std::span<const TColorEntry> entries_{kColorBoxEntries};
  bool showJP_ = false, showUS_ = true;
  TSwatchShape bmpType_ = bmPackman;
  int bmpWidth_ = 30, itemHeight_ = 30, topSpace_ = 1, leftSpace_ = 2;
};

}  // namespace kv
