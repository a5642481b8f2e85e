/*
 * Shows a drawing's pens sixteen to a page and lets the user tick which ones are displayed. Show()
 * copies the 256 display flags from program_.pens into Displayed, fills the swatches and the
 * drawing size, and ends in ScrollBar1Change(), which fills the rows of the current page. A row
 * stands for a different pen on each page, so the pen number is worked out from the scroll bar
 * whenever it is needed. Ticks change only Displayed until OkClick() writes the flags back.
 */
#include "ui/dialogs/pen_info_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "model/plotter_units.h"
#include "program/display_units.h"
#include "render/drawing_window.h"
#include "ui/dialogs/settings_fields.h"
#include "ui/help_routing.h"

namespace kv {

namespace {

const char kHeading[] = "Disp InsPen Color LineWidth(mm)";

void SetSwatch(QLabel* l, uint32_t colour) {
  l->setStyleSheet(
      QStringLiteral("background-color: %1; border: 1px solid black").arg(ToQColor(colour).name()));
}

// A unit index outside the table falls back to unit 0, so LengthUnits is not read past its end.
// Both parts are trimmed so that exactly one space separates number and unit.
QString LengthWithUnit(uint8_t unit, double mm) {
  const uint8_t u = unit < kLengthUnitCount ? unit : 0;
  return Q(FormatLength(u, 2, mm)).trimmed() + " " + QString::fromLatin1(LengthUnits[u].name).trimmed();
}

}  // namespace

TReqColorForm::TReqColorForm(TProgramContext& program, const TDrawing& drawing, const TPlayerState* player,
                             QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      program_(program),
      drawing_(drawing),
      player_(player) {
  setWindowTitle(QStringLiteral("PenInformation : Information changed pens from initial setting at PC,PW"));
  setToolTip(QStringLiteral("Information color,line width,and use on/off of pens"));
  QFont f(QStringLiteral("Courier New"));
  f.setStyleHint(QFont::Monospace);
  setFont(f);
  auto* layout = new QVBoxLayout(this);
  auto* blocks = new QHBoxLayout;
  for (int b = 0; b < 2; ++b) {
    auto* grid = new QGridLayout;
    QLabel* heading = new QLabel(QString::fromLatin1(kHeading), this);
    (b == 0 ? StaticText3 : StaticText4) = heading;
    grid->addWidget(heading, 0, 0, 1, 4);
    for (int r = 0; r < 8; ++r) {
      // The second block continues the numbering of the first: block 1, row 2 is index 10.
      const int i = b * 8 + r;
      CheckPenDisp[size_t(i)] = new QCheckBox(this);
      CheckPenDisp[size_t(i)]->setObjectName(QStringLiteral("CheckPen%1Disp").arg(i));
      LabelPen[size_t(i)] = new QLabel(QStringLiteral("Pen%1").arg(i), this);
      PenColor[size_t(i)] = new QLabel(this);
      PenColor[size_t(i)]->setFixedSize(30, 14);
      LW[size_t(i)] = new QLabel(this);
      // The lambda holds the row, not a pen number, because the page can change later. clicked is
      // not emitted by setChecked(), so refilling a page does not write to Displayed.
      connect(CheckPenDisp[size_t(i)], &QCheckBox::clicked, this, [this, i] { CheckPenDispClick(i); });
      grid->addWidget(CheckPenDisp[size_t(i)], r + 1, 0);
      grid->addWidget(LabelPen[size_t(i)], r + 1, 1);
      grid->addWidget(PenColor[size_t(i)], r + 1, 2);
      grid->addWidget(LW[size_t(i)], r + 1, 3);
    }
    blocks->addLayout(grid);
  }
  layout->addLayout(blocks);
  auto* marks = new QHBoxLayout;
  PenBackColor = new QLabel(this);
  PenBackColor->setFixedSize(30, 14);
  Pen17Color = new QLabel(this);
  Pen17Color->setFixedSize(30, 14);
  marks->addWidget(new QLabel(QStringLiteral("Back"), this));
  marks->addWidget(PenBackColor);
  marks->addWidget(new QLabel(QStringLiteral("Mark"), this));
  marks->addWidget(Pen17Color);
  marks->addStretch();
  layout->addLayout(marks);
  ScrollBar1 = new QScrollBar(Qt::Horizontal, this);
  // Sixteen pages of sixteen pens cover pens 0 to 255, so the value times 16 stays a valid index.
  ScrollBar1->setRange(0, 15);
  ScrollBar1->setPageStep(1);
  connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
  layout->addWidget(ScrollBar1);
  auto* size = new QHBoxLayout;
  SizeWidth = new QLabel(QStringLiteral("1000.00 mm"), this);
  SizeHight = new QLabel(QStringLiteral("1000.00 mm"), this);
  size->addWidget(new QLabel(QStringLiteral("Draw Width"), this));
  size->addWidget(SizeWidth);
  size->addWidget(new QLabel(QStringLiteral("Draw Height"), this));
  size->addWidget(SizeHight);
  size->addStretch();
  layout->addLayout(size);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  help->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(551); });
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(help);
  layout->addLayout(buttons);
}

