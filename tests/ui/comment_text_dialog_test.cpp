// "Comment text": the template's text decoded for the Unicode text box and
// encoded back on OK, checked against a table worked out with Python's
// codecs (tests/fixtures/comment_text/make_encodings.py); the font and
// charset choices. The Japanese cases need a Japanese face
// (fonts-ipafont-gothic).
#include "ui/comments/comment_text_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <fstream>
#include <sstream>

#include "tests/locale_helper.h"
#include "text/charset.h"
#include "ui/dialogs/font_charset_combo_box.h"
#include "ui_support.h"

namespace {

// Two hex digits make one byte and an odd last digit is dropped, so "93fa9" gives the two bytes 93
// FA. Hex keeps blanks and line breaks inside a case from splitting the fields that >> reads
// below.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

const char* const kJapaneseFace = "IPAGothic";

bool HasFace(const kv::TComTxtInputForm& form, const char* face) {
  return form.cmbFontName->findText(face) >= 0;
}

std::shared_ptr<const std::string> Text(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

TEST(CommentTextDialog, StoredBytesMatchPythonsCodecs) {
  kvtest::App();
  std::ifstream in(KORVANE_SOURCE_DIR "/tests/fixtures/comment_text/encodings.txt");
  ASSERT_TRUE(in);
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    // Read as an int: >> into a uint8_t would take one character, so "128" would arrive as '1'.
    int charset = 0;
    std::string typed, stored;
    fields >> charset >> typed >> stored;
    const QString wide = QString::fromUtf8(FromHex(typed));
    SCOPED_TRACE(line);
    EXPECT_EQ(kv::EncodeCommentText(wide.toStdU16String(), uint8_t(charset)), FromHex(stored));
    // Through the dialog: no charset entry is listed, so charset 0 text is
    // encoded with code page 1252.
    if (charset == 0) {
      kv::ComTxtDatatyp t;
      t.charset = 0;
      kv::TComTxtInputForm form(t);
      form.cmbFontCharset->setCurrentIndex(-1);
      form.TextBox->setPlainText(wide);
      form.ButtonOKClick();
      EXPECT_EQ(*t.text, FromHex(stored));
    }
    ++cases;
  }
  // A loop over an empty file would pass without checking anything; the count rules that out.
  EXPECT_GE(cases, 10);
}

TEST(CommentTextDialog, ShiftJisTextIsShownUnderTheCLocaleAndStoredBack) {
  kvtest::App();
  kv::test::UnderEachLocale([] {
    kv::ComTxtDatatyp t;
    t.charset = 128;
    t.fontName = Text(kJapaneseFace);
    t.text = Text("\x93\xfa\x96\x7b\x8c\xea\r\nABC");  // 日本語 CR LF ABC
    kv::TComTxtInputForm form(t);
    // The return inside GTEST_SKIP leaves only this lambda, not the whole test body.
    if (!HasFace(form, kJapaneseFace)) GTEST_SKIP() << "no Japanese face";
    form.FormShow();
    EXPECT_EQ(form.cmbFontName->currentText(), kJapaneseFace);
    EXPECT_EQ(form.SelectedCharset(), 128);
    // Six bytes make three kanji, and the stored CR LF reaches the text box as a single line feed.
    EXPECT_EQ(form.TextBox->toPlainText(), QString::fromUtf8("日本語\nABC"));
    // Unchanged text with a kanji: ABC becomes full width.
    form.ButtonOKClick();
    // OK writes through to t, the template the form was built on. The line break stays CR LF,
    // while A, B and C each grow to two bytes, 82 60 to 82 62.
    EXPECT_EQ(form.result(), 1);
    EXPECT_EQ(*t.text, "\x93\xfa\x96\x7b\x8c\xea\r\n\x82\x60\x82\x61\x82\x62");
    // ABC alone stays single-byte.
    form.FormShow();
    form.TextBox->setPlainText("ABC");
    form.ButtonOKClick();
    EXPECT_EQ(*t.text, "ABC");
    EXPECT_EQ(t.charset, 128);
  });
}

TEST(CommentTextDialog, AJapaneseFaceSelectsShiftJis) {
  kvtest::App();
  kv::ComTxtDatatyp t;
  kv::TComTxtInputForm form(t);
  if (!HasFace(form, kJapaneseFace)) GTEST_SKIP() << "no Japanese face";
  form.cmbFontName->setCurrentIndex(form.cmbFontName->findText(kJapaneseFace));
  // Setting the index from code does not send QComboBox's activated signal, so the handler is
  // called directly.
  form.cmbFontNameClick();
  EXPECT_EQ(form.SelectedCharset(), 128);
  // The list ends with "(Default)".
  EXPECT_EQ(form.cmbFontCharset->itemText(form.cmbFontCharset->count() - 1), "(Default)");
  form.ButtonOKClick();
  EXPECT_EQ(t.charset, 128);
  EXPECT_EQ(*t.fontName, kJapaneseFace);
}

TEST(CommentTextDialog, OkWithoutACharsetKeepsTheOldOneButEncodesAs1252) {
  kvtest::App();
  kv::ComTxtDatatyp t;
  t.charset = 128;
  t.fontName = Text("No Such Face 12345");
  t.text = Text("\x82\x60");  // Ａ in Shift-JIS, shown as 1252 text
  kv::TComTxtInputForm form(t);
  form.cmbFontCharset->setCurrentIndex(-1);
  form.FormShow();
  // Code page 1252 reads the two bytes of the one Shift-JIS letter separately: 0x82 is the low
  // quote and 0x60 the grave accent.
  EXPECT_EQ(form.TextBox->toPlainText(), QString::fromUtf8("‚`"));
  form.TextBox->setPlainText(QString::fromUtf8("café 日"));
  form.ButtonOKClick();
  EXPECT_EQ(t.charset, 128);
  // In code page 1252 é is the single byte E9; 日 has no code there and is stored as a question
  // mark.
  EXPECT_EQ(*t.text, "caf\xe9 ?");
}

TEST(CommentTextDialog, CancelLeavesTheTemplateAndOnlyTwoResultsOccur) {
  kvtest::App();
  kv::ComTxtDatatyp t;
  t.text = Text("keep");
  kv::TComTxtInputForm form(t);
  form.FormShow();
  form.TextBox->setPlainText("changed");
  form.reject();
  // Leaving without OK gives 2, by reject() as well as by the Cancel button; QDialog's own
  // Rejected would be 0.
  EXPECT_EQ(form.result(), 2);
  EXPECT_EQ(*t.text, "keep");
  form.ButtonCancelClick();
  EXPECT_EQ(form.result(), 2);
}

TEST(CommentTextDialog, TypedNamesInOtherCaseSelectTheEntry) {
  kvtest::App();
  kv::ComTxtDatatyp t;
  kv::TComTxtInputForm form(t);
  if (!HasFace(form, kJapaneseFace)) GTEST_SKIP() << "no Japanese face";
  form.cmbFontName->setEditable(true);
  form.cmbFontName->setEditText("ipagothic");
  // The list's spelling replaces the typed one, and the charset follows without a call of
  // cmbFontNameClick.
  EXPECT_EQ(form.cmbFontName->currentText(), kJapaneseFace);
  EXPECT_EQ(form.SelectedCharset(), 128);
}

TEST(CommentTextDialog, UndefinedBytesDecodeAsReplacementCharacters) {
  // In Shift-JIS 0x81 is the first byte of a pair; with nothing after it, it gives one U+FFFD.
  EXPECT_EQ(kv::DecodeCommentText("A\x81", 128), u"A\uFFFD");
  // Only the CR LF pair becomes a line feed; the lone CR before c is kept.
  EXPECT_EQ(kv::DecodeCommentText("a\r\nb\rc", 0), u"a\nb\rc");
  EXPECT_EQ(kv::DecodeCommentText("\xa4\xa4", 136), u"\u4E2D");
}

}  // namespace
