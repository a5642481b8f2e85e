#include "platform/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/memory_budget.h"

namespace {

const std::vector<uint8_t> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

TEST(ByteReader, EachByteOrderReadsItsValue) {
  struct Case {
    const char* name;
    uint32_t (*read)(kv::TByteReader&);
    uint32_t expected;
    std::size_t width;
  };
  const Case cases[] = {
      {"U8", [](kv::TByteReader& r) -> uint32_t { return r.U8(); }, 0x01, 1},
      {"Le16", [](kv::TByteReader& r) -> uint32_t { return r.Le16(); }, 0x0201, 2},
      {"Be16", [](kv::TByteReader& r) -> uint32_t { return r.Be16(); }, 0x0102, 2},
      {"Le32", [](kv::TByteReader& r) -> uint32_t { return r.Le32(); }, 0x04030201, 4},
      {"Be32", [](kv::TByteReader& r) -> uint32_t { return r.Be32(); }, 0x01020304, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kv::TByteReader r(kBytes.data(), kBytes.size());
    EXPECT_EQ(c.read(r), c.expected);
    EXPECT_EQ(r.Offset(), c.width);
    // The same read one byte short of the end fails, reads zero and moves
    // nothing.
    kv::TByteReader end = kv::TByteReader(kBytes.data(), kBytes.size()).At(kBytes.size() - c.width + 1);
    EXPECT_EQ(c.read(end), 0u);
    EXPECT_FALSE(end.Ok());
    EXPECT_EQ(end.Offset(), 0u);
  }
  kv::TByteReader s(kBytes.data(), kBytes.size());
  s.Skip(4);
  EXPECT_EQ(s.LeI32(), int32_t(0x08070605));
  const std::vector<uint8_t> minus = {0xFE, 0xFF};
  EXPECT_EQ(kv::TByteReader(minus.data(), minus.size()).LeI16(), -2);
}

TEST(ByteReader, AnErrorSticksUntilTheEnd) {
  kv::TByteReader r(kBytes.data(), kBytes.size());
  EXPECT_EQ(r.Le32(), 0x04030201u);
  EXPECT_EQ(r.Le32(), 0x08070605u);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.U8(), 0u);  // past the end
  EXPECT_FALSE(r.Ok());
  // Nothing reads after the failure, not even what would fit.
  EXPECT_FALSE(r.Seek(0));
  EXPECT_EQ(r.U8(), 0u);
  EXPECT_EQ(r.Left(), 0u);
  EXPECT_FALSE(r.Has(0));
}

TEST(ByteReader, SpansAndPartsStayInside) {
  const kv::TByteReader whole(kBytes.data(), kBytes.size());
  struct Case {
    const char* name;
    std::size_t offset, size;
    bool ok;
  };
  const Case parts[] = {
      {"all", 0, 8, true},       {"tail", 6, 2, true},         {"empty at the end", 8, 0, true},
      {"one past", 7, 2, false}, {"offset past", 9, 0, false}, {"size wraps", 4, SIZE_MAX - 2, false},
  };
  for (const Case& c : parts) {
    SCOPED_TRACE(c.name);
    kv::TByteReader part = whole.At(c.offset, c.size);
    EXPECT_EQ(part.Ok(), c.ok);
    EXPECT_EQ(part.Size(), c.ok ? c.size : 0u);
  }
  kv::TByteReader r = whole;
  EXPECT_EQ(r.Bytes(3).size(), 3u);
  EXPECT_EQ(r.Bytes(2, 2).size(), 4u);
  EXPECT_TRUE(r.Ok());
  // A count times a size that overflows 64 bits is refused, not wrapped.
  kv::TByteReader big = whole;
  EXPECT_TRUE(big.Bytes(uint64_t(1) << 62, 8).empty());
  EXPECT_FALSE(big.Ok());
  uint64_t product = 0;
  EXPECT_FALSE(kv::CheckedMultiply(uint64_t(1) << 32, uint64_t(1) << 32, product));
  EXPECT_TRUE(kv::CheckedMultiply(uint64_t(1) << 31, uint64_t(1) << 32, product));
  EXPECT_EQ(product, uint64_t(1) << 63);
  // An empty reader (no data at all) fails its first read.
  kv::TByteReader none(nullptr, 5);
  EXPECT_EQ(none.Size(), 0u);
  EXPECT_EQ(none.Le16(), 0u);
  EXPECT_FALSE(none.Ok());
}

TEST(MemoryBudget, HoldsGiveBackWhatTheyTook) {
  kv::TMemoryBudget budget(1000);
  {
    kv::TBudgetHold a(budget);
    EXPECT_TRUE(a.Take(600));
    kv::TBudgetHold b(budget);
    EXPECT_FALSE(b.Take(401));  // nothing is taken by a failed take
    EXPECT_TRUE(b.Take(400));
    EXPECT_EQ(budget.Left(), 0u);
  }
  EXPECT_EQ(budget.Used(), 0u);
  // Memory that exists already is counted past the limit; takes then fail.
  budget.Charge(1200);
  EXPECT_EQ(budget.Left(), 0u);
  EXPECT_FALSE(budget.Take(1));
  budget.Give(5000);
  EXPECT_EQ(budget.Used(), 0u);
}

}  // namespace
