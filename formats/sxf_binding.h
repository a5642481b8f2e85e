// The SXF binding: one object per SXF read or write, from bind to unbind.
// It loads the SXF library chosen by the file kind and libquillet.so by
// absolute path, forwards the library's functions, and holds the tables,
// the assembly and feature lists and the boundary point buffer of the work.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bridge/quillet.h"
#include "bridge/sxf_library.h"

namespace sxf {

struct SxfLineKind {
  uint8_t segmentCount = 0;  // 0 = solid
  float segments[10] = {};   // mm, dash first
  float patternLength = 0;
};

struct SxfFeatureNode {
  SxfFeatureNode* next = nullptr;
  uint8_t kind = 0;  // the owning assembly's kind
  uint8_t type = 0;  // feature type code, see SxfFeatureTypeName
  void* record = nullptr;
};

struct SxfAssemblyNode {
  SxfAssemblyNode* next = nullptr;
  SxfFeatureNode* features = nullptr;
  uint8_t kind = 0;  // 1 sheet, 2 compound figure, 3 composite curve
  int32_t number = 0;
  void* record = nullptr;
};

// Boundary points of one fill area: blocks of 256 entries (X, Y, code) in
// single precision. A code above 999 is a vertex, -999 < code <= 999 an arc
// (centre and sweep in degrees), code <= -999 a marker.
class SxfBoundary {
 public:
  void Clear();
  void Add(double x, double y, double code);
  void Get(int index, double& x, double& y, double& code) const;
  void Free();
  int Count() const { return count_; }
  double LastX() const { return lastX_; }
  double LastY() const { return lastY_; }

 private:
  struct Block {
    float x[256], y[256], code[256];
  };
  std::vector<std::unique_ptr<Block>> blocks_;
  int count_ = 0;
  double lastX_ = -999999999, lastY_ = -999999999;
};

// The SXF feature type name of a code 0 to 23; other codes leave name as it was.
void SxfFeatureTypeName(int code, std::string& name);

// Where the SXF libraries lie for a program in programDir: beside it in the
// build, else in lib/korvane/ under the install prefix.
std::string SxfLibraryFolder(const std::string& programDir);

class SxfSession {
 public:
  // folder: absolute path of the folder holding the three libraries.
  explicit SxfSession(std::string folder) : folder_(std::move(folder)) {}
  ~SxfSession();
  SxfSession(const SxfSession&) = delete;
  SxfSession& operator=(const SxfSession&) = delete;

  // 1: the file in hand is an .sfc file (the .sfc library), 0: any other.
  int SxfFileIsSfc = 0;

  // status: 1 before each library is loaded, 2 before its functions are
  // resolved, 0 once all are bound. Stops at the first failure; libraries
  // loaded before it stay loaded until UnbindSxfLibraries.
  void BindSxfLibraries(int& status);
  void UnbindSxfLibraries();
  bool LibraryLoaded() const { return library_ != nullptr; }
  bool QuilletLoaded() const { return quillet_ != nullptr; }

  // Wrappers of the SXF library.
  int SxfDeleteAssembly(int kind, void*& record);
  int SxfDeleteFeature(const char* typeName, void*& record);
  int SxfOpen(const std::string& fileName, int mode, double a, double b, double c, int d, int e,
              char* creator, char* affiliation, char* translator, char* version);
  int SxfSetFileVersion(const std::string& version);
  int SxfGetFileVersion(char* version);
  int SxfClose();
  int SxfWriteNextFeature(const char* typeName, void* record);
  int SxfReadAssemblyName(int kind, void*& record, int& end);
  int SxfReadNextFeature(char* typeName, void*& record, int& end);
  int SxfWriteAssemblyName(int kind, void* record);
  int SxfWriteTable(int kind, void* record);
  int SxfReadTable(int kind, void* record, int& end);
  int SxfPopMsg(char*& message, int& code, char*& secondMessage);

  // Quillet.
  int FeaturNew(void*& record, const char* typeName);
  int XYArrayAdd(void*& record, double x, double y, const char* typeName);
  int XYArrayGetAt(void*& record, int index, double*& x, double*& y, const char* typeName);
  int IArrayAdd(void*& record, int value, const char* typeName);
  int IArrayGetAt(void*& record, int index, int32_t*& value, const char* typeName);
  int FeaturDispose(void*& record, const char* typeName);

  // Tables.
  std::array<uint8_t, 256> SxfLayerVisible{};
  std::array<uint32_t, 256> SxfColorTable{};  // 0x00BBGGRR
  std::array<SxfLineKind, 35> SxfLineKindTable{};
  std::array<float, 16> SxfLineWidthTable{};
  std::array<std::unique_ptr<char[]>, 1024> SxfFontNames;  // 260 bytes each, or null
  void InitSxfTables();

  // Lists.
  SxfAssemblyNode* SxfAssemblyList = nullptr;
  void AddSxfAssembly(SxfAssemblyNode*& tail, int kind, int32_t number, void* record);
  void NextSxfAssembly(SxfAssemblyNode*& node) const;
  void AddSxfFeature(SxfAssemblyNode* assembly, SxfFeatureNode*& tail, int kind, int type, void* record);
  void NextSxfFeature(const SxfAssemblyNode* assembly, SxfFeatureNode*& node) const;
  void FreeSxfReaderLists();
  void FreeSxfWriterLists();

  SxfBoundary Boundary;

 private:
  void FreeFontNames();
  void ClearNodes();

  std::string folder_;
  void* library_ = nullptr;
  void* quillet_ = nullptr;
  struct {
    SxfDeleteAssemblyFn deleteAssembly;
    SxfDeleteFeatureFn deleteFeature;
    SxfOpenFn open;
    SxfSetFileVersionFn setFileVersion;
    SxfGetFileVersionFn getFileVersion;
    SxfCloseFn close;
    SxfWriteNextFeatureFn writeNextFeature;
    SxfReadAssemblyNameFn readAssemblyName;
    SxfReadNextFeatureFn readNextFeature;
    SxfWriteAssemblyNameFn writeAssemblyName;
    SxfWriteTableFn writeTable;
    SxfReadTableFn readTable;
    SxfPopMsgFn popMsg;
  } lib_{};
  struct {
    FeaturNewFn featurNew;
    XYArrayAddFn xyAdd;
    XYArrayGetAtFn xyGetAt;
    IArrayAddFn iAdd;
    IArrayGetAtFn iGetAt;
    FeaturDisposeFn featurDispose;
  } q_{};
  // Node storage: the lists link into these, freed all at once.
  std::deque<SxfAssemblyNode> assemblies_;
  std::deque<SxfFeatureNode> features_;
};

}  // namespace sxf
