/*
 * Checks how port names become device paths and how a plot output that cannot be opened behaves.
 * After a failed open the output counts as closed, and a later commit reports an error too.
 */
#include "platform/plot_output.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kv {
namespace {

namespace fs = std::filesystem;

TEST(PlotOutput, PortNamesMapToDevices) {
  struct Case {
    const char* name;
    const char* device;
  } cases[] = {
      {"COM1:", "/dev/ttyS0"}, {"com4:", "/dev/ttyS3"}, {"LPT1:", "/dev/lp0"}, {"LPT3", "/dev/lp2"},
      {"COM5:", ""},           {"LPT0:", ""},           {"COM1.plt", ""},      {"/tmp/COM1:", ""},
  };
  // The number drops by one on the way, so com4: gives /dev/ttyS3; an empty result marks a name
  // that is no port, as for COM5: or a path ending in COM1:.
  for (const Case& c : cases) EXPECT_EQ(PortDevicePath(c.name), c.device) << c.name;
}

TEST(PlotOutput, AMissingPortIsReportedAndNeverCreated) {
  int tried = 0;
  for (const char* port : {"LPT1:", "LPT2:", "LPT3:", "COM4:"}) {
    const std::string device = PortDevicePath(port);
    // A device that exists could really open, so only missing ones are tried.
    if (fs::exists(device)) continue;
    ++tried;
    TPlotOutput out;
    EXPECT_NE(out.Open(port), 0) << port;
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(fs::exists(device));
    EXPECT_FALSE(fs::exists(port));
    const char text[] = "IN;";
    EXPECT_NE(out.WritePlotBuffer(text, 3), 0);
    EXPECT_NE(out.Commit(), 0);
  }
  if (tried == 0) GTEST_SKIP() << "every port device exists on this machine";
}

TEST(PlotOutput, AFileInAMissingFolderFails) {
  TPlotOutput out;
  EXPECT_NE(out.Open("/nonexistent-folder-of-korvane/out.plt"), 0);
  EXPECT_FALSE(out.IsOpen());
  EXPECT_NE(out.Commit(), 0);
}

}  // namespace
}  // namespace kv
