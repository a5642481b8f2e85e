/*
 * Four modal pickers and the plain functions behind them turn a click or a set of fields into a
 * value for the caller. The colour and thumbnail forms leave their result in a public member and
 * reload at each show. The text size and layer forms hold a reference to the caller's data, load
 * it in the constructor and write it back only when the choice is confirmed, so that data must
 * outlive the form. The thumbnail form needs Setup before it is shown, because its listing and its
 * result both come from the names given there.
 */
#include "ui/comments/comment_pickers.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "program/color_index.h"
#include "program/display_units.h"

namespace kv {

// Layer n is bit n - 1 of the mask, so a mask of 5 shows layers 1 and 3. Numbers below 10 get a
// leading blank, which keeps each entry three characters wide and the two lines aligned under each
// other.
std::pair<std::string, std::string> ShowDisLayText(int32_t shown,
                                                   const std::array<uint8_t, kCommentLayers>& used) {
  std::string a = "Display layer:", b = "Exists  layer:";
  for (int n = 1; n <= kCommentLayers; ++n) {
    std::string num(n < 10 ? 1 : 0, ' ');
    num += std::to_string(n);
    a += ' ';
    a += (shown >> (n - 1)) & 1 ? num : std::string("__");
    b += ' ';
    b += used[std::size_t(n - 1)] ? num : std::string("__");
  }
  return {a, b};
}

// A 600 x 360 area gives 4 columns and 4 rows; one smaller than a cell still gives 1 x 1.
std::pair<int, int> ThumbGrid(int width, int height) {
  return {std::max(1, width / 150), std::max(1, height / 90)};
}

// Only digits that follow a blank count as a page number: "Frame 12" becomes "Frame", while
// "Frame12" and a name made of digits alone stay whole.
std::string ThumbPickedName(const std::string& editedName, const std::string& chosen) {
  std::string name = chosen;
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
  if (end < name.size() && end > 0 && name[end - 1] == ' ') name.resize(end - 1);
  const std::string folder = std::filesystem::path(editedName).parent_path().string();
  return folder + "/" + name;
}

std::string ThumbFolder(const std::string& editedName, bool macro) {
  const std::filesystem::path folder = std::filesystem::path(editedName).parent_path();
  return macro ? (folder / "KorvaneThumb").string() : folder.string();
}

// ---- colours ------------------------------------------------------------------------

TSetComColorForm::TSetComColorForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Color");
  auto* layout = new QVBoxLayout(this);
  Grid = new QWidget(this);
  // Sixteen cells of 20 pixels plus one closing pixel. Dividing 321 by 16 still gives 20, the cell
  // size that both painting and hit testing derive from the width and height.
  Grid->setFixedSize(16 * 20 + 1, 16 * 20 + 1);
  Grid->installEventFilter(this);
  layout->addWidget(Grid);
  auto* ok = new QPushButton("OK", this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);
}

void TSetComColorForm::FormShow() { SelectCell(PickedColorIndex); }

void TSetComColorForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// With 20 pixel cells, point (45, 25) is column 2, row 1, hence index 18. The closing pixel at 320
// would be column 16 and so counts as outside.
int TSetComColorForm::CellAt(QPoint p) const {
  const int cw = Grid->width() / 16, ch = Grid->height() / 16;
  if (p.x() < 0 || p.y() < 0 || cw <= 0 || ch <= 0) return -1;
  const int col = p.x() / cw, row = p.y() / ch;
  return col < 16 && row < 16 ? row * 16 + col : -1;
}

// An index outside 0..255 is ignored, so the -1 that CellAt returns for a miss keeps the current
// selection. PickedColorIndex follows at each click, not at OK.
void TSetComColorForm::SelectCell(int index) {
  if (index < 0 || index > 255) return;
  selected_ = index;
  PickedColorIndex = uint8_t(index);
  Grid->update();
}

