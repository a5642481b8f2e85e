#include "formats/sxf_binding.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "bridge/sxf_records.h"
#include "model/numeric.h"

namespace sxf {

namespace {

constexpr const char* kFeatureTypeNames[24] = {
    "LINE",
    "CIRCLE",
    "ARC",
    "ELLIPSE",
    "ELLIPSE_ARC",
    "POLYLINE",
    "TEXT",
    "POINT_MARKER",
    "SPLINE",
    "CLOTHOID",
    "EXTERNALLY_DEFINED_SYMBOL",
    "LINEAR_DIMENSION",
    "CURVE_DIMENSION",
    "ANGULAR_DIMENSION",
    "RADIUS_DIMENSION",
    "DIAMETER_DIMENSION",
    "LABEL",
    "BALLOON",
    "FILL_AREA_STYLE_HATCHING",
    "EXTERNALLY_DEFINED_HATCH",
    "FILL_AREA_STYLE_COLOUR",
    "FILL_AREA_STYLE_TILES",
    "SFIG_LOCATE",
    "ATTRIBUTE",
};

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// The predefined line kinds 1 to 15: dash and gap lengths in mm.
const std::vector<float> kLineKindSegments[15] = {
    {},
    {6, 1.5},
    {6, 6},
    {12, 1.5, 0.25, 1.5},
    {12, 1.5, 0.25, 1.5, 0.25, 1.5},
    {12, 1.5, 0.25, 1.5, 0.25, 1.5, 0.25, 1.5},
    {0.25, 1.5},
    {12, 1.5, 3.5, 1.5},
    {12, 1.5, 3.5, 1.5, 3.5, 1.5},
    {6, 1.5, 0.25, 1.5},
    {6, 1.5, 6, 1.5, 0.25, 1.5},
    {6, 1.5, 0.25, 1.5, 0.25, 1.5},
    {6, 1.5, 6, 1.5, 0.25, 1.5, 0.25, 1.5},
    {6, 1.5, 0.25, 1.5, 0.25, 1.5, 0.25, 1.5},
    {6, 1.5, 6, 1.5, 0.25, 1.5, 0.25, 1.5, 0.25, 1.5},
};

void SetLineKind(SxfLineKind& k, const std::vector<float>& segments) {
  k.segmentCount = uint8_t(segments.size());
  k.patternLength = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    k.segments[i] = segments[i];
    k.patternLength += segments[i];
  }
}

}  // namespace

void SxfFeatureTypeName(int code, std::string& name) {
  if (code >= 0 && code <= 23) name = kFeatureTypeNames[code];
}

std::string SxfLibraryFolder(const std::string& programDir) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::absolute(programDir);
  std::error_code ec;
  if (fs::exists(dir / kQuilletLibraryFile, ec)) return dir.string();
  return (dir.parent_path() / "lib" / "korvane").string();
}

// ---------------------------------------------------------------- binding

SxfSession::~SxfSession() {
  FreeFontNames();
  UnbindSxfLibraries();
}

