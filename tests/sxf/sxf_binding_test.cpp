// The SXF binding against test libraries of our own, its tables, lists and
// the boundary point buffer.
#include "formats/sxf_binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bridge/sxf_records.h"

namespace {

using namespace sxf;

const std::string kStubs = KORVANE_SXF_STUBS;

// True when the library file is still mapped in the process.
bool Mapped(const std::string& path) {
  // RTLD_NOLOAD gives a handle only when the file is already in the process, so asking does not
  // load it. That handle counts as one more reference and must be closed, or the check itself
  // would keep the library mapped.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

TEST(SxfBinding, TheFileKindSwitchPicksTheLibrary) {
  // Both kinds use the same folder, and each stub answers with its own name as the version, which
  // shows which file was really bound.
  for (int sfc : {1, 0}) {
    SxfSession s(kStubs + "/full");
    s.SxfFileIsSfc = sfc;
    int status = -1;
    s.BindSxfLibraries(status);
    ASSERT_EQ(status, 0) << sfc;
    char version[kSxfBufferSize] = {};
    EXPECT_EQ(s.SxfGetFileVersion(version), 0);
    EXPECT_STREQ(version, sfc ? "sfc" : "ap202");
    s.UnbindSxfLibraries();
    EXPECT_FALSE(s.LibraryLoaded() || s.QuilletLoaded());
  }
}

TEST(SxfBinding, FailuresGiveTheirStatus) {
  struct Case {
    const char* folder;
    int sfc;
    int status;
  } cases[] = {
      {"/no-quillet", 1, 1},  // the .sfc library loads, libquillet.so is missing
      {"/no-quillet", 0, 1},  // no AP202 library there at all
      {"/lacking", 0, 2},     // the AP202 library lacks one export
      {"/no-such-folder", 1, 1},
  };
  for (const Case& c : cases) {
    SxfSession s(kStubs + c.folder);
    s.SxfFileIsSfc = c.sfc;
    // Starts at a value that no case expects, so a bind that leaves the status alone is noticed.
    int status = -1;
    s.BindSxfLibraries(status);
    EXPECT_EQ(status, c.status) << c.folder << " " << c.sfc;
    // Unbound, the library functions fail instead of calling nothing.
    char version[kSxfBufferSize] = {};
    EXPECT_EQ(s.SxfGetFileVersion(version), -1) << c.folder;
  }

  // What loaded before the failure stays loaded until unbind frees it.
  const std::string sfcLib = kStubs + "/no-quillet/" + kSfcLibraryFile;
  // Here the .sfc library loads and libquillet.so then fails, so the session is left half bound:
  // status 1, but still holding a library that only the unbind lets go.
  SxfSession s(kStubs + "/no-quillet");
  s.SxfFileIsSfc = 1;
  int status = -1;
  s.BindSxfLibraries(status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(s.LibraryLoaded());
  EXPECT_TRUE(Mapped(sfcLib));
  s.UnbindSxfLibraries();
  EXPECT_FALSE(s.LibraryLoaded());
  EXPECT_FALSE(Mapped(sfcLib));
}

// A relative folder gives the same status 1 as a missing library, and nothing is left loaded.
TEST(SxfBinding, ARelativeFolderIsNeverLoaded) {
  SxfSession s("tests/sxf/sxf_libs/full");
  s.SxfFileIsSfc = 1;
  int status = -1;
  s.BindSxfLibraries(status);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(s.LibraryLoaded());
}

// Binds the "full" folder and sets the tables, as a read or write starts.
bool BindAll(SxfSession& s, int sfc) {
  // The kind has to be set before the bind, which reads it to pick the library. The tables are
  // filled only after a successful bind.
  s.SxfFileIsSfc = sfc;
  int status = -1;
  s.BindSxfLibraries(status);
  if (status == 0) s.InitSxfTables();
  return status == 0;
}

// Records the SXF library made are read through libquillet.so and go back
// to the library when the reader's lists are freed.
TEST(SxfBinding, LibraryRecordsAreReadThroughQuilletAndGivenBack) {
  SxfSession s(kStubs + "/full");
  ASSERT_TRUE(BindAll(s, 1));

  SxfAssemblyNode* tail = nullptr;
  void* sheet = nullptr;
  int end = 0;
  const int number = s.SxfReadAssemblyName(1, sheet, end);
  // The sheet must be in the list first, because the features below are hung on the node that tail
  // points to.
  s.AddSxfAssembly(tail, 1, number, sheet);
  SxfFeatureNode* ftail = nullptr;
  for (int i = 0; i < 2; ++i) {
    char type[kSxfTypeNameSize] = {};
    void* record = nullptr;
    ASSERT_GT(s.SxfReadNextFeature(type, record, end), 0);
    ASSERT_STREQ(type, "POLYLINE");
    // Type 5 is the code of POLYLINE, the name the library has just returned.
    s.AddSxfFeature(tail, ftail, 1, 5, record);
  }

  int features = 0;
  // Starting from null, the first call yields the first feature; the loop ends when the call sets
  // f back to null.
  for (SxfFeatureNode* f = nullptr; s.NextSxfFeature(s.SxfAssemblyList, f), f; ++features) {
    double *x = nullptr, *y = nullptr;
    for (int i = 0; i < static_cast<PolylineRecord*>(f->record)->count; ++i) {
      s.XYArrayGetAt(f->record, i, x, y, "POLYLINE");
      ASSERT_TRUE(x && y);
      EXPECT_EQ(*x, 1.5 + i);
      EXPECT_EQ(*y, -2.5 * i);
    }
  }
  EXPECT_EQ(features, 2);

  char* message = nullptr;
  char* second = nullptr;
  int live = -1;
  // The stub reports through this call how many of its records are still out: one sheet and two
  // polylines make 3, and after the lists are freed 0.
  s.SxfPopMsg(message, live, second);
  EXPECT_EQ(live, 3);
  s.FreeSxfReaderLists();
  EXPECT_EQ(s.SxfAssemblyList, nullptr);
  s.SxfPopMsg(message, live, second);
  EXPECT_EQ(live, 0);
}

TEST(SxfBinding, WriterListsFreeWhatTheWriterMade) {
  SxfSession s(kStubs + "/full");
  ASSERT_TRUE(BindAll(s, 0));
  SxfAssemblyNode* tail = nullptr;
  s.AddSxfAssembly(tail, 1, 1, nullptr);
  // The records here are made by the test or by FeaturNew and handed to the lists, which own them
  // from then on; the test deletes none itself.
  s.AddSxfAssembly(tail, 3, 2, new CompositeCurveRecord{});
  SxfFeatureNode* ftail = nullptr;
  void* colour = nullptr;
  void* hatching = nullptr;
  s.FeaturNew(colour, "FILL_AREA_STYLE_COLOUR");
  s.FeaturNew(hatching, "FILL_AREA_STYLE_HATCHING");
  ASSERT_TRUE(colour && hatching);
  s.IArrayAdd(colour, 4, "FILL_AREA_STYLE_COLOUR");
  s.AddSxfFeature(tail, ftail, 3, 1, new CircleRecord{});
  // The codes 20 and 18 belong to the type names given to FeaturNew above. The list holds bare
  // void pointers, so the code is what tells the record's type.
  s.AddSxfFeature(tail, ftail, 3, 20, colour);
  s.AddSxfFeature(tail, ftail, 3, 18, hatching);
  s.FreeSxfWriterLists();  // LeakSanitizer tells when anything is left
  EXPECT_EQ(s.SxfAssemblyList, nullptr);
}

TEST(SxfLists, AssembliesAndFeaturesKeepTheirOrder) {
  SxfSession s("/nowhere");
  s.InitSxfTables();
  SxfAssemblyNode* tail = nullptr;
  for (int n = 1; n <= 3; ++n) s.AddSxfAssembly(tail, n, 10 * n, nullptr);
  SxfAssemblyNode* second = s.SxfAssemblyList->next;
  SxfFeatureNode* ftail = nullptr;
  // The features go to the second of three assemblies, not the last, so the check below that the
  // first has none shows that they stay with the node they were given to.
  for (int t : {0, 2, 8}) s.AddSxfFeature(second, ftail, 2, t, nullptr);

  std::string order;
  for (SxfAssemblyNode* a = nullptr; s.NextSxfAssembly(a), a;) order += std::to_string(a->number) + " ";
  for (SxfFeatureNode* f = nullptr; s.NextSxfFeature(second, f), f;) order += std::to_string(f->type) + " ";
  EXPECT_EQ(order, "10 20 30 0 2 8 ");
  EXPECT_EQ(s.SxfAssemblyList->features, nullptr);
}

TEST(SxfTables, InitGivesThePredefinedContents) {
  SxfSession s("/nowhere");
  // Spoils one entry in each of two tables first, so that the checks prove InitSxfTables clears
  // old contents. Index 200 is colour code 201, as the tables are indexed by code minus 1.
  s.SxfColorTable[200] = 7;
  s.SxfLayerVisible[3] = 1;
  s.InitSxfTables();
  EXPECT_EQ(s.SxfLayerVisible[3], 0);
  struct {
    int code;
    uint32_t bgr;
  } colours[] = {{1, 0x000000},  {2, 0x0000FF},  {4, 0xFF0000},  {9, 0x8000C0},
                 {10, 0x4080C0}, {11, 0x0080FF}, {13, 0xFF8000}, {14, 0xFF4080},
                 {16, 0x808080}, {17, 0},        {201, 0}};
  for (const auto& c : colours) EXPECT_EQ(s.SxfColorTable[size_t(c.code - 1)], c.bgr) << c.code;

  struct {
    int code;
    int segments;
    float length;
    float last;
  } kinds[] = {{1, 0, 0, 0},        {2, 2, 7.5f, 1.5f},    {4, 4, 15.25f, 1.5f},   {7, 2, 1.75f, 1.5f},
               {9, 6, 23.5f, 1.5f}, {11, 6, 16.75f, 1.5f}, {15, 10, 20.25f, 1.5f}, {16, 0, 0, 0},
               {32, 0, 0, 0},       {33, 2, 200, 100},     {34, 2, 400, 100},      {35, 2, 400, 200}};
  for (const auto& k : kinds) {
    const SxfLineKind& e = s.SxfLineKindTable[size_t(k.code - 1)];
    EXPECT_EQ(e.segmentCount, k.segments) << k.code;
    EXPECT_FLOAT_EQ(e.patternLength, k.length) << k.code;
    if (k.segments) {
      EXPECT_FLOAT_EQ(e.segments[k.segments - 1], k.last) << k.code;
    }
  }
  // Index 33 is line kind 34: a first segment of 300 and a last one of 100 make up its pattern
  // length of 400.
  EXPECT_FLOAT_EQ(s.SxfLineKindTable[33].segments[0], 300);

  const float widths[] = {0.13f, 0.18f, 0.25f, 0.35f, 0.5f, 0.7f, 1.0f, 1.4f, 2.0f, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(s.SxfLineWidthTable[size_t(i)], widths[i]) << i + 1;
  for (const auto& n : s.SxfFontNames) EXPECT_EQ(n, nullptr);
  EXPECT_EQ(s.SxfFontNames.size(), 1024u);
}

TEST(SxfTables, FeatureTypeNames) {
  struct {
    int code;
    const char* name;
  } cases[] = {{0, "LINE"},
               {5, "POLYLINE"},
               {18, "FILL_AREA_STYLE_HATCHING"},
               {20, "FILL_AREA_STYLE_COLOUR"},
               {23, "ATTRIBUTE"},
               {24, "kept"},
               {-1, "kept"},
               {255, "kept"}};
  for (const auto& c : cases) {
    // An unknown code must leave the caller's string as it was, which the last three cases show by
    // still finding this word.
    std::string name = "kept";
    SxfFeatureTypeName(c.code, name);
    EXPECT_EQ(name, c.name) << c.code;
  }
}

TEST(SxfBoundaryBuffer, RepeatsAreDroppedButTheFirstEntryIsStored) {
  SxfBoundary b;
  b.Clear();
  // The very first vertex is stored even where the cleared end point lies.
  b.Add(-999999999, -999999999, 1000);
  EXPECT_EQ(b.Count(), 1);
  b.Add(-999999999 + 0.0005, -999999999, 1000);
  EXPECT_EQ(b.Count(), 1);

  b.Clear();
  b.Add(10, 0, 1000);
  b.Add(10.0009, -0.0009, 1001);  // within 0.001: dropped
  EXPECT_EQ(b.Count(), 1);
  // With a code of 90 the coordinates are the arc's centre, not its end: the last point (10, 0)
  // turned by 90 degrees about the origin gives (0, 10), which becomes the new end point.
  b.Add(0, 0, 90);  // +90 about the origin
  EXPECT_NEAR(b.LastX(), 0, 1e-9);
  EXPECT_NEAR(b.LastY(), 10, 1e-9);
  b.Add(0, 10, 1000);  // where the arc ended: dropped
  EXPECT_EQ(b.Count(), 2);
  b.Add(5, 5, -1000);  // a marker is stored, the end point stays
  EXPECT_EQ(b.Count(), 3);
  EXPECT_NEAR(b.LastY(), 10, 1e-9);
  b.Add(0, 10, 1000);  // markers are not vertices: still a repeat
  EXPECT_EQ(b.Count(), 3);

  double x = 0, y = 0, code = 0;
  // Entries count from 0, so 1 is the arc, stored with its centre and its angle as the code.
  b.Get(1, x, y, code);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(code, 90);
  b.Get(2, x, y, code);
  EXPECT_EQ(code, -1000);
  b.Free();
  EXPECT_EQ(b.Count(), 0);
}

TEST(SxfBoundaryBuffer, EntriesCrossBlocks) {
  SxfBoundary b;
  b.Clear();
  // Neighbouring points are 1 apart in x and y, far over the 0.001 limit, so none is dropped as a
  // repeat. The indices read back lie on both sides of 256 and 512 and at the two ends.
  for (int i = 0; i < 600; ++i) b.Add(i, -i, 1000 + i);
  ASSERT_EQ(b.Count(), 600);
  for (int i : {0, 255, 256, 511, 512, 599}) {
    double x = 0, y = 0, code = 0;
    b.Get(i, x, y, code);
    EXPECT_EQ(x, i);
    EXPECT_EQ(y, -i);
    EXPECT_EQ(code, 1000 + i);
  }
}

}  // namespace

namespace {

TEST(SxfBinding, LibrariesLieBesideTheProgramOrInTheInstallTree) {
  const std::string full = kStubs + "/full";
  EXPECT_EQ(sxf::SxfLibraryFolder(full), full);
  // The folder without libquillet.so is passed over for lib/korvane beside it, under the same
  // parent.
  EXPECT_EQ(sxf::SxfLibraryFolder(kStubs + "/no-quillet"), kStubs + "/lib/korvane");
}

}  // namespace
