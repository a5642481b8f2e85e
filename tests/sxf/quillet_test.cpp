// libquillet.so through dlopen, as the binding uses it.
#include "bridge/quillet.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "bridge/sxf_library.h"
#include "bridge/sxf_records.h"
#include "tests/image_tools.h"

namespace {

using namespace sxf;

// Loads the library at KORVANE_QUILLET with dlopen and looks up six C functions, so that each test
// drives them by pointer. Records travel as void* handles, and the type name passed with a call
// says which record and which array it means. A test creates a record, adds coordinates or
// integers, reads them back through GetAt or straight from the record struct, and then disposes of
// it. That has to happen before TearDown closes the handle, because the function pointers are dead
// after that.
class Quillet : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved symbol fail here instead of at the first call, and RTLD_LOCAL
    // keeps the names out of global lookup, so dlsym is the way to reach them.
    handle = dlopen(KORVANE_QUILLET, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    featurNew = reinterpret_cast<FeaturNewFn>(dlsym(handle, "FeaturNew"));
    xyAdd = reinterpret_cast<XYArrayAddFn>(dlsym(handle, "XYArrayAdd"));
    xyGetAt = reinterpret_cast<XYArrayGetAtFn>(dlsym(handle, "XYArrayGetAt"));
    iAdd = reinterpret_cast<IArrayAddFn>(dlsym(handle, "IArrayAdd"));
    iGetAt = reinterpret_cast<IArrayGetAtFn>(dlsym(handle, "IArrayGetAt"));
    dispose = reinterpret_cast<FeaturDisposeFn>(dlsym(handle, "FeaturDispose"));
    ASSERT_TRUE(featurNew && xyAdd && xyGetAt && iAdd && iGetAt && dispose);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when handle may still be null.
    if (handle) dlclose(handle);
  }
  void* handle = nullptr;
  FeaturNewFn featurNew = nullptr;
  XYArrayAddFn xyAdd = nullptr;
  XYArrayGetAtFn xyGetAt = nullptr;
  IArrayAddFn iAdd = nullptr;
  IArrayGetAtFn iGetAt = nullptr;
  FeaturDisposeFn dispose = nullptr;
};

TEST(QuilletExports, ExactlyTheSixNames) {
  const std::string out = ::testing::TempDir() + "quillet_nm.txt";
  ASSERT_EQ(kvtest::RunTool({"nm", "-D", "--defined-only", KORVANE_QUILLET}, out), 0);
  std::ifstream f(out);
  std::set<std::string> names;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream words(line);
    std::string w, last;
    while (words >> w) last = w;
    // An nm line ends with the symbol name, after the address and the type letter, so the last
    // word is kept. Both a missing and an extra export make the sets differ.
    if (!last.empty()) names.insert(last);
  }
  const std::set<std::string> want(std::begin(kQuilletExports), std::end(kQuilletExports));
  EXPECT_EQ(names, want);
}

TEST_F(Quillet, UnknownNamesChangeNothing) {
  // The sentinel is compared but not dereferenced; no object lives at that address.
  void* const sentinel = reinterpret_cast<void*>(0x1234);
  // Unknown or differently cased names: the caller's pointer stays.
  for (const char* name : {"CIRCLE", "polyline", "POLYLINE ", ""}) {
    void* record = sentinel;
    EXPECT_EQ(featurNew(&record, &name), 0) << name;
    EXPECT_EQ(record, sentinel) << name;
  }

  // A coordinate add under an integer-array name, and the reverse, do nothing.
  const char* colour = "FILL_AREA_STYLE_COLOUR";
  const char* polyline = "POLYLINE";
  void* fill = nullptr;
  void* line = nullptr;
  featurNew(&fill, &colour);
  featurNew(&line, &polyline);
  ASSERT_TRUE(fill && line);
  // Adds return 0 on success too, so the proof that nothing happened is the empty vectors checked
  // below.
  EXPECT_EQ(xyAdd(&fill, 1, 2, &colour), 0);
  EXPECT_EQ(iAdd(&line, 7, &polyline), 0);
  EXPECT_TRUE(static_cast<FillAreaStyleColourRecord*>(fill)->inner.empty());
  EXPECT_TRUE(static_cast<PolylineRecord*>(line)->x.empty());
  dispose(&fill, &colour);
  dispose(&line, &polyline);
}

