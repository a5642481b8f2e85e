/*
 * Lets the user edit a comment's text, font and character set in a modal dialog that works on the
 * caller's template by reference. Execute loads the template through FormShow and then runs the
 * dialog; only ButtonOKClick writes back, so a cancel leaves the template as it was. The two free
 * functions convert between the template's code page bytes and the text box's wide text, and the
 * charset combo decides which code page both directions use.
 */
#include "ui/comments/comment_text_dialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "text/charset.h"
#include "text/metafile_charset.h"
#include "ui/dialogs/font_charset_combo_box.h"
#include "ui/dialogs/radio_group.h"
#include "ui/help_routing.h"

namespace kv {

std::string EncodeCommentText(const std::u16string& text, uint8_t charset) {
  std::u16string lines;
  lines.reserve(text.size() + 8);
  for (const char16_t c : text) {
    // Expects bare "\n" line ends: "a\nb" becomes "a\r\nb", while an incoming "\r\n" would get a
    // second "\r".
    if (c == u'\n') lines += u'\r';
    lines += c;
  }
  std::string bytes = metafile::WideToCodePage(metafile::CharsetToCodePage(charset), lines);
  switch (charset) {
    case kCharsetShiftJis:
      // Pure single-byte text stays as it is; one double-byte character is enough to send the
      // whole text through the widening.
      if (!metafile::IsSingleByteText(charset, bytes, bytes.size())) bytes = metafile::ToFullWidthSjis(bytes);
      break;
    case kCharsetHangeul:
    case kCharsetGb2312:
    case kCharsetBig5: bytes = ToFullWidthText(bytes, charset); break;
    default: break;
  }
  return bytes;
}

std::u16string DecodeCommentText(const std::string& text, uint8_t charset) {
  const std::u16string wide = metafile::CodePageToWide(metafile::CharsetToCodePage(charset), text);
  std::u16string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // Drops a "\r" only when "\n" follows directly, so "a\r\nb" gives "a\nb" and a lone "\r" stays
    // in the text.
    if (wide[i] == u'\r' && i + 1 < wide.size() && wide[i + 1] == u'\n') continue;
    out += wide[i];
  }
  return out;
}

TComTxtInputForm::TComTxtInputForm(ComTxtDatatyp& textTemplate, QWidget* parent)
    : QDialog(parent), template_(textTemplate) {
  setWindowTitle("Comment text");
  setModal(true);
  auto* top = new QVBoxLayout(this);
  auto* fonts = new QHBoxLayout;
  auto* fontLabel = new QLabel("Font:", this);
  cmbFontName = new QComboBox(this);
  // Editable: a face that is not installed keeps its name (the text is
  // drawn with the nearest installed face).
  cmbFontName->setEditable(true);
  cmbFontName->setInsertPolicy(QComboBox::NoInsert);
  cmbFontName->addItems(QFontDatabase::families());
  cmbFontName->setMinimumWidth(180);
  fontLabel->setBuddy(cmbFontName);
  auto* charsetLabel = new QLabel("CharSet", this);
  cmbFontCharset = new TFontCharsetComboBox(this);
  cmbFontCharset->SetAddDefaultCharset(true);
  cmbFontCharset->setMinimumWidth(110);
  charsetLabel->setBuddy(cmbFontCharset);
  fonts->addWidget(fontLabel);
  fonts->addWidget(cmbFontName, 1);
  fonts->addWidget(charsetLabel);
  fonts->addWidget(cmbFontCharset);
  top->addLayout(fonts);
  auto* body = new QHBoxLayout;
  TextBox = new QPlainTextEdit(this);
  TextBox->setLineWrapMode(QPlainTextEdit::NoWrap);
  TextBox->setMinimumSize(274, 87);
  body->addWidget(TextBox, 1);
  auto* buttons = new QVBoxLayout;
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  auto* help = new QPushButton("Help", this);
  help->setAutoDefault(false);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  buttons->addStretch();
  body->addLayout(buttons);
  top->addLayout(body);
  StrMode = new TRadioGroup("String designation method",
                            {"String is specified each time", "Each time string which is designation first",
                             "End character automatic carry up"},
                            this);
  StrMode->SetItemIndex(0);
  top->addWidget(StrMode);
  // The signals are connected last, so filling the font list above does not yet run cmbChange.
  connect(ok, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(5714); });
  connect(cmbFontName, &QComboBox::activated, this, [this] { cmbFontNameClick(); });
  connect(cmbFontName, &QComboBox::editTextChanged, this, [this] { cmbChange(cmbFontName); });
  connect(cmbFontCharset, &QComboBox::editTextChanged, this, [this] { cmbChange(cmbFontCharset); });
}

