#include "ui/print_preview.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/qt/painter_context.h"

namespace kv {

TPreviewDocument::TPreviewDocument() = default;
TPreviewDocument::~TPreviewDocument() {
  dc_.reset();
  if (painter_) painter_->end();
}

void TPreviewDocument::Begin(int32_t w, int32_t h, int32_t l, int32_t t, int32_t r, int32_t b) {
  w_ = std::max(w, 1);
  h_ = std::max(h, 1);
  FrameLeft = l, FrameTop = t, FrameRight = r, FrameBottom = b;
  pages_.clear();
  captions_.clear();
  Open();
}

void TPreviewDocument::SetPageSize(int32_t w, int32_t h) {
  w_ = std::max(w, 1);
  h_ = std::max(h, 1);
  FrameLeft = FrameTop = 10;
  FrameRight = w_ - 10;
  FrameBottom = h_ - 10;
}

void TPreviewDocument::Open() {
  pages_.emplace_back();
  pages_.back().width = w_;
  pages_.back().height = h_;
  painter_ = std::make_unique<QPainter>(&pages_.back().picture);
  dc_ = CreatePainterDeviceContext(*painter_, w_, h_);
}

void TPreviewDocument::NewPage() {
  End();
  Open();
}

void TPreviewDocument::End() {
  dc_.reset();
  if (painter_) painter_->end();
  painter_.reset();
}

TplPrintForm::TplPrintForm(const TPreviewDocument& doc, int zoomMode, QWidget* parent)
    : QDialog(parent), doc_(doc), zoomMode_(zoomMode) {
  setObjectName("TplPrintForm");
  setWindowTitle(QString::fromStdString(doc.Title));
  auto* top = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  top->addLayout(bar);
  auto button = [&](const char* text, const char* hint) {
    auto* b = new QPushButton(text, this);
    b->setToolTip(hint);
    bar->addWidget(b);
    return b;
  };
  PrintBtn = button("Print(&P)", "Print");
  FirstPageBtn = button("|<", "FirstPage");
  PriorPageBtn = button("<", "PriorPage");
  Panel1 = new QLabel(this);
  bar->addWidget(Panel1);
  NextPageBtn = button(">", "NextPage");
  LastPageBtn = button(">|", "LastPage");
  ZoomDownBtn = button("-", "ZoomDown");
  ZoomUpBtn = button("+", "ZoomUp");
  PageWholeBtn = button("[ ]", "Dis All");
  PageWidthBtn = button("<->", "Dis PageWidth");
  CloseBtn = button("Close(&X)", "Close");
  Panel2 = new QLabel(this);
  bar->addWidget(Panel2, 1);
  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignCenter);
  image_ = new QLabel;
  scroll_->setWidget(image_);
  top->addWidget(scroll_, 1);