TEST_F(Quillet, SplineKeepsPointsInOrderAndGetAtReadsThem) {
  const char* spline = "SPLINE";
  void* record = nullptr;
  ASSERT_EQ(featurNew(&record, &spline), 0);
  ASSERT_NE(record, nullptr);
  // These values are all exact in binary, so plain equality on doubles is enough.
  const double pts[3][2] = {{1, -1}, {2.5, 4}, {-3, 0.125}};
  for (const auto& p : pts) EXPECT_EQ(xyAdd(&record, p[0], p[1], &spline), 0);
  const auto* r = static_cast<SplineRecord*>(record);
  ASSERT_EQ(r->x.size(), 3u);
  ASSERT_EQ(r->y.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r->x[size_t(i)], pts[i][0]);
    EXPECT_EQ(r->y[size_t(i)], pts[i][1]);
  }

  double *x = nullptr, *y = nullptr;
  xyGetAt(&record, 0, &x, &y, &spline);
  ASSERT_TRUE(x && y);
  EXPECT_EQ(*x, 1);
  EXPECT_EQ(*y, -1);
  xyGetAt(&record, 1, &x, &y, &spline);
  EXPECT_EQ(*x, 2.5);
  EXPECT_EQ(*y, 4);

  // Out of range, or under another list's name: the pointers stay.
  double* const keptX = x;
  // The record holds indexes 0 to 2, so -1 and 3 are the nearest misses on either side. x still
  // points at the 2.5 fetched for index 1.
  for (int index : {-1, 3}) {
    xyGetAt(&record, index, &x, &y, &spline);
    EXPECT_EQ(x, keptX);
    EXPECT_EQ(*x, 2.5);
  }
  int32_t* value = nullptr;
  iGetAt(&record, 0, &value, &spline);
  EXPECT_EQ(value, nullptr);

  // Dispose leaves the caller's pointer as it was.
  void* const made = record;
  // From here on record dangles: its value may be compared, but what it points at is gone.
  EXPECT_EQ(dispose(&record, &spline), 0);
  EXPECT_EQ(record, made);
}

TEST_F(Quillet, IntegerArraysOfEveryFillKind) {
  for (const char* name : {"EXTERNALLY_DEFINED_HATCH", "FILL_AREA_STYLE_COLOUR", "FILL_AREA_STYLE_HATCHING",
                           "FILL_AREA_STYLE_TILES"}) {
    void* record = nullptr;
    featurNew(&record, &name);
    ASSERT_NE(record, nullptr) << name;
    // The values cover a negative number and the largest int32_t. Reading index 2 before index 1
    // shows that access does not depend on order.
    for (int32_t v : {5, -7, 2147483647}) iAdd(&record, v, &name);
    int32_t* value = nullptr;
    iGetAt(&record, 2, &value, &name);
    ASSERT_NE(value, nullptr) << name;
    EXPECT_EQ(*value, 2147483647) << name;
    iGetAt(&record, 1, &value, &name);
    EXPECT_EQ(*value, -7) << name;
    dispose(&record, &name);
  }
}

TEST_F(Quillet, DisposeOfNothing) {
  const char* polyline = "POLYLINE";
  void* record = nullptr;
  EXPECT_EQ(dispose(&record, &polyline), 0);
  // Two kinds of nothing: above, a valid slot holding null; here, no slot at all.
  EXPECT_EQ(dispose(nullptr, &polyline), 0);
  const char* circle = "CIRCLE";
  void* sentinel = reinterpret_cast<void*>(0x10);
  EXPECT_EQ(dispose(&sentinel, &circle), 0);  // not a Quillet name: untouched
}

}  // namespace
