// The DXF entities drawn from parts of their own: dimensions (the block
// that holds their picture), leaders with their arrow heads, and images
// with their raster file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "hpgl/rtl/rtl_writer.h"
#include "importers/dxf/dxf_blocks.h"
#include "importers/dxf/dxf_entities.h"
#include "importers/dxf/dxf_handlers.h"
#include "importers/dxf/dxf_reader.h"
#include "importers/dxf/dxf_tables.h"
#include "model/numeric.h"
#include "model/plotter_units.h"
#include "platform/image_files.h"
#include "program/number_text.h"
#include "program/settings.h"

namespace kv {

// ---- DIMENSION -----------------------------------------------------------------------------

void CollectDxfDimension(TDxfReader& r) {
  DL_InsertData d;
  // Block names are kept upper-cased, so the dimension's must be too.
  AssignUpperTrimmed(d.name, r.Value(2));
  d.layer = CollectAttributes(r).layer;
  if (r.Has(12)) {
    d.ipx = r.Float(12, 0);
    d.ipy = r.Float(22, 0);
    d.ipz = r.Float(32, 0);
  }
  d.ocs = ExtrusionMatrix(r);
  r.Blocks.anonymousBlock = true;
  DrawDxfInsert(r, d, false);
  r.Blocks.anonymousBlock = false;
}

// ---- LEADER ------------------------------------------------------------------------------------

bool ReadLeaderPair(TDxfReader& r, int32_t code, std::string_view value) {
  switch (code) {
    case 76:
      r.VertexCount = std::max(ParseIntValue(value, 0), 0);
      r.Vertices.clear();
      r.VertexIndex = -1;
      r.LeaderDimScale = r.LeaderArrowSize = kDxfUnset;
      r.LeaderXdataState = 0;
      return true;
    case 10:
    case 20:
    case 30: return ReadLwPolylinePair(r, code, value);
    case 1000: {
      std::string name;
      AssignUpperTrimmed(name, value);
      if (name == "DSTYLE") r.LeaderXdataState = -1;
      return true;
    }
    case 1070:
      if (r.LeaderXdataState == -1) {
        const int32_t v = ParseIntValue(value, 0);
        r.LeaderXdataState = v == 40 || v == 41 ? v : -1;
      }
      return true;
    case 1040:
      if (r.LeaderXdataState == 40 || r.LeaderXdataState == 41) {
        (r.LeaderXdataState == 40 ? r.LeaderDimScale : r.LeaderArrowSize) = ParseFloatValue(value, kDxfUnset);
        r.LeaderXdataState = -1;
      }
      return true;
    default: return false;
  }
}

void DrawDxfLeader(TDxfReader& r, const DL_LeaderData& d, std::span<const DL_VertexData> v) {
  if (r.Blocks.inBlockDefinition) {
    DL_LeaderData stored = d;
    stored.vertices.assign(v.begin(), v.end());
    StoreBlockEntity(r, dsLeader, std::move(stored));
    return;
  }
  r.EntityOcs = TDxfOcs();
  if (v.size() < 2) return;
  double dimScale = r.out.DimScale, arrowSize = r.DimArrowSize;
  if (const TDimType* style = FindDimStyle(r, d.dimStyle)) {
    dimScale = style->dimScale;
    arrowSize = style->arrowSize;
  }
  if (!IsDxfUnset(d.dimScale)) dimScale = d.dimScale;
  if (!IsDxfUnset(d.arrowSize)) arrowSize = d.arrowSize;
  const double length = arrowSize * dimScale, half = length * 0.41 / 2.5;

  if ((d.leaderCreationFlag == 0 || d.leaderCreationFlag == 1) && d.textAnnotationWidth > 0) {
    const DL_VertexData& last = v.back();
    DL_LineData hook;
    hook.x1 = hook.x2 = last.x;
    hook.y1 = hook.y2 = last.y;
    hook.x2 += d.hooklineDirectionFlag != 0 ? -d.textAnnotationWidth : d.textAnnotationWidth;
    hook.attributes = d.attributes;
    DrawDxfLine(r, hook);
  }

  const TLayers* layer = FindLayer(r, d.attributes.layer);
  if (!layer) return;
  DL_PolylineData line;
  line.curveType = d.leaderPathType != 0 && v.size() > 2 ? 6 : 0;
  line.width = layer->lineWeight * 0.01;
  line.number = int32_t(std::min<std::size_t>(v.size(), INT32_MAX));
  line.attributes = d.attributes;
  DrawDxfPolyline(r, line, v);

  const double ux = v[1].x - v[0].x, uy = v[1].y - v[0].y, len = std::hypot(ux, uy);
  if (d.arrowHeadFlag == 0 || !(len > 0)) return;
  const double ex = ux / len, ey = uy / len;
  const double tx = v[0].x + length * ex, ty = v[0].y + length * ey;
  DL_TraceData arrow;
  arrow.x = {v[0].x, tx - half * ey, tx + half * ey, tx + half * ey};
  arrow.y = {v[0].y, ty + half * ex, ty - half * ex, ty - half * ex};
  arrow.z = {v[0].z, v[0].z, v[0].z, v[0].z};
  arrow.attributes = d.attributes;
  DrawDxfSolid(r, arrow);
}

void CollectDxfLeader(TDxfReader& r) {
  DL_LeaderData d;
  AssignUpperTrimmed(d.dimStyle, r.Value(3));
  d.arrowHeadFlag = r.Int(71, 1);
  d.leaderPathType = r.Int(72, 0);
  d.leaderCreationFlag = r.Int(73, 3);
  d.hooklineDirectionFlag = r.Int(74, 1);
  d.hooklineFlag = r.Int(75, 0);
  d.textAnnotationHeight = r.Float(40, 1);
  d.textAnnotationWidth = r.Float(41, 1);
  d.number = int32_t(r.Vertices.size());
  d.dimScale = r.LeaderDimScale;
  d.arrowSize = r.LeaderArrowSize;
  d.attributes = CollectAttributes(r);
  DrawDxfLeader(r, d, r.Vertices);
  r.Vertices.clear();
  r.VertexIndex = -1;
  r.VertexCount = 0;
  r.LeaderDimScale = r.LeaderArrowSize = kDxfUnset;
  r.LeaderXdataState = 0;
}

// ---- IMAGE -------------------------------------------------------------------------------------

namespace {

// The IMAGEDEF items of the input: each one's handle (group 5) and file
// path (group 1), read as pairs of lines from the start of the file.
void ReadImageDefinitions(TDxfReader& r) {
  r.ImageFilesRead = true;
  if (r.InputPath.empty()) return;
  const int fd = ::open(r.InputPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  {
    TDxfLineSource src(fd);
    std::string codeLine, value, handle;
    int state = 0;  // 0: looking for IMAGEDEF, 1: for its handle, 2: for its path
    while (src.ReadTextLine(codeLine) && src.ReadTextLine(value)) {
      const int32_t code = ParseIntValue(codeLine, -1);
      if (code == 0) {
        if (value == "IMAGEDEF") {
          state = 1;
          handle.clear();
        }
      } else if (state == 1 && code == 5) {
        AssignUpperTrimmed(handle, value);
        state = 2;
      } else if (state == 2 && code == 1) {
        r.ImageFiles.push_back({handle, value});
        state = 0;
      }
    }
  }
  ::close(fd);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first page of the image file as a bitmap (rows top-down).
bool LoadBitmap(const std::string& path, TBitmap& b) {
  bool loaded = false;
  LoadImageFilePages(path, [&](int32_t index, TImagePage* page) {
    if (index != 0 || !page || page->bits.empty() || page->width <= 0 || page->height <= 0) return;
    b.width = page->width;
    b.height = page->height;
    b.bitsPerPixel = page->bitsPerPixel;
    const std::size_t stride = std::size_t(b.Stride());
    if (page->bits.size() < stride * std::size_t(b.height)) return;
    b.pixels.resize(stride * std::size_t(b.height));
    for (int32_t y = 0; y < b.height; ++y)
      std::copy_n(page->bits.data() + std::size_t(b.height - 1 - y) * stride, stride, b.Row(y));
    // RGBQUAD (blue low) to the device colour (red low).
    b.palette.clear();
    for (uint32_t c : page->palette) b.palette.push_back((c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
    loaded = true;
  });
  return loaded;
}

}  // namespace

void DrawDxfImage(TDxfReader& r, const DL_ImageData& d) {
  // Stored in the open block definition instead.
  if (r.Blocks.inBlockDefinition) {
    StoreBlockEntity(r, dsImage, d);
    return;
  }
  r.EntityOcs = TDxfOcs();
  if (!r.ImageFilesRead) ReadImageDefinitions(r);
  std::string handle;
  AssignUpperTrimmed(handle, d.ref);
  const auto def = std::find_if(r.ImageFiles.begin(), r.ImageFiles.end(),
                                [&](const TDxfReader::TImageFile& f) { return f.handle == handle; });
  if (def == r.ImageFiles.end()) return;
  std::string path = def->path;
  if (!IsRegularFile(path)) {
    // The file of that name beside the drawing.
    const std::size_t cut = path.find_last_of("\\/");
    const std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    const std::string& folder = r.InputFolder;
    path = folder.empty() ? base : (folder == "/" ? folder : folder + "/") + base;
    if (base.empty() || !IsRegularFile(path)) return;
  }
  TBitmap bitmap;
  if (!LoadBitmap(path, bitmap)) return;
  TDxfOutput& o = r.out;
  const double w = bitmap.width * d.ux, h = bitmap.height * d.vy;
  const double W = std::round(w * kPlotterUnitsPerMm), H = std::round(h * kPlotterUnitsPerMm);
  o.PenUp();
  double x = d.ipx, y = d.ipy, z = d.ipz;
  TransformPoint(r, x, y, z);
  const double s = o.OutputScale();
  auto plu = [](double v) {
    return std::isfinite(v) ? int32_t(std::clamp(std::round(v), -2147483647.0, 2147483647.0)) : 0;
  };
  const TRtlPlotSize plot{r.settings.DefaultPlotAreaWidth, r.settings.DefaultPlotAreaHeight};
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    std::string block;
    if (WriteBitmapAsRtl(plu(s * (x + dx) * kPlotterUnitsPerMm), plu(s * (y + h + dy) * kPlotterUnitsPerMm),
                         plu(s * W), plu(s * H), bitmap, kRopSrcCopy, plot, block) == 0)
      o.Write(block);
  });
}

void CollectDxfImage(TDxfReader& r) {
  DL_ImageData d;
  d.ref.assign(r.Value(340));
  d.ipx = r.Float(10, 0);
  d.ipy = r.Float(20, 0);
  d.ipz = r.Float(30, 0);
  d.ux = r.Float(11, 1);
  d.uy = r.Float(21, 0);
  d.uz = r.Float(31, 0);
  d.vx = r.Float(12, 0);
  d.vy = r.Float(22, 1);
  d.vz = r.Float(32, 0);
  d.width = int32_t(r.Float(13, 1));
  d.height = int32_t(r.Float(23, 1));
  d.brightness = r.Int(281, 50);
  d.contrast = r.Int(282, 50);
  d.fade = r.Int(283, 0);
  d.attributes = CollectAttributes(r);
  DrawDxfImage(r, d);
}

}  // namespace kv
