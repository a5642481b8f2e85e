/*
 * Builds the IGES export form and moves values between its widgets and logic_, which holds the
 * settings being edited. The constructor sets the pen table beside the groups made by the base
 * class; after that, widget signals write into logic_, and ShowValues copies logic_ back into the
 * widgets. The swatches take their colours from the program's pens in LogicInitSet.
 */
#include "ui/dialogs/iges_settings_dialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/dialogs/radio_group.h"
#include "ui/dialogs/settings_fields.h"

namespace kv {

// The colours are 0x00BBGGRR, so Red is 0x0000FF and Blue 0xFF0000. The order matters:
// logic_.ColorItems keeps the item index, so moving a row changes the colour an index stands for.
const std::array<TColorEntry, 8> kIgesColorEntries = {{
    {"Black", "Black", 0x000000},
    {"Red", "Red", 0x0000FF},
    {"Green", "Green", 0x00FF00},
    {"Blue", "Blue", 0xFF0000},
    {"Yellow", "Yellow", 0x00FFFF},
    {"Magenta", "Magenta", 0xFF00FF},
    {"Cyan", "Cyan", 0xFFFF00},
    {"White", "White", 0xFFFFFF},
}};

// logic_ is a member, so it is built after the TExportDialog base that is handed it; the base
// constructor can't read from it yet.
TSetIGESForm::TSetIGESForm(TProgramContext& program, TExportSession& session, QWidget* parent)
    : TExportDialog(logic_, 567, parent), program_(program), logic_(program.settings, session) {
  setObjectName("TSetIGESForm");
  setWindowTitle("Set IGES");

  GroupBox1 = new QGroupBox("Relation HPGL-Pen:IGES-Pen", this);
  GroupBox1->setObjectName("GroupBox1");
  auto* pens = new QGridLayout(GroupBox1);
  pens->addWidget(new QLabel("HPGL-Pen", this), 0, 0, 1, 2);
  pens->addWidget(new QLabel("IGES-Pen", this), 0, 2);
  for (int k = 0; k < 8; ++k) {
    const QString n = QString::number(k + 1);
    auto* swatch = new QFrame(this);
    swatch->setObjectName("Pen" + n + "Color");
    swatch->setFrameShape(QFrame::Box);
    swatch->setFixedSize(32, 18);
    swatch->setAutoFillBackground(true);
    PenColor[size_t(k)] = swatch;
    auto* box = new TColorCBoxA(this);
    box->setObjectName("ColorCBoxIGES" + n);
    box->SetBmpWidth(18);  // the pie shape takes the item height from it
    box->SetBmpType(bmRectangle);
    box->SetEntries(kIgesColorEntries);
    box->setMinimumWidth(120);
    ColorCBoxIGES[size_t(k)] = box;
    connect(box, &QComboBox::currentIndexChanged, this,
            [this, k](int i) { Handle([this, k, i] { logic_.ColorItems[size_t(k)] = i; }); });
    pens->addWidget(new QLabel("No." + n, this), k + 1, 0);
    pens->addWidget(swatch, k + 1, 1);
    pens->addWidget(box, k + 1, 2);
  }
  pens->setRowStretch(9, 1);  // the rows stay together at the top

  auto* root = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(MakeAreaGroup(false));
  left->addWidget(MakeFolderGroup("IGES output Folder"));
  left->addWidget(MakePageGroup("Output page range"));
  left->addLayout(MakeScaleRow(
      ScaleTxt, ScaleUpDown, [this](const std::string& t) { logic_.ScaleTxtChange(t); },
      [this](int p) { logic_.ScaleUpDownClick(p); }));
  left->addStretch();
  columns->addLayout(left);
  columns->addWidget(GroupBox1);
  root->addLayout(columns);
  root->addLayout(MakeFileRow("IGES Output File Name:"));
  root->addLayout(MakeButtons());
  root->setSizeConstraint(QLayout::SetFixedSize);
}

TSaveDialogRequest TSetIGESForm::SaveRequest() const {
  return {"Output IGES file name", {}, "IGES file|*.igs", "igs", 1};
}

void TSetIGESForm::LogicInitSet(const TExportContext& c) {
  logic_.InitSet(c);
  // The swatches show the pens' current colours (0x00BBGGRR).
  for (size_t k = 0; k < 8; ++k) {
    // Pens count from 1 in this table, so swatch 0 takes entry 1. The low byte is red: 0xFF8000
    // gives red 0, green 128 and blue 255.
    const uint32_t color = program_.pens.PenColors[k + 1];
    QPalette p = PenColor[k]->palette();
    p.setColor(QPalette::Window, QColor(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF)));
    PenColor[k]->setPalette(p);
  }
}

void TSetIGESForm::ShowValues() {
  TExportDialog::ShowValues();
  // The setters below send change signals just as the user's edits do; showing_ marks the stretch
  // in which they come from here.
  showing_ = true;
  for (size_t k = 0; k < 8; ++k) ColorCBoxIGES[k]->setCurrentIndex(logic_.ColorItems[k]);
  // setText puts the cursor at the end, so a text that already matches is left alone.
  if (ScaleTxt->text() != Q(logic_.ScaleText)) ScaleTxt->setText(Q(logic_.ScaleText));
  ScaleUpDown->setValue(logic_.ScaleUpDown);
  showing_ = false;
}

}  // namespace kv
