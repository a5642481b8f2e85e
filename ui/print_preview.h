// The print preview (TplPrintForm, "Print Preview"): the pages of a print
// or plot drawn as pictures, shown with page buttons, zoom, whole page and
// page width, and "Print(&P)" (modal result 1) or "Close(&X)" (2).
#pragma once

#include <QDialog>
#include <QPicture>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_context.h"

class QLabel;
class QPainter;
class QPushButton;
class QScrollArea;

namespace kv {

// The pages being drawn: each page a picture of width x height in 0.1 mm
// (y downwards) with its caption and its printable frame.
class TPreviewDocument {
 public:
  TPreviewDocument();
  ~TPreviewDocument();
  // Starts the document with a page of w x h (0.1 mm) and the frame.
  void Begin(int32_t w, int32_t h, int32_t frameLeft, int32_t frameTop, int32_t frameRight,
             int32_t frameBottom);
  // Closes the current page and opens the next (of the size given last).
  void NewPage();
  void SetPageSize(int32_t w, int32_t h);
  // The canvas of the page being drawn.
  TDeviceContext& Canvas() { return *dc_; }
  void AddCaption(const std::string& text) { captions_.push_back(text); }
  // Closes the last page.
  void End();

  std::string Title;
  int32_t FrameLeft = 10, FrameTop = 10, FrameRight = 0, FrameBottom = 0;
  struct TPage {
    QPicture picture;
    int32_t width = 0, height = 0;
  };
  const std::vector<TPage>& Pages() const { return pages_; }
  const std::vector<std::string>& Captions() const { return captions_; }

 private:
  void Open();
  std::vector<TPage> pages_;
  std::vector<std::string> captions_;
  int32_t w_ = 0, h_ = 0;
  std::unique_ptr<QPainter> painter_;
  std::unique_ptr<TDeviceContext> dc_;
};

class TplPrintForm : public QDialog {
  Q_OBJECT
 public:
  // zoomMode 0 whole page, 1 page width.
  TplPrintForm(const TPreviewDocument& doc, int zoomMode, QWidget* parent = nullptr);

  int CurrentPage() const { return page_; }
  const TPreviewDocument& Document() const { return doc_; }
  QPushButton *PrintBtn, *FirstPageBtn, *PriorPageBtn, *NextPageBtn, *LastPageBtn, *ZoomDownBtn, *ZoomUpBtn,
      *PageWholeBtn, *PageWidthBtn, *CloseBtn;
  QLabel *Panel1, *Panel2;

  void GoToPage(int page);
  void PageWholeBtnClick();
  void PageWidthBtnClick();
  void ZoomDownBtnClick();
  void ZoomUpBtnClick();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void ShowPage();
  QSize PageBox() const;
  double Aspect() const;
  const TPreviewDocument& doc_;
  int page_ = 1;
  int zoomMode_ = 1;
  int width_ = 100, height_ = 100;
  QScrollArea* scroll_ = nullptr;
  QLabel* image_ = nullptr;
};

}  // namespace kv
