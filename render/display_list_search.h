// Finding things in the drawing: the display list of the current page is
// replayed without drawing (pens, pen up and down, the current point, the
// label state and the polygon scale are followed) and every primitive is
// tested against the request: a label whose text matches (text mode), a
// point within the snap tolerance (point mode), a segment or arc under the
// pick (line mode). The first candidate in display-list order wins; a
// continued search goes on with the candidate after the last hit.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comments/comment_snap.h"
#include "model/label_state.h"

namespace kv {

class TRenderView;
class TDisplayListReader;

// The last line or arc a search found (drawn over the page and read by the
// measuring windows).
struct TFoundItem {
  uint8_t kind = 1;                       // 0 arc, 1 nothing, 2 straight segment
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // segment ends
  double cx = 0, cy = 0, radius = 0, startAngle = 0, endAngle = 0;
  uint8_t direction = 0;  // arcs: 1 counter-clockwise
  double widthMm = 0;
  uint8_t pen = 0;
  uint32_t color = 0;
  bool scaled = false;
  float xFactor = 1, yFactor = 1;
};

enum TSearchMode : uint8_t { smText = 0, smPoint = 1, smLine = 2, smConnect = 3 };

// A drawn line or arc of the page as the line connection search sees it:
// the ends in the order the drawing gives them, an arc's ends on its
// unscaled circle (the figure is that circle scaled about the centre by the
// factors when scaled is set).
struct TPageSegment {
  uint8_t kind = 2;  // 2 line, 0 arc
  uint8_t pen = 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double cx = 0, cy = 0;
  uint8_t direction = 0;  // arcs: 1 counter-clockwise
  bool scaled = false;
  float xFactor = 1, yFactor = 1;
  uint32_t record = 0;  // the number of its record on the page
};

// One search call. The results are the found code (0 nothing; text and
// point modes 1; line mode 1 when the first result point is the first end
// as the drawing gives it, 2 when it is the second), the first and second
// result points and, for a text hit, the label.
struct TSearchRequest {
  uint8_t mode = smText;
  std::string pattern;
  double pickX = 0, pickY = 0;
  bool continueScan = false;
  // While the line connection search picks, segment ends come in the order
  // the drawing gives them.
  bool lineConnectionPick = false;
  bool wildcards = false;

  uint8_t found = 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  txtdatatyp label;
  // A hit of the comment stage: its entity (nil for a drawing hit).
  const void* commentEntity = nullptr;
};

// Text matching of the text search. Without wildcards the pattern must
// occur in the text at a character boundary of the character set; with
// them "?" stands for one byte and "*" for any run (the literal run after a
// star is taken at its first occurrence).
bool LabelTextMatches(const std::string& text, const std::string& pattern, bool wildcards, uint8_t charSet);

// A label drawn again in the mark colour (the pen table colour of the mark
// pen) in copy mode, as a text search marks its hit.
void DrawLabelMarked(TRenderView& form, const txtdatatyp& label);

// The scan over one page and its state between calls.
class TDisplayListSearch {
 public:
  explicit TDisplayListSearch(TRenderView& form) : form_(form) {}

  // Runs the request on the form's current page: a new scan unless
  // continueScan is set, until a hit or the end of the page. found stays 0
  // and FoundItem's kind 1 when nothing more is found.
  void SearchDisplayList(TSearchRequest& q);
  // Point or line search over the drawing and then the comments; stage 0
  // starts, 1 continues in the drawing, 2 in the comments.
  void SearchDrawingAndComments(TSearchRequest& q, uint8_t& stage);
  // The arc under the pick: continued line searches until an arc is found,
  // then the comments' arcs and rounded corners.
  bool SearchArc(TSearchRequest& q, bool commentsOnly);

  // One walk over the current page from its start (mirrored bounds in
  // force): every line and arc of a displayed pen goes to visit, circles
  // never (a circle of a polygon is an arc whose ends meet); polygon edges
  // count whether or not their pen is up. more is asked before every record;
  // false ends the walk. The next search starts a new scan.
  void ScanPageSegments(const std::function<bool()>& more,
                        const std::function<void(const TPageSegment&)>& visit);

  TFoundItem FoundItem;
  // The comment stage, bound by the window to the comment layer: the next
  // comment element the query takes (micrometres). Unbound, the searches
  // end after the drawing.
  std::function<bool(const TComSnapQuery&, TComSnap&)> CommentStage;
  // A comment's width in mm and its screen colour as the found item shows
  // them: the pen's slot is the comment's colour index.
  double CommentPenWidth(int pen, int32_t width) const;
  uint32_t CommentPenColour(int pen, uint8_t colorIndex) const;

 private:
  struct TCandidate {
    uint8_t kind;                                 // 0 point, 1 segment, 2 arc
    double ax, ay, bx, by;                        // the point, or the segment's ends as passed
    double cx, cy, radius, startAngle, endAngle;  // arcs: start (ax, ay), end (bx, by)
    uint8_t direction;
  };
  void StartScan();
  bool Test(const TCandidate& c, TSearchRequest& q);
  bool TestPending(TSearchRequest& q);
  void ReadFactors(TDisplayListReader& r, bool aniso);
  void ReadRecord(TDisplayListReader& r, uint8_t op, TSearchRequest& q, bool& hit);
  void AddPoint(double x, double y);
  void AddSegment(double ax, double ay, double bx, double by);
  void AddArc(double cx, double cy, double r, double sx, double sy, double ex, double ey, double a0,
              double a1, uint8_t direction);
  void AddPolygon(uint32_t polygon, bool point);
  void FillFound(TFoundItem& f) const;
  uint32_t ScreenPenColour(int pen) const;
  double ScanPenWidth(int pen) const;
  void LayOutLabel(bool mark);
  bool SearchComments(TSearchRequest& q, bool resume, bool arcOnly);

  TRenderView& form_;
  // Read position: the record after the last one read.
  bool started_ = false;
  uint32_t block_ = 0;
  int32_t offset_ = 0;
  bool ended_ = true;
  // Candidates of the last record not yet tested.
  std::vector<TCandidate> pending_;
  size_t next_ = 0;
  // Drawing state.
  double curX_ = 0, curY_ = 0;
  bool penDown_ = false, penDownAtPrevious_ = false;
  uint8_t pen_ = 0;
  bool penShown_ = true;
  std::array<uint32_t, 256> colors_{};
  std::array<double, 256> widths_{};
  bool widthsPerPen_ = false;
  txtdatatyp label_;
  float xFactor_ = 1, yFactor_ = 1;
  bool scaled_ = false;
  bool lineConnectionPick_ = false;
  // The visitor of ScanPageSegments while it walks.
  const std::function<void(const TPageSegment&)>* visit_ = nullptr;
  uint32_t record_ = 0;
  std::array<int32_t, 6> colorRange_{0, 255, 0, 255, 0, 255};
};

}  // namespace kv
