// The SXF writer's raster figures: each raster image of an exported page
// is saved beside the output ("<stem><n>.tif" or "<stem><n>.jpg") and
// placed as the compound figure "$$RASTER$$<file>" with its frame.
#include <cmath>

#include "exporters/sxf/sxf_writer_parts.h"
#include "model/plotter_units.h"
#include "model/raster_store.h"

namespace kv {

using namespace sxf;

namespace {

int32_t ScaleSxfInt(int32_t v, double c) { return int32_t(std::lround(v * c)); }

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Drops the extension only when the dot comes after the last slash, so a dot in a folder name is
// left alone. For image 2 with one bit per pixel, "out/plan.sfc" gives "out/plan2.tif".
std::string TSxfWriter::RasterFileName(int number, const TRasterImage& image) const {
  std::string stem = fileName_;
  const size_t slash = stem.find_last_of('/'), dot = stem.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
  return stem + std::to_string(number) + (image.bitsPerPixel == 1 ? ".tif" : ".jpg");
}

// Saves the images and writes a figure for each one saved. The numbers count images on exported
// pages in list order, and WriteSxfRasterFeatures counts again in the same way, so both need the
// same list. An image skipped after this point still uses up its number.
void TSxfWriter::SaveSxfRasterFiles(const std::vector<const TRasterImage*>& images, int32_t x1, int32_t y1,
                                    int32_t x2, int32_t) {
  rasterSaved_.clear();
  if (!table_ || Failed() || version_ == "2.0") return;
  FlushPendingSxfPolyline();
  const double c = env.RenderExportScale;
  int number = 0;
  for (const TRasterImage* image : images) {
    if (Failed()) return;
    if (image->page < 1 || image->page > 256 || table_->SheetNumbers[size_t(image->page - 1)] == 0) continue;
    ++number;
    rasterSaved_.resize(size_t(number), false);
    int32_t left = image->left, right = image->right, bottom = image->bottom, top = image->top;
    // Mirrors about the middle of x1 to x2, which swaps the sides: in 0 to 1000, left 100 and
    // right 300 become 900 and 700. The reversed order is kept on purpose, as it tells
    // SaveRasterImage to flip the picture.
    if (env.ViewMirrored) {
      left = x1 + x2 - left;
      right = x1 + x2 - right;
    }
    left = ScaleSxfInt(left, c);
    right = ScaleSxfInt(right, c);
    bottom = ScaleSxfInt(bottom, c);
    top = ScaleSxfInt(top, c);
    if (left == right || bottom == top) continue;
    const std::string path = RasterFileName(number, *image);
    const std::string error =
        Hooks ? Hooks->SaveRasterImage(*image, std::abs(right - left), std::abs(top - bottom), right < left,
                                       top < bottom, path)
              : std::string("SXF raster files are not available in this build.");
    // An empty text means success. A failed save is reported and leaves out this image alone; the
    // export goes on.
    if (!error.empty()) {
      if (report_) report_(error);
      continue;
    }
    rasterSaved_[size_t(number - 1)] = true;
    CompoundFigureRecord figure{};
    const std::string name = "$$RASTER$$" + BaseName(path);
    std::snprintf(figure.name, sizeof figure.name, "%s", name.c_str());
    figure.figureKind = 3;
    // The figure is named before its frame is written, so the polyline below falls inside it.
    Check(session_->SxfWriteAssemblyName(2, &figure), "SXFwrite_assembly_name", name.c_str());
    void*& rec = records_->polyline;
    if (!rec || Failed()) continue;
    auto* p = static_cast<PolylineRecord*>(rec);
    p->head = {table_->SheetNumbers[size_t(image->page - 1)], 4, 1, 1};
    p->count = 5;
    // The edges are already scaled, so the sheet's corner is scaled too before it is subtracted.
    // The results are millimetres from that corner.
    const double X0 = (left - x1 * c) * kMmPerPlotterUnit, X1 = (right - x1 * c) * kMmPerPlotterUnit;
    const double Y0 = (bottom - y1 * c) * kMmPerPlotterUnit, Y1 = (top - y1 * c) * kMmPerPlotterUnit;
    // From the placement corner up the height first, then across the
    // width, as readers take the rectangle (P0 to P1 the height, P0 to P3
    // the width).
    const double corners[5][2] = {{X0, Y0}, {X0, Y1}, {X1, Y1}, {X1, Y0}, {X0, Y0}};
    for (const auto& q : corners) session_->XYArrayAdd(rec, q[0], q[1], "POLYLINE");
    Check(session_->SxfWriteNextFeature("POLYLINE", rec), "SXFwrite_next_feature", "POLYLINE");
    // XYArrayAdd appends points, so the record is exchanged for an empty one before its next use.
    session_->FeaturDispose(rec, "POLYLINE");
    session_->FeaturNew(rec, "POLYLINE");
  }
}

// Places the figures that SaveSxfRasterFiles wrote, which must have run before with the same
// images. Without that run rasterSaved_ is too short and nothing is placed.
void TSxfWriter::WriteSxfRasterFeatures(const std::vector<const TRasterImage*>& images) {
  if (!table_ || Failed() || version_ == "2.0") return;
  int number = 0;
  for (const TRasterImage* image : images) {
    if (Failed()) return;
    if (image->page < 1 || image->page > 256 || table_->SheetNumbers[size_t(image->page - 1)] == 0) continue;
    ++number;
    // A figure that was not written is not placed.
    if (size_t(number) > rasterSaved_.size() || !rasterSaved_[size_t(number - 1)]) continue;
    SfigLocateRecord& l = records_->locate;
    // Scale 1 and otherwise zero fields suffice, because the frame inside the figure already has
    // sheet coordinates.
    l = {};
    l.layer = table_->SheetNumbers[size_t(image->page - 1)];
    const std::string name = "$$RASTER$$" + BaseName(RasterFileName(number, *image));
    std::snprintf(l.name, sizeof l.name, "%s", name.c_str());
    l.scaleX = l.scaleY = 1.0;
    Check(session_->SxfWriteNextFeature("SFIG_LOCATE", &l), "SXFwrite_next_feature", "SFIG_LOCATE");
  }
}

}  // namespace kv