  connect(PrintBtn, &QPushButton::clicked, this, [this] { done(1); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { done(2); });
  connect(FirstPageBtn, &QPushButton::clicked, this, [this] { GoToPage(1); });
  connect(PriorPageBtn, &QPushButton::clicked, this, [this] { GoToPage(page_ - 1); });
  connect(NextPageBtn, &QPushButton::clicked, this, [this] { GoToPage(page_ + 1); });
  connect(LastPageBtn, &QPushButton::clicked, this, [this] { GoToPage(int(doc_.Pages().size())); });
  connect(ZoomDownBtn, &QPushButton::clicked, this, [this] { ZoomDownBtnClick(); });
  connect(ZoomUpBtn, &QPushButton::clicked, this, [this] { ZoomUpBtnClick(); });
  connect(PageWholeBtn, &QPushButton::clicked, this, [this] { PageWholeBtnClick(); });
  connect(PageWidthBtn, &QPushButton::clicked, this, [this] { PageWidthBtnClick(); });

  // The screen's work area.
  if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
  const bool one = doc_.Pages().size() <= 1;
  FirstPageBtn->setEnabled(false);
  PriorPageBtn->setEnabled(false);
  NextPageBtn->setEnabled(!one);
  LastPageBtn->setEnabled(!one);
  if (!doc_.Captions().empty()) Panel2->setText(QString::fromStdString(doc_.Captions()[0]));
  if (zoomMode_ == 1)
    PageWidthBtnClick();
  else
    PageWholeBtnClick();
}

double TplPrintForm::Aspect() const {
  if (doc_.Pages().empty()) return 1;
  const auto& p = doc_.Pages()[size_t(page_ - 1)];
  return double(p.height) / std::max(p.width, 1);
}

// The room for the page: the scroll area less its frame. The viewport
// itself takes its size only when the scroll area handles its own resize,
// which comes after the dialog's on the first showing; sized by it, the
// page of a preview just opened was a speck on grey.
QSize TplPrintForm::PageBox() const {
  if (layout()) layout()->activate();
  return scroll_->maximumViewportSize();
}

void TplPrintForm::GoToPage(int page) {
  const int count = int(doc_.Pages().size());
  page_ = std::clamp(page, 1, std::max(count, 1));
  FirstPageBtn->setEnabled(page_ > 1);
  PriorPageBtn->setEnabled(page_ > 1);
  NextPageBtn->setEnabled(page_ < count);
  LastPageBtn->setEnabled(page_ < count);
  if (size_t(page_ - 1) < doc_.Captions().size())
    Panel2->setText(QString::fromStdString(doc_.Captions()[size_t(page_ - 1)]));
  if (PageWidthBtn->isEnabled())
    PageWholeBtnClick();
  else
    PageWidthBtnClick();
}

void TplPrintForm::PageWholeBtnClick() {
  zoomMode_ = 0;
  const QSize box = PageBox();
  const double a = Aspect();
  if (double(box.height()) / std::max(box.width(), 1) < a) {
    height_ = std::max(box.height() - 30, 1);
    width_ = std::max(int(height_ / a), 1);
  } else {
    width_ = std::max(box.width() - 30, 1);
    height_ = std::max(int(a * width_), 1);
  }
  PageWholeBtn->setEnabled(false);
  for (QPushButton* b : {PageWidthBtn, ZoomUpBtn, ZoomDownBtn}) b->setEnabled(true);
  ShowPage();
}

void TplPrintForm::PageWidthBtnClick() {
  zoomMode_ = 1;
  width_ = std::max(PageBox().width() - 30, 1);
  height_ = std::max(int(Aspect() * width_), 1);
  PageWidthBtn->setEnabled(false);
  for (QPushButton* b : {PageWholeBtn, ZoomUpBtn, ZoomDownBtn}) b->setEnabled(true);
  ShowPage();
}

void TplPrintForm::ZoomDownBtnClick() {
  zoomMode_ = 2;
  width_ = std::max(int(width_ * 90 / 100), 1);
  height_ = std::max(int(Aspect() * width_), 1);
  for (QPushButton* b : {PageWholeBtn, PageWidthBtn, ZoomUpBtn}) b->setEnabled(true);
  ShowPage();
}

void TplPrintForm::ZoomUpBtnClick() {
  zoomMode_ = 2;
  const int oldW = width_, oldH = height_;
  width_ = int(width_ * 100.0 / 90);
  height_ = int(Aspect() * width_);
  // A page too large to draw keeps the last size.
  if (qint64(width_) * height_ > 200'000'000) {
    width_ = oldW, height_ = oldH;
    ZoomUpBtn->setEnabled(false);
  }
  for (QPushButton* b : {ZoomDownBtn, PageWholeBtn, PageWidthBtn}) b->setEnabled(true);
  ShowPage();
}

void TplPrintForm::ShowPage() {
  const int count = int(doc_.Pages().size());
  Panel1->setText(QString("Page  %1/%2").arg(page_).arg(count));
  QPixmap pix(std::max(width_, 1), std::max(height_, 1));
  pix.fill(Qt::white);
  if (count > 0) {
    const auto& p = doc_.Pages()[size_t(page_ - 1)];
    QPainter painter(&pix);
    painter.drawRect(0, 0, width_ - 1, height_ - 1);
    painter.scale(double(width_) / std::max(p.width, 1), double(height_) / std::max(p.height, 1));
    painter.drawPicture(0, 0, p.picture);
  }
  image_->setPixmap(pix);
  image_->resize(pix.size());
}

void TplPrintForm::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (zoomMode_ == 0) PageWholeBtnClick();
  if (zoomMode_ == 1) PageWidthBtnClick();
}

}  // namespace kv