int TComTxtInputForm::Execute() {
  FormShow();
  return exec();
}

int TComTxtInputForm::SelectedCharset() const {
  // An index of -1 means no entry is selected; ButtonOKClick tests for that itself, because the 0
  // returned here could also be a listed charset.
  const int i = cmbFontCharset->currentIndex();
  return i >= 0 ? cmbFontCharset->GetCharset(i) : 0;
}

void TComTxtInputForm::FormShow() {
  const QString font = template_.fontName ? QString::fromStdString(*template_.fontName) : QString();
  const int f = font.isEmpty() ? -1 : cmbFontName->findText(font, Qt::MatchExactly);
  if (f >= 0) {
    cmbFontName->setCurrentIndex(f);
    // Setting the index from code does not emit activated, so cmbFontNameClick does not run and
    // the face name must be passed on here. The charset is looked up after that, in the list for
    // this face.
    cmbFontCharset->SetFaceName(font);
    const int c = cmbFontCharset->IndexOfCharset(template_.charset);
    if (c >= 0) cmbFontCharset->setCurrentIndex(c);
  } else {
    // Not installed: the box names the face rather than the first one
    // listed, so that OK keeps it.
    cmbFontName->setEditText(font);
  }
  // Read only after the combo has been set above, since the decoding follows the combo's entry.
  const uint8_t charset = uint8_t(SelectedCharset());
  const std::string text = template_.text ? *template_.text : std::string();
  TextBox->setPlainText(QString::fromStdU16String(DecodeCommentText(text, charset)));
}

void TComTxtInputForm::ButtonOKClick() {
  const bool selected = cmbFontCharset->currentIndex() >= 0;
  const uint8_t charset = uint8_t(SelectedCharset());
  std::string bytes = EncodeCommentText(TextBox->toPlainText().toStdU16String(), charset);
  if (selected) template_.charset = charset;
  // New string objects replace the old ones, so another holder of the previous pointers keeps its
  // text unchanged.
  template_.fontName = std::make_shared<const std::string>(cmbFontName->currentText().toStdString());
  template_.text = std::make_shared<const std::string>(std::move(bytes));
  done(1);
}

void TComTxtInputForm::cmbChange(QComboBox* combo) {
  const QString typed = combo->currentText();
  // MatchFixedString compares the whole text without regard to case, so "ARIAL" finds "Arial" but
  // "Ari" does not. Selecting the entry changes the edit text and calls this method again; that
  // second pass finds an exact match and returns, which ends the recursion.
  const int i = combo->findText(typed, Qt::MatchFixedString);
  if (i < 0 || combo->itemText(i) == typed) return;
  combo->setCurrentIndex(i);
  if (combo == cmbFontName) cmbFontNameClick();
}

void TComTxtInputForm::cmbFontNameClick() {
  cmbFontCharset->SetFaceName(cmbFontName->currentText());
  // A face without a Shift-JIS entry keeps whatever selection SetFaceName left.
  const int sjis = cmbFontCharset->IndexOfCharset(kCharsetShiftJis);
  if (sjis >= 0) cmbFontCharset->setCurrentIndex(sjis);
}

}  // namespace kv
