/*
 * Adds cap and join attributes to the stroked Path elements of an XPS page by plain text search,
 * without an XML parser. StrokedPaths notes where each start tag can take attributes, and
 * XpsPageWithStrokeStyles copies the page piece by piece, putting the text from Attributes in at
 * those places. Strokes and paths are matched by position alone, so both lists must be in drawing
 * order. XpsPageNumber stands apart and tells which archive members are pages.
 */
#include "converter/print/xps_strokes.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kv {

namespace {

struct TStrokedPath {
  size_t insertAt;  // before the start tag's "/>" or ">"
  bool styled;      // carries a cap or join already
};

// The stroked Path elements of the page, in order.
std::vector<TStrokedPath> StrokedPaths(const std::string& page) {
  std::vector<TStrokedPath> paths;
  for (size_t at = page.find("<Path"); at != std::string::npos; at = page.find("<Path", at + 5)) {
    const char next = at + 5 < page.size() ? page[at + 5] : '\0';
    // Lets only the element itself through: "<Path.Data" and "<PathGeometry" begin the same way.
    if (next != ' ' && next != '\t' && next != '\r' && next != '\n' && next != '/' && next != '>') continue;
    const size_t end = page.find('>', at);
    if (end == std::string::npos) break;
    const std::string_view tag(page.data() + at, end - at);
    if (tag.find(" Stroke=\"") == std::string_view::npos) continue;
    const bool styled =
        tag.find("LineJoin=") != std::string_view::npos || tag.find("LineCap=") != std::string_view::npos;
    // In a tag closed by "/>" the attributes must go before the slash, otherwise before the ">".
    paths.push_back({end > at && page[end - 1] == '/' ? end - 1 : end, styled});
  }
  return paths;
}

// A join or cap other than 1 or 2 adds nothing, which leaves XPS's default in force.
std::string Attributes(const TKitStrokeStyle& s) {
  std::string a;
  if (s.join == 1) a += " StrokeLineJoin=\"Round\"";
  if (s.join == 2) a += " StrokeLineJoin=\"Bevel\"";
  const char* cap = s.cap == 1 ? "Round" : s.cap == 2 ? "Square" : nullptr;
  if (cap) {
    for (const char* end : {"StrokeStartLineCap", "StrokeEndLineCap", "StrokeDashCap"})
      a += std::string(" ") + end + "=\"" + cap + "\"";
  }
  return a;
}

}  // namespace

std::string XpsPageWithStrokeStyles(const std::string& page, const std::vector<TKitStrokeStyle>& strokes) {
  const std::vector<TStrokedPath> paths = StrokedPaths(page);
  if (paths.empty() || strokes.empty()) return page;
  const bool oneByOne = paths.size() == strokes.size();
  const bool alike =
      std::all_of(strokes.begin(), strokes.end(), [&](const TKitStrokeStyle& s) { return s == strokes[0]; });
  // With three paths for five strokes of mixed styles nothing tells which stroke a path came from,
  // so the page is left alone.
  if (!oneByOne && !alike) return page;
  std::string out;
  out.reserve(page.size() + paths.size() * 96);
  size_t from = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    // The places are in ascending order, so each piece runs from the last one up to the next.
    out.append(page, from, paths[i].insertAt - from);
    if (!paths[i].styled) out += Attributes(oneByOne ? strokes[i] : strokes[0]);
    from = paths[i].insertAt;
  }
  out.append(page, from, std::string::npos);
  return out;
}

int XpsPageNumber(const std::string& member) {
  static constexpr char kFolder[] = "Documents/1/Pages/", kExtension[] = ".fpage";
  const size_t head = std::strlen(kFolder), tail = std::strlen(kExtension);
  if (member.size() <= head + tail || member.compare(0, head, kFolder) != 0 ||
      member.compare(member.size() - tail, tail, kExtension) != 0)
    return 0;
  int n = 0;
  for (size_t i = head; i < member.size() - tail; ++i) {
    // The bound is tested before the multiplication, so n stays at or below 1000000009 and fits an
    // int.
    if (member[i] < '0' || member[i] > '9' || n > 100000000) return 0;
    n = n * 10 + (member[i] - '0');
  }
  return n;
}

}  // namespace kv
