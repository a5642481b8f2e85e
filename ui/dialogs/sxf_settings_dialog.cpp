/*
 * Binds the SXF export form to logic_, which holds the values while the widgets show and edit
 * them. Clicks and typing go through Handle to the logic, and ShowValues copies the logic back
 * into the widgets. An OK that the logic turns down leaves the dialog open with the values shown
 * afresh; otherwise the dialog is accepted.
 */
#include "ui/dialogs/sxf_settings_dialog.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/dialogs/radio_group.h"
#include "ui/dialogs/settings_fields.h"

namespace kv {

// The base class is built before logic_, so it is handed a reference to an object that does not
// exist yet and must do no more than keep it while it is being constructed.
TSetSXFForm::TSetSXFForm(TProgramContext& program, TExportSession& session, QWidget* parent)
    : TExportDialog(logic_, 5610, parent), logic_(program, session) {
  setObjectName("TSetSXFForm");
  setWindowTitle("Set SXF");
  // fontconfig stands in its nearest face where the face is missing.
  setFont(QFont("Courier New", font().pointSize()));

  RadioGroupVer = new TRadioGroup("SXF Version", {"2.0", "3.0", "3.1"}, this);
  RadioGroupFileType = new TRadioGroup("File Type", {"P21", "SFC"}, this);
  RadioGroupVer->setObjectName("RadioGroupVer");
  RadioGroupFileType->setObjectName("RadioGroupFileType");
  connect(RadioGroupVer, &TRadioGroup::Clicked, this,
          [this](int i) { Handle([this, i] { logic_.RadioGroupVerClick(i); }); });
  connect(RadioGroupFileType, &TRadioGroup::Clicked, this,
          [this](int i) { Handle([this, i] { logic_.RadioGroupFileTypeClick(i); }); });

  TitleBlockGroup = new QGroupBox("Drawing title block", this);
  TitleBlockGroup->setObjectName("TitleBlockGroup");
  auto* titles = new QGridLayout(TitleBlockGroup);
  auto* header = new QGridLayout;
  for (int i = 0; i < 14; ++i) {
    auto* e = new QLineEdit(this);
    e->setObjectName("Edit" + QString::number(i + 1));
    e->setMinimumWidth(260);
    Edit[size_t(i)] = e;
    auto* label = new QLabel(kSxfEditCaptions[size_t(i)], this);
    label->setBuddy(e);
    // The first kSxfTitleTexts edits go into the title block and the rest into the header grid,
    // whose rows start again at 0: index kSxfTitleTexts lands on header row 0.
    QGridLayout* grid = i < kSxfTitleTexts ? titles : header;
    const int row = i < kSxfTitleTexts ? i : i - kSxfTitleTexts;
    grid->addWidget(label, row, 0);
    grid->addWidget(e, row, 1);
    // textEdited reports typing only, not setText, so filling the edits in ShowValues does not
    // write back into the logic.
    connect(e, &QLineEdit::textEdited, this,
            [this, i](const QString& t) { Handle([this, i, t] { logic_.Edits[size_t(i)] = S(t); }); });
  }

  auto* root = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(MakeFolderGroup("Output Folder"));
  auto* kinds = new QHBoxLayout;
  kinds->addWidget(RadioGroupVer);
  kinds->addWidget(RadioGroupFileType);
  left->addLayout(kinds);
  left->addWidget(MakePageGroup("Output page range"));
  left->addLayout(MakeScaleRow(
      ScaleTxt, ScaleUpDown, [this](const std::string& t) { logic_.ScaleTxtChange(t); },
      [this](int p) { logic_.ScaleUpDownClick(p); }));
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(TitleBlockGroup);
  right->addLayout(header);
  columns->addLayout(left);
  columns->addLayout(right);
  root->addLayout(columns);
  root->addLayout(MakeFileRow("Output File Name:"));
  root->addLayout(MakeButtons());
  root->setSizeConstraint(QLayout::SetFixedSize);
  // The spin edits of the form reach 100; a drawing's page count lowers it.
  SpinEditStartPage->setRange(1, 100);
  SpinEditEndPage->setRange(1, 100);
}

TSaveDialogRequest TSetSXFForm::SaveRequest() const {
  return {"SXF File Name",
          {},
          "SXF(P21) File|*.p21|SXF(SFC) File|*.sfc",
          logic_.SaveDefaultExtension(),
          logic_.SaveFilterIndex()};
}

void TSetSXFForm::ButtonOKClick() {
  if (!logic_.ButtonOKClick()) {
    ShowValues();  // the reset field
    return;
  }
  accept();
}

void TSetSXFForm::FileNameChosen(const QString& path) {
  logic_.FileNameChosen(S(path));
  ShowValues();
}

void TSetSXFForm::ShowValues() {
  TExportDialog::ShowValues();
  // setValue and setText send change signals of their own; showing_ marks the span in which they
  // come from here and not from the user.
  showing_ = true;
  RadioGroupVer->SetItemIndex(logic_.VersionItem);
  RadioGroupFileType->SetItemIndex(logic_.FileTypeItem);
  // Equal text is left alone because setText would move the cursor to the end while the user is
  // typing.
  if (ScaleTxt->text() != Q(logic_.ScaleText)) ScaleTxt->setText(Q(logic_.ScaleText));
  ScaleUpDown->setValue(logic_.ScaleUpDown);
  for (size_t i = 0; i < Edit.size(); ++i)
    if (Edit[i]->text() != Q(logic_.Edits[i])) Edit[i]->setText(Q(logic_.Edits[i]));
  showing_ = false;
}

}  // namespace kv
