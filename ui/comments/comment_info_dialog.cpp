/*
 * Walks the selected comments of a store and prints each one as a block of text into a read-only
 * memo. Showing the form resets the counter; each further request moves a cursor forward until it
 * meets a comment whose kind is ticked. The cursor is a raw pointer into the store that is passed
 * back to it on the next request, so the entity must still exist by then.
 */
#include "ui/comments/comment_info_dialog.h"

#include <QCheckBox>
#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "comments/comment_store.h"
#include "program/error_report.h"
#include "program/program_context.h"

namespace kv {

TReqComLinPntForm::TReqComLinPntForm(TProgramContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setWindowTitle("Property Information");
  setModal(false);
  QFont face("DejaVu Sans Mono");
  face.setStyleHint(QFont::Monospace);
  face.setPixelSize(12);
  setFont(face);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setFont(face);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto check = [this](const char* caption, int x) {
    auto* c = new QCheckBox(caption, this);
    c->setChecked(true);
    c->move(x, 8);
    c->adjustSize();
    return c;
  };
  CheckLin = check("Line", 8);
  CheckRec = check("Rectangle/LongCircle", 72);
  CheckTxt = check("Text", 250);
  CheckBmp = check("Bitmap", 310);
  CheckMac = check("Macro", 390);
  ButtonNext = new QPushButton("Next data", this);
  ButtonOK = new QPushButton("OK", this);
  ButtonNext->resize(89, 28);
  ButtonOK->resize(89, 28);
  connect(ButtonNext, &QPushButton::clicked, this, [this] { ButtonNextClick(); });
  connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  resize(483, 658);
  // Places the children at once; a hidden widget gets its resize event only when it is about to be
  // shown.
  FormResize();
}

void TReqComLinPntForm::FormShow() {
  Memo1->clear();
  // Must precede Next: zero is what makes Next ignore the old cursor.
  Counter = 0;
  Next();
}

// Lines share a box with polylines, rectangles with ellipses. A kind without a box is skipped.
bool TReqComLinPntForm::KindShown(uint8_t kind) const {
  switch (ComKindOf(kind)) {
    case ckLine:
    case ckPolyline: return CheckLin->isChecked();
    case ckRectangle:
    case ckEllipse: return CheckRec->isChecked();
    case ckText: return CheckTxt->isChecked();
    case ckBitmap: return CheckBmp->isChecked();
    case ckMacro: return CheckMac->isChecked();
    default: return false;
  }
}

void TReqComLinPntForm::Next() {
  uint8_t kind = 0;
  // A nil entity starts the walk over at the first selected comment.
  TComEntityHeader* e = Counter == 0 ? nullptr : current_;
  std::vector<TComSelSection>* sections = nullptr;
  for (;;) {
    current_ = store_ ? store_->NextSelected(kind, e, sections) : nullptr;
    if (!current_) {
      ReportError(context_.run, "Data end !");
      Counter = 0;
      return;
    }
    // Counted before the filter: with a line and then a text selected and only "Text" ticked, the
    // text is shown as number 2.
    ++Counter;
    if (KindShown(kind)) {
      DispData(kind, *current_);
      return;
    }
  }
}

void TReqComLinPntForm::DispData(uint8_t kind, const TComEntityHeader& e) {
  const TComInfoCaptions captions = Captions ? Captions() : TComInfoCaptions{};
  for (const std::string& line : ComInfoLines(kind, e, Counter, captions, context_.settings.LengthUnitIndex))
    Memo1->appendPlainText(QString::fromStdString(line));
  Memo1->appendPlainText(QString());
}

void TReqComLinPntForm::ButtonOKClick() {
  Memo1->clear();
  close();
}

void TReqComLinPntForm::FormResize() {
  const int w = width(), h = height();
  // At 483 by 658 the memo is 456 by 554; the floor of 0 keeps a tiny form from giving a negative
  // size.
  Memo1->setGeometry(8, 36, std::max(0, w - 27), std::max(0, h - 104));
  ButtonNext->move(w - 198, h - 68);
  ButtonOK->move(w - 105, h - 68);
}

void TReqComLinPntForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormResize();
}

}  // namespace kv
