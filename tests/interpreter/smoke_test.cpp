/*
 * Interprets a short in-memory plot into a default-constructed drawing and expects code 0.
 */
#include <gtest/gtest.h>
#include "interpreter/interpret.h"
TEST(Smoke, Empty) {
  kv::TDrawing d;
  kv::TMemorySource s(std::string_view("IN;PA10,20;PD30,40;"));
  EXPECT_EQ(kv::InterpretDrawing(d, s), 0);
}