void TReqColorForm::showEvent(QShowEvent* e) {
  Show();
  QDialog::showEvent(e);
}

void TReqColorForm::Show() {
  const TPenTables& pens = program_.pens;
  const TSettings& s = program_.settings;
  for (int n = 0; n < 256; ++n) Displayed[size_t(n)] = pens.PenDisplayFlags[size_t(n)] != 0;
  SetSwatch(PenBackColor, pens.PenTableColors[s.BackgroundColor]);
  SetSwatch(Pen17Color, pens.PenTableColors[s.MarkColor]);
  const TExtents& e = drawing_.dl.DrawingExtents;
  // The cast to double comes before the subtraction, so extents far apart cannot overflow an
  // integer.
  SizeWidth->setText(LengthWithUnit(s.LengthUnitIndex, (double(e.xmax) - e.xmin - 40) * kMmPerPlotterUnit));
  SizeHight->setText(LengthWithUnit(s.LengthUnitIndex, (double(e.ymax) - e.ymin - 40) * kMmPerPlotterUnit));
  const QString heading = Q(SetCaptionUnit(kHeading, s.LengthUnitIndex));
  StaticText3->setText(heading);
  StaticText4->setText(heading);
  // Called directly because the scroll bar has not moved and so sends no signal.
  ScrollBar1Change();
}

void TReqColorForm::ScrollBar1Change() {
  const TPenTables& pens = program_.pens;
  const TSettings& s = program_.settings;
  const int base = ScrollBar1->value() * 16;
  // The widths set by the drawing count only if there is a player, it has received such widths and
  // the settings do not ignore them. The null test must stay first.
  const bool given = player_ && player_->penWidthGivenFlag && s.IgnorePenWidth == 0;
  for (int i = 0; i < 16; ++i) {
    const int n = base + i;
    LabelPen[size_t(i)]->setText(QStringLiteral("Pen%1").arg(n));
    // Only the label is greyed for a pen the drawing does not use; its check box still works.
    LabelPen[size_t(i)]->setEnabled(drawing_.dl.UsedPens[size_t(n)] != 0);
    CheckPenDisp[size_t(i)]->setChecked(Displayed[size_t(n)]);
    SetSwatch(PenColor[size_t(i)], pens.PenColors[size_t(n)]);
    // Table widths are in hundredths of a millimetre, so 35 becomes 0.35 mm; the player's widths
    // are taken as millimetres without scaling.
    const double mm = given ? double(player_->penWidthGiven[size_t(n)]) : pens.PenWidths[size_t(n)] / 100.0;
    LW[size_t(i)]->setText(Q(FormatLength(s.LengthUnitIndex, 2, mm)));
  }
}

// On page 2, row 3 is pen 2 * 16 + 3 = 35.
void TReqColorForm::CheckPenDispClick(int row) {
  Displayed[size_t(ScrollBar1->value() * 16 + row)] = CheckPenDisp[size_t(row)]->isChecked();
}

void TReqColorForm::OkClick() {
  // Writes all pens, including those on pages that were not opened; these still hold the values
  // Show() loaded.
  for (int n = 0; n < 256; ++n) program_.pens.PenDisplayFlags[size_t(n)] = Displayed[size_t(n)] ? 1 : 0;
  accept();
}

}  // namespace kv
