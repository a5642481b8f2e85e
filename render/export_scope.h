// What the off-screen exports share: the render scope that lends the form
// an output job, the paper state of the export settings and small helpers.
#pragma once

#include <algorithm>
#include <cstdint>

#include "model/drawing.h"
#include "program/program_context.h"
#include "program/system_helpers.h"
#include "render/devices.h"
#include "render/render_view.h"
#include "render/view_transform.h"

namespace kv {

TIntRect RectOf(const TExtents& e);

// What ComputeExportScale takes from the export settings.
TExportPaperState PaperStateOf(const TSettings& s);

// The export scale and plot size of a page (its drawing extents) by the
// export paper rules, also stored in the settings the devices read
// (PlotScale, ExportPaperWidth/Height).
TExportPaperState SetPageExportScale(TSettings& s, const TIntRect& pageRect, const TIntRect& zoomArea);

// The pages of an output's range, from `from` (at least 1) to `to` (at
// most the drawing's last page), for every export and the printer:
//
//   for (const int32_t page : TPageLoop(d, from, to)) ...
//
// Each page is made the drawing's current page as the loop reaches it.
class TPageLoop {
 public:
  TPageLoop(TDrawing& d, int32_t from, int32_t to)
      : first(std::max(from, 1)), last(std::min(to, std::max(d.dl.PageCount, 1))), d_(d) {}

  class iterator {
   public:
    iterator(TDrawing* d, int32_t page) : d_(d), page_(page) {}
    int32_t operator*() const {
      SelectPage(*d_, page_);
      return page_;
    }
    iterator& operator++() {
      ++page_;
      return *this;
    }
    bool operator!=(const iterator& o) const { return page_ != o.page_; }

   private:
    TDrawing* d_;
    int32_t page_;
  };
  iterator begin() const { return {&d_, first}; }
  iterator end() const { return {&d_, std::max(last + 1, first)}; }

  const int32_t first, last;

 private:
  TDrawing& d_;
};

// The view an export draws on, made from the view it was called with (the
// window's or the batch run's): the same drawing, settings and pens, that
// view's transform, output values and comment store. What the export does
// to its view, its page state and its drawing surface stays here; the
// drawing's current page is put back when the export ends, however it
// ends, so the caller's view shows what it showed. What the export's fills
// left out is added to the caller's counts.
class TExportView : public TRenderView {
 public:
  explicit TExportView(TRenderView& source)
      : TRenderView(source.drawing(), source.settings(), source.pens(), kDefaultViewWidth,
                    kDefaultViewHeight),
        source_(source),
        page_(source.drawing().dl.CurrentPage) {
    TakeViewOf(source);
  }
  // The fills and hatches the export left out are counted on the caller's
  // view, which names them.
  ~TExportView() {
    source_.Fills().AddLossesOf(Fills());
    source_.Context().meter().AddCutsOf(Context().meter());
    if (page_ >= 1) SelectPage(drawing(), page_);
  }
  TExportView(const TExportView&) = delete;
  TExportView& operator=(const TExportView&) = delete;

 private:
  TRenderView& source_;
  int32_t page_;
};

// An off-screen render: a job on the given device that starts from the
// window's output values, made the form's output for the scope; the view
// and the current page are put back at the end.
class TRenderScope {
 public:
  TRenderScope(TRenderView& f, TOutputDevice device)
      : job(device), form_(f), view_(f.view), page_(f.drawing().dl.CurrentPage), use_(f, Start(f, job)) {}
  ~TRenderScope() {
    form_.view = view_;
    if (page_ >= 1) SelectPage(form_.drawing(), page_);
  }

  TOutputJob job;

 private:
  static TOutputJob& Start(TRenderView& f, TOutputJob& job) {
    static_cast<TOutputParams&>(job) = f.job();
    job.Surface = nullptr;
    return job;
  }
  TRenderView& form_;
  TViewTransform view_;
  int32_t page_;
  TRenderView::TUseJob use_;
};

}  // namespace kv