// Must run only while Grid is handling a paint event, since Qt does not let a widget be painted at
// other times; elsewhere call Grid->update().
void TSetComColorForm::PaintGrid() {
  QPainter p(Grid);
  const int cw = Grid->width() / 16, ch = Grid->height() / 16;
  const int w = cw - 1, h = ch - 1;  // the cell without its grid line
  for (int i = 0; i < 256; ++i) {
    // Index 0 is drawn black without asking the colour table. The packed colour has red in the
    // lowest byte, so 0x0000FF is pure red.
    const uint32_t c = i == 0 ? 0 : ColorIndexToRgb(uint8_t(i));
    const QRect r((i % 16) * cw, (i / 16) * ch, w, h);
    p.fillRect(r, QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
    if (i != selected_) continue;
    // The mark: a white cross of width 2 under a black cross of width 1,
    // and a focus frame.
    p.setPen(QPen(Qt::white, 2));
    // The wider white lines go first and leave an edge around the black ones, so the cross shows
    // on dark and light cells alike.
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    // A one pixel pen draws a rectangle one pixel wider and higher than its size, so it is shrunk
    // to stay inside the cell.
    p.drawRect(r.adjusted(0, 0, -1, -1));
  }
}

// Grid is a plain QWidget, so its painting and clicks are handled here instead of in a subclass.
// Returning true ends the handling of those two events.
bool TSetComColorForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Grid) {
    if (event->type() == QEvent::Paint) {
      PaintGrid();
      return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
      SelectCell(CellAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---- text sizes ----------------------------------------------------------------------

namespace {

// An index beyond the unit table falls back to entry 0, which keeps the lookup in bounds.
const LengUnitType& UnitOf(const TSettings& s) {
  return LengthUnits[s.LengthUnitIndex < kLengthUnitCount ? s.LengthUnitIndex : 0];
}

}  // namespace

TTxtSizTableForm::TTxtSizTableForm(TSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setWindowTitle("Text Size Table");
  auto* grid = new QGridLayout(this);
  const uint8_t unit = settings.LengthUnitIndex;
  grid->addWidget(new QLabel(QString::fromStdString(SetCaptionUnit("Height:(mm)", unit))), 0, 1);
  grid->addWidget(new QLabel(QString::fromStdString(SetCaptionUnit("Width:(mm)", unit))), 0, 2);
  grid->addWidget(new QLabel(QString::fromStdString(SetCaptionUnit("Space:(mm)", unit))), 0, 3);
  for (int r = 0; r < 5; ++r) {
    grid->addWidget(new QLabel(QString::number(r + 1)), r + 1, 0);
    auto spin = [&](int col) {
      auto* s = new QDoubleSpinBox(this);
      grid->addWidget(s, r + 1, col);
      return s;
    };
    Height[std::size_t(r)] = spin(1);
    Width[std::size_t(r)] = spin(2);
    Space[std::size_t(r)] = spin(3);
    auto* b = new QPushButton(QString("Select %1").arg(r + 1), this);
    connect(b, &QPushButton::clicked, this, [this, r] { SelectClick(r + 1); });
    grid->addWidget(b, r + 1, 4);
  }
  auto* cancel = new QPushButton("Cnacel", this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  grid->addWidget(cancel, 6, 4);
  FormShow();
}

// The table holds tenths of a millimetre: 35 is 3.5 mm, shown as 3.5 / factor.
void TTxtSizTableForm::FormShow() {
  const LengUnitType& u = UnitOf(settings_);
  for (std::size_t r = 0; r < 5; ++r) {
    const TTextSize& t = settings_.TextSizeTable[r];
    for (QDoubleSpinBox* s : {Height[r], Width[r], Space[r]}) {
      // Decimals come first because the spin box rounds its limits and value to the decimals in
      // force.
      s->setDecimals(u.decimals + 1);
      s->setSingleStep(0.1 / u.factor);
      s->setRange(-100 / u.factor, 100 / u.factor);
    }
    if (r == 3) Height[r]->setMinimum(0.1 / u.factor);
    Height[r]->setValue(t.Height * 0.1 / u.factor);
    Width[r]->setValue(t.Width * 0.1 / u.factor);
    Space[r]->setValue(t.Space * 0.1 / u.factor);
  }
}

TTextSize TTxtSizTableForm::RowValue(int row) const {
  const LengUnitType& u = UnitOf(settings_);
  const std::size_t r = std::size_t(row);
  auto tenths = [&](QDoubleSpinBox* s) { return int32_t(std::lround(s->value() * u.factor * 10)); };
  return {tenths(Width[r]), tenths(Height[r]), tenths(Space[r])};
}

// Edits in the other rows are stored too, whichever row is selected; Cancel stores none. A row
// outside 1..5 does nothing, and RowChosen may be left unset.
void TTxtSizTableForm::SelectClick(int row) {
  if (row < 1 || row > 5) return;
  if (RowChosen) RowChosen(RowValue(row - 1));
  for (int r = 0; r < 5; ++r) settings_.TextSizeTable[std::size_t(r)] = RowValue(r);
  accept();
}

// ---- layers ----------------------------------------------------------------------------

TSetComLayForm::TSetComLayForm(int32_t& shown, QWidget* parent) : QDialog(parent), shown_(shown) {
  setWindowTitle("Layer");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Display order"), 0, 0, 1, 10);
  grid->addWidget(new QLabel("3:Upper layer(1..10)"), 1, 0, 1, 10);
  grid->addWidget(new QLabel("2:ViewData"), 3, 0, 1, 10);
  grid->addWidget(new QLabel("1:Lower layer(11..20)"), 4, 0, 1, 10);
  for (int n = 0; n < kCommentLayers; ++n) {
    auto* c = new QCheckBox(QString("%1").arg(n + 1, 2, 10, QChar('0')), this);
    Layer[std::size_t(n)] = c;
    // Layers 1 to 10 fill the row under the upper layer caption, 11 to 20 the row under the lower
    // one, ten to a row.
    grid->addWidget(c, n < 10 ? 2 : 5, n % 10);
  }
  auto* all = new QPushButton("All ON/OFF", this);
  auto* ok = new QPushButton("OK", this);
  auto* cancel = new QPushButton("Cancel", this);
  connect(all, &QPushButton::clicked, this, [this] { AllOnOffClick(); });
  connect(ok, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  grid->addWidget(all, 6, 0, 1, 3);
  grid->addWidget(ok, 6, 6, 1, 2);
  grid->addWidget(cancel, 6, 8, 1, 2);
  FormShow();
}

void TSetComLayForm::FormShow() {
  for (int n = 0; n < kCommentLayers; ++n) Layer[std::size_t(n)]->setChecked((shown_ >> n) & 1);
}

// The first layer decides for the whole set: if it is on, all go off, otherwise all go on, so a
// mixed state becomes uniform in one click.
void TSetComLayForm::AllOnOffClick() {
  const bool on = !Layer[0]->isChecked();
  for (QCheckBox* c : Layer) c->setChecked(on);
}

// The mask is built from zero, so bits of the old value that have no switch are dropped. The
// caller's value changes only here.
void TSetComLayForm::OKClick() {
  int32_t v = 0;
  for (int n = 0; n < kCommentLayers; ++n)
    if (Layer[std::size_t(n)]->isChecked()) v |= int32_t(1) << n;
  shown_ = v;
  accept();
}

// ---- thumbnails ------------------------------------------------------------------------

TThumbForm::TThumbForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("ファイルの選択"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Thumbs = new QListWidget(this);
  Thumbs->setViewMode(QListView::IconMode);
  Thumbs->setResizeMode(QListView::Adjust);
  Thumbs->setMovement(QListView::Static);
  layout->addWidget(Thumbs);
  connect(Thumbs, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { SelectFile(item->text().toStdString()); });
  resize(600, 360);
}

void TThumbForm::Setup(const std::string& editedName, bool macro, const std::string& masks) {
  edited_ = editedName;
  macro_ = macro;
  // Macro thumbnails are listed without a name filter; the masks apply to bitmaps alone.
  masks_ = macro ? std::string("*") : masks;
  folder_ = ThumbFolder(editedName, macro);
}

// Runs from showEvent, when the viewport has its real size for the grid count. PickedFileName is
// emptied first, so it stays empty if the form closes without a choice.
void TThumbForm::FormShow() {
  // The override cursor is a stack in Qt: an early return before the restore at the end would
  // leave the wait cursor on for the whole application.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  PickedFileName.clear();
  std::tie(Columns, Rows) = ThumbGrid(Thumbs->viewport()->width(), Thumbs->viewport()->height());
  const QSize cell(150, 90), icon(140, 70);
  Thumbs->clear();
  Thumbs->setGridSize(cell);
  Thumbs->setIconSize(icon);
  QStringList filters;
  for (const QString& m : QString::fromStdString(masks_).split(';', Qt::SkipEmptyParts))
    filters << m.trimmed();
  const QDir dir(QString::fromStdString(folder_));
  for (const QString& name : dir.entryList(filters, QDir::Files, QDir::Name)) {
    QImageReader reader(dir.filePath(name));
    const QSize size = reader.size();
    // Set before read(), so the image arrives already reduced: 1400 x 350 becomes 140 x 35. When
    // the size cannot be told beforehand, the image is read at full size.
    if (size.isValid()) reader.setScaledSize(size.scaled(icon, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    auto* item = new QListWidgetItem(name, Thumbs);
    // A file that cannot be read as an image stays in the list by name, without an icon, and can
    // still be chosen.
    if (!image.isNull()) item->setIcon(QIcon(QPixmap::fromImage(image)));
  }
  QApplication::restoreOverrideCursor();
}

void TThumbForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// The result is placed in the folder of the edited name, not the folder listed. For macros, a
// thumbnail "Frame 2" from the subfolder therefore yields "Frame" beside the edited macro file.
void TThumbForm::SelectFile(const std::string& chosen) {
  PickedFileName = ThumbPickedName(edited_, chosen);
  accept();
}

}  // namespace kv
