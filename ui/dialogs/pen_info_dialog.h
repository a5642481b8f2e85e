// "PenInformation": the pens the drawing uses, their current colours and
// widths, and the display flag of each pen, 16 pens a page. The flags are
// edited in a working copy that OK applies; there is no Cancel.
#pragma once

#include <QDialog>
#include <array>

#include "model/drawing.h"
#include "program/program_context.h"

class QCheckBox;
class QLabel;
class QScrollBar;

namespace kv {

struct TPlayerState;

class TReqColorForm : public QDialog {
  Q_OBJECT
 public:
  // player: the widths the drawing set (PW) on the current drawing window,
  // nullptr when there is none.
  TReqColorForm(TProgramContext& program, const TDrawing& drawing, const TPlayerState* player,
                QWidget* parent = nullptr);

  void Show();
  void ScrollBar1Change();
  void CheckPenDispClick(int row);
  void OkClick();

  std::array<QCheckBox*, 16> CheckPenDisp{};
  std::array<QLabel*, 16> LabelPen{};
  std::array<QLabel*, 16> PenColor{};
  std::array<QLabel*, 16> LW{};
  QLabel* StaticText3 = nullptr;
  QLabel* StaticText4 = nullptr;
  QLabel* PenBackColor = nullptr;
  QLabel* Pen17Color = nullptr;
  QLabel* SizeWidth = nullptr;
  QLabel* SizeHight = nullptr;
  QScrollBar* ScrollBar1 = nullptr;
  // The working copy of the display flags.
  std::array<bool, 256> Displayed{};

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TProgramContext& program_;
  const TDrawing& drawing_;
  const TPlayerState* player_;
  bool showing_ = false;
};

}  // namespace kv