void SxfSession::BindSxfLibraries(int& status) {
  const std::filesystem::path folder(folder_);
  const bool sfc = SxfFileIsSfc == 1;
  const char* const* names = sfc ? kSfcExports : kAp202Exports;

  status = 1;
  if (!folder.is_absolute()) return;  // a bare or relative name is never loaded
  library_ = dlopen((folder / (sfc ? kSfcLibraryFile : kAp202LibraryFile)).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) return;
  status = 2;
  void* libSyms[13];
  for (int i = 0; i < 13; ++i)
    if (!(libSyms[i] = dlsym(library_, names[i]))) return;

  status = 1;
  quillet_ = dlopen((folder / kQuilletLibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!quillet_) return;
  status = 2;
  void* qSyms[6];
  for (int i = 0; i < 6; ++i)
    if (!(qSyms[i] = dlsym(quillet_, kQuilletExports[i]))) return;

  static_assert(sizeof(lib_) == sizeof(libSyms) && sizeof(q_) == sizeof(qSyms));
  std::memcpy(&lib_, libSyms, sizeof(lib_));
  std::memcpy(&q_, qSyms, sizeof(q_));
  status = 0;
}

void SxfSession::UnbindSxfLibraries() {
  lib_ = {};
  q_ = {};
  if (library_) dlclose(library_);
  if (quillet_) dlclose(quillet_);
  library_ = quillet_ = nullptr;
}

// Unbound, the wrappers fail (-1) and the Quillet calls do nothing.

int SxfSession::SxfDeleteAssembly(int kind, void*& record) {
  return lib_.deleteAssembly ? lib_.deleteAssembly(kind, &record) : -1;
}

int SxfSession::SxfDeleteFeature(const char* typeName, void*& record) {
  return lib_.deleteFeature ? lib_.deleteFeature(const_cast<char*>(typeName), &record) : -1;
}

int SxfSession::SxfOpen(const std::string& fileName, int mode, double a, double b, double c, int d, int e,
                        char* creator, char* affiliation, char* translator, char* version) {
  return lib_.open
             ? lib_.open(fileName.c_str(), mode, a, b, c, d, e, creator, affiliation, translator, version)
             : -1;
}

int SxfSession::SxfSetFileVersion(const std::string& version) {
  if (!lib_.setFileVersion) return -1;
  char copy[kSxfBufferSize] = {};
  std::strncpy(copy, version.c_str(), kSxfBufferSize - 1);
  return lib_.setFileVersion(copy);
}

int SxfSession::SxfGetFileVersion(char* version) {
  return lib_.getFileVersion ? lib_.getFileVersion(version) : -1;
}

int SxfSession::SxfClose() { return lib_.close ? lib_.close() : -1; }

int SxfSession::SxfWriteNextFeature(const char* typeName, void* record) {
  return lib_.writeNextFeature ? lib_.writeNextFeature(const_cast<char*>(typeName), record) : -1;
}

int SxfSession::SxfReadAssemblyName(int kind, void*& record, int& end) {
  return lib_.readAssemblyName ? lib_.readAssemblyName(kind, &record, &end) : -1;
}

int SxfSession::SxfReadNextFeature(char* typeName, void*& record, int& end) {
  return lib_.readNextFeature ? lib_.readNextFeature(typeName, &record, &end) : -1;
}

int SxfSession::SxfWriteAssemblyName(int kind, void* record) {
  return lib_.writeAssemblyName ? lib_.writeAssemblyName(kind, record) : -1;
}

int SxfSession::SxfWriteTable(int kind, void* record) {
  return lib_.writeTable ? lib_.writeTable(kind, record) : -1;
}

int SxfSession::SxfReadTable(int kind, void* record, int& end) {
  return lib_.readTable ? lib_.readTable(kind, record, &end) : -1;
}

int SxfSession::SxfPopMsg(char*& message, int& code, char*& secondMessage) {
  return lib_.popMsg ? lib_.popMsg(&message, &code, &secondMessage) : -1;
}

int SxfSession::FeaturNew(void*& record, const char* typeName) {
  return q_.featurNew ? q_.featurNew(&record, &typeName) : 0;
}

int SxfSession::XYArrayAdd(void*& record, double x, double y, const char* typeName) {
  return q_.xyAdd ? q_.xyAdd(&record, x, y, &typeName) : 0;
}

int SxfSession::XYArrayGetAt(void*& record, int index, double*& x, double*& y, const char* typeName) {
  return q_.xyGetAt ? q_.xyGetAt(&record, index, &x, &y, &typeName) : 0;
}

int SxfSession::IArrayAdd(void*& record, int value, const char* typeName) {
  return q_.iAdd ? q_.iAdd(&record, value, &typeName) : 0;
}

int SxfSession::IArrayGetAt(void*& record, int index, int32_t*& value, const char* typeName) {
  return q_.iGetAt ? q_.iGetAt(&record, index, &value, &typeName) : 0;
}

int SxfSession::FeaturDispose(void*& record, const char* typeName) {
  return q_.featurDispose ? q_.featurDispose(&record, &typeName) : 0;
}

// ---------------------------------------------------------------- tables

void SxfSession::InitSxfTables() {
  SxfLayerVisible.fill(0);
  SxfColorTable.fill(0);
  const uint32_t colours[16] = {
      Rgb(0, 0, 0),     Rgb(255, 0, 0),    Rgb(0, 255, 0),     Rgb(0, 0, 255),
      Rgb(255, 255, 0), Rgb(255, 0, 255),  Rgb(0, 255, 255),   Rgb(255, 255, 255),
      Rgb(192, 0, 128), Rgb(192, 128, 64), Rgb(255, 128, 0),   Rgb(128, 192, 128),
      Rgb(0, 128, 255), Rgb(128, 64, 255), Rgb(192, 192, 192), Rgb(128, 128, 128),
  };
  std::copy(std::begin(colours), std::end(colours), SxfColorTable.begin());

  SxfLineKindTable.fill(SxfLineKind{});
  for (int i = 0; i < 15; ++i) SetLineKind(SxfLineKindTable[size_t(i)], kLineKindSegments[i]);
  // The program's own patterns for hatch lines, lengths given directly.
  const float fixed[3][2] = {{100, 100}, {300, 100}, {200, 200}};
  for (int i = 0; i < 3; ++i) {
    SxfLineKind& k = SxfLineKindTable[size_t(32 + i)];
    k.segmentCount = 2;
    k.segments[0] = fixed[i][0];
    k.segments[1] = fixed[i][1];
  }
  SxfLineKindTable[32].patternLength = 200;
  SxfLineKindTable[33].patternLength = 400;
  SxfLineKindTable[34].patternLength = 400;

  SxfLineWidthTable.fill(0);
  const float widths[9] = {0.13f, 0.18f, 0.25f, 0.35f, 0.5f, 0.7f, 1.0f, 1.4f, 2.0f};
  std::copy(std::begin(widths), std::end(widths), SxfLineWidthTable.begin());

  FreeFontNames();
  ClearNodes();
}

void SxfSession::FreeFontNames() {
  for (auto& n : SxfFontNames) n.reset();
}

// ---------------------------------------------------------------- lists

void SxfSession::ClearNodes() {
  SxfAssemblyList = nullptr;
  assemblies_.clear();
  features_.clear();
}

void SxfSession::AddSxfAssembly(SxfAssemblyNode*& tail, int kind, int32_t number, void* record) {
  SxfAssemblyNode& n = assemblies_.emplace_back();
  n.kind = uint8_t(kind);
  n.number = number;
  n.record = record;
  if (!SxfAssemblyList)
    SxfAssemblyList = &n;
  else if (tail)
    tail->next = &n;
  tail = &n;
}

void SxfSession::NextSxfAssembly(SxfAssemblyNode*& node) const { node = node ? node->next : SxfAssemblyList; }

void SxfSession::AddSxfFeature(SxfAssemblyNode* assembly, SxfFeatureNode*& tail, int kind, int type,
                               void* record) {
  if (!assembly) return;
  SxfFeatureNode& n = features_.emplace_back();
  n.kind = uint8_t(kind);
  n.type = uint8_t(type);
  n.record = record;
  if (!assembly->features)
    assembly->features = &n;
  else if (tail)
    tail->next = &n;
  tail = &n;
}

void SxfSession::NextSxfFeature(const SxfAssemblyNode* assembly, SxfFeatureNode*& node) const {
  node = node ? node->next : (assembly ? assembly->features : nullptr);
}

void SxfSession::FreeSxfReaderLists() {
  FreeFontNames();
  std::string name;
  for (SxfAssemblyNode* a = SxfAssemblyList; a; a = a->next) {
    for (SxfFeatureNode* f = a->features; f; f = f->next) {
      name.clear();
      SxfFeatureTypeName(f->type, name);
      SxfDeleteFeature(name.c_str(), f->record);
    }
    SxfDeleteAssembly(a->kind, a->record);
  }
  ClearNodes();
}

void SxfSession::FreeSxfWriterLists() {
  FreeFontNames();
  for (SxfAssemblyNode* a = SxfAssemblyList; a; a = a->next) {
    for (SxfFeatureNode* f = a->features; f; f = f->next) {
      if (f->type == 1)
        delete static_cast<CircleRecord*>(f->record);
      else if (f->type == 18)
        FeaturDispose(f->record, "FILL_AREA_STYLE_HATCHING");
      else if (f->type == 20)
        FeaturDispose(f->record, "FILL_AREA_STYLE_COLOUR");
      f->record = nullptr;
    }
    if (a->kind == 3) delete static_cast<CompositeCurveRecord*>(a->record);
    a->record = nullptr;
  }
  ClearNodes();
}

// ---------------------------------------------------------------- boundary

void SxfBoundary::Clear() {
  blocks_.clear();
  count_ = 0;
  lastX_ = lastY_ = -999999999;
}

void SxfBoundary::Free() { Clear(); }

void SxfBoundary::Add(double x, double y, double code) {
  const bool vertex = code > 999;
  if (vertex && count_ > 0 && std::fabs(x - lastX_) < 0.001 && std::fabs(y - lastY_) < 0.001) return;
  const int slot = count_ % 256;
  if (slot == 0) blocks_.push_back(std::make_unique<Block>());
  Block& b = *blocks_.back();
  b.x[slot] = float(x);
  b.y[slot] = float(y);
  b.code[slot] = float(code);
  if (vertex) {
    lastX_ = x;
    lastY_ = y;
  } else if (code > -999) {
    const double r = std::hypot(lastX_ - x, lastY_ - y);
    const double a = (kv::AngleOfVector(lastY_ - y, lastX_ - x) + code) * 0.0174532925199433;
    lastX_ = x + r * std::cos(a);
    lastY_ = y + r * std::sin(a);
  }
  ++count_;
}

void SxfBoundary::Get(int index, double& x, double& y, double& code) const {
  if (index < 0 || index >= count_) return;
  const Block& b = *blocks_[size_t(index / 256)];
  const int slot = index % 256;
  x = b.x[slot];
  y = b.y[slot];
  code = b.code[slot];
}

}  // namespace sxf
