// A PDF that declares more objects than its bytes can hold is refused
// before the PDF library sizes its tables by the declaration, through
// every open of the library: a document from memory, from a file, and the
// print engine's (tracemill's printer outputs).
#include "converter/kit/pdf_declared.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/kit/kit_internal.h"
#include "tests/converter/converter_support.h"
#include "tests/test_support.h"

namespace {

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A whole PDF of three objects whose trailer, cross-reference table or
// object headers are replaced.
std::string Replaced(std::string pdf, const std::string& from, const std::string& to) {
  const std::size_t at = pdf.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) pdf.replace(at, from.size(), to);
  return pdf;
}

TEST(PdfDeclared, EveryDeclarationTheLibrarySizesByIsCheckedAgainstTheBytes) {
  const std::string pdf =
      kvtest::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
  struct TCase {
    const char* name;
    std::string bytes;
    uint64_t largest;
  };
  const TCase cases[] = {
      {"whole", pdf, 4},
      {"trailer /Size", Replaced(pdf, "/Size 4", "/Size 10000581"), 10000581},
      {"a name that begins with Size", Replaced(pdf, "/Size 4", "/Size 4 /Sizes 99999999"), 4},
      {"subsection", Replaced(pdf, "xref\n0 4\n", "xref\n0 4\n"), 4},
      {"subsection far on", Replaced(pdf, "xref\n0 4\n", "xref\n90000000 4\n"), 90000004},
      {"cross-reference stream /Index", Replaced(pdf, "/Size 4", "/Size 4 /Index [0 4 70000000 2]"),
       70000002},
      {"object header at a line's start", Replaced(pdf, "3 0 obj", "80000000 0 obj"), 80000001},
      {"object header inside a line", Replaced(pdf, "/Count 1", "/Count 1 (\n60000000 0 obj)"), 60000001},
      {"object header inside a string", Replaced(pdf, "/Count 1", "/Count 1 (60000000 0 obj)"), 4},
      {"a number of twenty-five digits", Replaced(pdf, "/Size 4", "/Size 9999999999999999999999999"),
       uint64_t(1) << 62},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kv::PdfLargestDeclaredObject(Bytes(c.bytes)), c.largest);
    const bool fits = c.largest <= kv::PdfObjectsAllowed(c.bytes.size());
    testing::internal::CaptureStderr();
    EXPECT_EQ(kv::PdfDeclaredObjectsFit(Bytes(c.bytes)), fits);
    const std::string said = testing::internal::GetCapturedStderr();
    if (!fits) {
      EXPECT_NE(
          said.find("tracemill: the file declares " + std::to_string(c.largest) + " objects, more than its " +
                    std::to_string(c.bytes.size()) + " bytes can hold (damaged); it is not read"),
          std::string::npos)
          << said;
    }
  }
}

// The fuzzer's find: a three-page PDF of 1,584 bytes whose trailer declares
// 10,000,581 objects (the library took 671 MB for their table).
TEST(PdfDeclared, EveryOpenOfTheLibraryRefusesTheDeclaration) {
  kvtest::TTempHome home;
  const std::string pdf = kvtest::ReadBytes(std::string(KORVANE_SOURCE_DIR) +
                                            "/fuzz/corpus/pdf_pages/size-declares-ten-million-objects.pdf");
  ASSERT_EQ(pdf.size(), 1584u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kv::KitOpenMemory(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size()), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("declares 10000581 objects"), std::string::npos);
  const std::string in = home.root() + "/in.pdf";
  kvtest::WriteBytes(in, pdf);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kv::KitOpenDocument(in), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("declares 10000581 objects"), std::string::npos);
  // The program: PostScript (the page kit) and a print job's file (the
  // print engine's own open).
  for (const char* out : {"out.ps", "out.hpgl"}) {
    SCOPED_TRACE(out);
    kvtest::TChild child = kvtest::Start({KORVANE_TRACEMILL, in, home.root() + "/" + out},
                                         home.root() + "/capture", {"XDG_RUNTIME_DIR=" + home.root()});
    EXPECT_NE(child.Wait(), 0);
    EXPECT_NE(child.Stderr().find("tracemill: the file declares 10000581 objects"), std::string::npos)
        << child.Stderr();
  }
}

}  // namespace
