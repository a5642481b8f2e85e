// The installed face that draws a face name: an installed family stands
// for itself, a missing one (a face the settings name that this system
// lacks) becomes an installed family fontconfig matches, never the bare
// name Qt would fall back from with its own first face.
#include "text/face_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace kv;

TEST(FaceMatch, InstalledFacesStandForThemselvesAndMissingOnesMatchAnInstalledOne) {
  const std::vector<std::string> all = InstalledFamilies(false);
  const std::vector<std::string> latin = InstalledFamilies(true);
  ASSERT_FALSE(all.empty());
  ASSERT_FALSE(latin.empty());
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  const auto installed = [&](const std::string& f) {
    return std::find(all.begin(), all.end(), f) != all.end();
  };
  for (const std::string& f : latin) EXPECT_TRUE(installed(f)) << f;
  EXPECT_EQ(DrawnFamily(all.front(), 0), all.front());
  // The dimension texts' round gothic face and a Western face, neither
  // installed here.
  for (const auto& [face, charset] :
       {std::pair<std::string, int>{"HG丸ｺﾞｼｯｸM-PRO", 128}, {"Korvane Missing Face", 0}}) {
    const std::string drawn = DrawnFamily(face, uint8_t(charset));
    EXPECT_NE(drawn, face);
    EXPECT_TRUE(installed(drawn)) << drawn;
    // Asked again, the same answer.
    EXPECT_EQ(DrawnFamily(face, uint8_t(charset)), drawn);
  }
}

}  // namespace
