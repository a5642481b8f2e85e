// TCommentStore: the markup drawn over and under the open drawing. One
// object (held by the program context) keeps the chain of comment file
// records from the root, the comment extent, the layers in use, the current
// arc, the input templates, the undo ring and the selection.
//
// Edits never free an entity while a drawing is open: a changed entity is
// a new record, the old one is marked deleted, and one undo entry holds
// both, so the undo ring and the selection keep plain pointers. Only a
// polyline still being input is freed (DisposePolyline,
// RemoveLastPolylinePoint). Every operation that takes a comment file
// record uses the root when it is given none.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comments/comment_dimension_record.h"
#include "comments/comment_records.h"
#include "comments/comment_services.h"
#include "comments/pointer_index.h"
#include "platform/file_util.h"
#include "program/open_dispatcher.h"

namespace kv {

struct TSettings;

// The current arc of AddArcPoints.
struct TCommentArc {
  float startAngle = 0, endAngle = 0;  // degrees
  uint8_t direction = 1;               // 1 counter-clockwise, otherwise clockwise
  int32_t radius = 0;
  int32_t cx = 0, cy = 0;
};

// Whether a polyline made from the drawing may continue the polyline p
// with the template's look: the same surface, then the same line colour,
// width and kind; a surface drawn without a line compares only its
// surface colour, a polyline that is no surface not its surface colour.
bool SameCommentLook(const ComFLinDataTyp& p, const ComFLinDataTyp& t);

// The placement of a macro's sub-file: unless its file is the root, points
// are scaled and turned about the origin and moved by the offset.
struct TComPlacement {
  const ComFileDataTyp* file = nullptr;
  int32_t offsetX = 0, offsetY = 0;
  float angle = 0;
  float scale = 1;
};

// Windows register to hear of the modified flag, the undo and redo state
// and whether anything is selected; each enables its menu items and buttons.
class TCommentObserver {
 public:
  virtual ~TCommentObserver() = default;
  virtual void CommentModifiedChanged(bool /*modified*/) {}
  virtual void UndoRedoChanged(bool /*canUndo*/, bool /*canRedo*/) {}
  virtual void SelectionCommandsChanged(bool /*enabled*/) {}
};

// How a pick selects lines and polylines.
enum class TLineSelectMethod : uint8_t { StartToEnd = 0, ControlPoint = 1 };

inline constexpr int kUndoRingSize = 100;

// A new polyline of the line properties of the settings: layer in force,
// width in hundredths of a millimetre, colour, the line shape entry's
// arrows, cloud, B-spline or kind, pitch, gaps and the surface.
ComFLinDataTyp LineInputTemplateOf(const TSettings& s);

class TCommentStore {
 public:
  // The settings give the shown layers, the grid and the line input
  // values; a store made without them (tests, tools) keeps its own.
  explicit TCommentStore(TSettings* settings = nullptr, TCommentExtent* extent = nullptr);
  ~TCommentStore();
  TCommentStore(const TCommentStore&) = delete;
  TCommentStore& operator=(const TCommentStore&) = delete;

  // ---- life cycle ------------------------------------------------------------
  // Empties the undo ring, clears the modified flag, makes a new empty root
  // (also the chain tail), clears the layers in use and forgets the
  // selection. The old chain must have been freed by ClearComments.
  void InitCommentStore();
  // Frees every record of the chain with its entities, clears the modified
  // flag, the undo ring and the selection; the root is nil afterwards.
  void ClearComments();
  // A new empty record appended to the chain.
  ComFileDataTyp* NewCommentFileRecord();
  void FreeCommentFile(ComFileDataTyp* file);
  // The first record whose name equals the given one, ASCII letter case
  // ignored (files from Windows spell one name several ways).
  ComFileDataTyp* FindCommentFile(const std::string& name) const;

  ComFileDataTyp* CommentRoot() const { return root_; }
  ComFileDataTyp* ChainTail() const { return tail_; }
  TCommentExtent& CommentExtent() { return *extent_; }
  std::array<uint8_t, kCommentLayers> CommentLayerUsed{};
  // The drawing's pen slots that a drawn comment used (1), cleared with the
  // store.
  std::array<uint8_t, 256> CommentPenUsed{};
  // The root was read with an error: the next save keeps the damaged file
  // as the backup, and later saves leave that backup alone. Both are
  // cleared by InitCommentStore.
  bool RootReadDamaged = false;
  bool DamagedBackupKept = false;
  // The comment file of the root as it was when it was last read or
  // written here (a missing file has no stamp): a save over a file that
  // another program or instance changed since is asked about first.
  std::string StampedPath;
  // What the last read of the root's file could not give, in words (where
  // the damage lies and how many comments were kept, or that the file is
  // cut); empty when it was read whole.
  std::string LastReadNote;
  TFileStamp RootFileStamp;
  // Whether `path` is the stamped file and no longer stands as it was.
  bool ChangedSinceStamped(const std::string& path) const;
  TCommentArc CommentArc;
  // Input templates of texts, bitmaps and macros.
  ComTxtDatatyp TextTemplate;
  ComBmpDatatyp BitmapTemplate;
  ComMacDatatyp MacroTemplate;
  // The dimension template of the run (comments/comment_dimension.h).
  ComDimDataTyp DimensionTemplate;
  // Whether the view is mirrored (arcs converted from the drawing flip).
  bool ViewMirrored = false;
  TLineSelectMethod LineSelectionMethod = TLineSelectMethod::StartToEnd;
  // What the layer needs of the program (messages, input types, the open
  // drawing's comment file); bound by InstallCommentLayer.
  TComLayerServices Services;
  // Counts the InitCommentStore calls: data copied from this store since
  // then carries the same value.
  uint64_t Generation() const { return generation_; }
  // Where the comment-conversion device's pen goes after an arc converted
  // without undo.
  std::function<void(int32_t x, int32_t y)> SetConversionPen;

  // The 20 shown layers (bit n-1: layer n), kept in the settings.
  int32_t& CommentLayerShown();
  bool IsLayerShown(uint8_t layer) const;

  // ---- creation ------------------------------------------------------------
  void AddLineComment(ComFileDataTyp* file, bool undo, ComLinDataTyp*& line, const ComLinDataTyp& tmpl);
  void AddRectangleComment(ComFileDataTyp* file, bool undo, ComRecDataTyp*& rect, const ComRecDataTyp& tmpl);
  void AddEllipseComment(ComFileDataTyp* file, bool undo, ComRecDataTyp*& rect, const ComRecDataTyp& tmpl);
  // The box of a text is laid out (ComputeTextBox) before the copy.
  void AddTextComment(ComFileDataTyp* file, bool undo, ComTxtDatatyp*& text, const ComTxtDatatyp& tmpl);
  // A template without image borrows the image of the record's first
  // bitmap of exactly the same file name, else page 1 of the file is
  // loaded; 1 (nothing created) when that fails, else 0. The box is the
  // template's.
  int AddBitmapComment(ComFileDataTyp* file, bool undo, ComBmpDatatyp*& bitmap, const ComBmpDatatyp& tmpl);
  // Nothing is created (0, macro nil) when the file name is the open
  // drawing's comment file; otherwise LoadMacroFile resolves the sub-file
  // and the box, and its result other than 0 creates nothing.
  int AddMacroComment(ComFileDataTyp* file, bool undo, ComMacDatatyp*& macro, const ComMacDatatyp& tmpl);
  // Records as a comment file holds them: box, image and sub-file as given.
  void AppendTextRecord(ComFileDataTyp* file, bool undo, ComTxtDatatyp*& text, const ComTxtDatatyp& tmpl);
  void AppendBitmapRecord(ComFileDataTyp* file, bool undo, ComBmpDatatyp*& bitmap, const ComBmpDatatyp& tmpl);
  void AppendMacroRecord(ComFileDataTyp* file, bool undo, ComMacDatatyp*& macro, const ComMacDatatyp& tmpl);
  // Appends a point to the polyline, making the polyline from the template
  // when the pointer is nil. The template's properties go into the polyline
  // and the template gets the polyline's links, points and box back, so
  // repeated calls with one template continue one polyline.
  ComFLinDataTyp* AddPolylinePoint(ComFileDataTyp* file, bool undo, ComPntDataTyp*& point,
                                   ComFLinDataTyp& tmpl, ComFLinDataTyp*& polyline,
                                   const ComPntDataTyp& pointTmpl);
  // A count of 0 starts a new polyline; undo on the root; count + 1.
  void AddPolylinePointCounted(int32_t& count, const ComPntDataTyp& pointTmpl, ComPntDataTyp*& point,
                               ComFLinDataTyp*& polyline, ComFLinDataTyp& tmpl);

  // ---- insertion after an entity --------------------------------------------
  void InsertRectangleAfter(ComFileDataTyp* file, bool undo, ComRecDataTyp*& rect, TComEntityHeader* after,
                            const ComRecDataTyp& tmpl);
  void InsertEllipseAfter(ComFileDataTyp* file, bool undo, ComRecDataTyp*& rect, TComEntityHeader* after,
                          const ComRecDataTyp& tmpl);
  // The template's image is kept (no lookup).
  void InsertBitmapAfter(ComFileDataTyp* file, bool undo, ComBmpDatatyp*& bitmap, TComEntityHeader* after,
                         const ComBmpDatatyp& tmpl);
  // Nothing for the open drawing's comment file; no loading: the template's
  // sub-file is kept.
  void InsertMacroAfter(ComFileDataTyp* file, bool undo, ComMacDatatyp*& macro, TComEntityHeader* after,
                        const ComMacDatatyp& tmpl);
  // The first point makes the polyline right after the given entity; later
  // points continue as AddPolylinePoint.
  ComFLinDataTyp* InsertPolylineAfter(ComFileDataTyp* file, bool undo, ComPntDataTyp*& point,
                                      ComFLinDataTyp& tmpl, ComFLinDataTyp*& polyline,
                                      const ComPntDataTyp& pointTmpl, TComEntityHeader* after);

  // ---- replacement (mode 1 copies, any other replaces) ----------------------
  void ReplaceLineComment(int mode, ComLinDataTyp*& line, const ComLinDataTyp& tmpl);
  void ReplaceRectangleComment(int mode, ComRecDataTyp*& rect, const ComRecDataTyp& tmpl);
  void ReplaceEllipseComment(int mode, ComRecDataTyp*& rect, const ComRecDataTyp& tmpl);
  void ReplacePolylineComment(int mode, ComFLinDataTyp*& polyline, const ComFLinDataTyp& tmpl);
  // Texts go to the end of their list (box laid out again); bitmaps and
  // macros right after the old one, with the template's image or sub-file.
  void ReplaceTextComment(int mode, ComTxtDatatyp*& text, const ComTxtDatatyp& tmpl);
  void ReplaceBitmapComment(int mode, ComBmpDatatyp*& bitmap, const ComBmpDatatyp& tmpl);
  void ReplaceMacroComment(int mode, ComMacDatatyp*& macro, const ComMacDatatyp& tmpl);

  // ---- deletion --------------------------------------------------------------
  void DeleteLineComment(ComLinDataTyp* e) { MarkCommentDeleted(ckLine, e); }
  void DeletePolylineComment(ComFLinDataTyp* e) { MarkCommentDeleted(ckPolyline, e); }
  void DeleteRectangleComment(ComRecDataTyp* e) { MarkCommentDeleted(ckRectangle, e); }
  void DeleteEllipseComment(ComRecDataTyp* e) { MarkCommentDeleted(ckEllipse, e); }
  void DeleteTextComment(ComTxtDatatyp* e) { MarkCommentDeleted(ckText, e); }
  void DeleteBitmapComment(ComBmpDatatyp* e) { MarkCommentDeleted(ckBitmap, e); }
  void DeleteMacroComment(ComMacDatatyp* e) { MarkCommentDeleted(ckMacro, e); }
  // Sets the deleted byte and pushes a deletion entry of that kind.
  void MarkCommentDeleted(uint8_t kind, TComEntityHeader* e);
  // Frees a polyline still being input (no undo entry). Its creation
  // entry is dropped first by the caller; one still newest in the ring is
  // dropped here, so the ring never keeps a freed polyline.
  void DisposePolyline(ComFileDataTyp* file, ComFLinDataTyp*& polyline);
  // Backspace during input: frees the last point (and a lone point left
  // before it); a polyline left without points is freed, and its creation
  // entry (the newest) goes with it: the caller drops nothing more.
  void RemoveLastPolylinePoint(ComFileDataTyp* file, ComFLinDataTyp*& polyline);

  // ---- iterators (a nil cursor starts; nil at the end) ---------------------
  static TComEntityHeader* NextComment(const ComFileDataTyp* file, uint8_t kind, TComEntityHeader*& e);
  static TComEntityHeader* PrevComment(const ComFileDataTyp* file, uint8_t kind, TComEntityHeader*& e);
  TComEntityHeader* NextComment(uint8_t kind, TComEntityHeader*& e) const {
    return NextComment(root_, kind, e);
  }
  // As NextComment, copying the entity into the caller's record.
  template <class T>
  static T* NextCommentCopy(const ComFileDataTyp* file, uint8_t kind, T*& e, T& copy) {
    TComEntityHeader* h = e;
    NextComment(file, kind, h);
    e = static_cast<T*>(h);
    if (e) copy = *e;
    return e;
  }
  static const ComPntDataTyp* NextPolylinePoint(const ComFLinDataTyp* p, const ComPntDataTyp*& point,
                                                ComPntDataTyp& copy);
  static const ComPntDataTyp* PrevPolylinePoint(const ComFLinDataTyp* p, const ComPntDataTyp*& point,
                                                ComPntDataTyp& copy);
  // Polylines as their points, a line as the pseudo-vertices 1 (start) and 2
  // (end). False at the end.
  static bool NextVertex(uint8_t kind, const TComEntityHeader* e, TVertexCursor& cursor,
                         ComPntDataTyp& point);
  static bool PrevVertex(uint8_t kind, const TComEntityHeader* e, TVertexCursor& cursor,
                         ComPntDataTyp& point);
  static void GetVertex(uint8_t kind, const TComEntityHeader* e, const TVertexCursor& cursor,
                        ComPntDataTyp& point);
  // The next entity of the root from kind 6 down to 0 that is not deleted,
  // lies on a shown layer (macros on any) and whose box overlaps the
  // rectangle. kind is in out; a nil cursor starts at kind 6.
  TComEntityHeader* NextCommentOverlapping(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax,
                                           TComEntityHeader*& e, uint8_t& kind) const;

  // ---- boxes and helpers -----------------------------------------------------
  static void UpdateLineBox(ComLinDataTyp& line);
  static void UpdatePolylineBox(ComFLinDataTyp& polyline);
  // Turns the root's comments (deleted ones too, so that undo brings back a
  // turned comment) and the comment extent: code 2 +90, 3 180, 4 -90
  // degrees about the origin.
  void RotateComments(uint8_t code);
  // Turns one entity as RotateComments does (a polyline's box and surface;
  // its points turn one by one with RotateQuarterInt).
  static void TurnComment(uint8_t code, uint8_t kind, TComEntityHeader* e);
  void SnapCommentPoint(int32_t& x, int32_t& y) const;
  void SnapCommentPointF(double& x, double& y) const;
  static bool IsGripCode(uint8_t kind, int32_t code);
  static void MacroPointToRoot(const TComPlacement& placement, int32_t& x, int32_t& y,
                               const ComFileDataTyp* root);
  void MacroPointToRoot(const TComPlacement& placement, int32_t& x, int32_t& y) const {
    MacroPointToRoot(placement, x, y, root_);
  }
  static bool HasSurfaceWindows(const ComFLinDataTyp& polyline);
  static bool InDifferentSections(const ComFLinDataTyp& polyline, int32_t codeA, int32_t codeB);
  static int32_t CountTextCharacters(uint8_t charset, const std::string& text);

  // ---- shapes made as polylines -------------------------------------------------
  // The current arc as three points (start -1, middle -2, end 0). Without
  // undo (the conversion of drawings) an arc that starts on the end of the
  // open polyline with the same properties continues it.
  void AddArcPoints(bool undo, ComFLinDataTyp& tmpl, ComFLinDataTyp*& polyline);
  void AddArcAsPolyline(bool checkMirror, ComFLinDataTyp& tmpl, ComFLinDataTyp*& polyline, double sx,
                        double sy);
  // The current arc into a new polyline with the line input settings.
  void CreateArcFromSettings(ComFLinDataTyp*& polyline);
  void AddRegularPolygon(ComFLinDataTyp*& polyline, ComFLinDataTyp& tmpl, int32_t sides, double angle,
                         int32_t ry, int32_t rx, int32_t cx, int32_t cy);
  // "Convert to line": a rectangle (kind 0) or long circle (kind 1) as a
  // closed polyline.
  void AddRectangleAsPolyline(ComFileDataTyp* file, bool undo, uint8_t kind, const ComRecDataTyp& tmpl,
                              ComFLinDataTyp*& polyline);
  // The selected surfaces after the first become its windows, as one undo
  // group. count: -1 no surface selected, 0 no window found.
  void ConnectSurfaceWindows(int32_t& count, ComFLinDataTyp*& surface);
  // A polyline with sections becomes one polyline per section, as one undo
  // group.
  void SplitSurfaceWindows(ComFLinDataTyp* polyline);

  // ---- modified flag and undo ring ---------------------------------------------
  bool CommentsModified() const { return modified_; }
  void SetCommentModified(bool flag);
  int32_t UndoRingCount() const { return count_; }
  int32_t RedoCursor() const { return redo_; }
  int32_t UndoCursor() const { return undo_; }
  const TComUndoEntry& UndoEntry(int32_t index) const { return ring_[std::size_t(index)]; }
  void PushUndoEntry();
  void PushUndoNew(uint8_t kind, TComEntityHeader* e);
  void PushUndoDelete(uint8_t kind, TComEntityHeader* e);
  void JoinLastUndoToGroup();
  // Makes the entity (already marked deleted) the old entity of the newest
  // entry, so that one entry both removes the new and restores the old.
  void SetNewestUndoOld(TComEntityHeader* old);
  void DropLastUndoEntry();
  void UndoStep(int32_t& entry, bool& atStart);
  void RedoStep(int32_t& entry, bool& atEnd);
  bool IsUndoRingOneGroup() const;
  // Empties the ring (break-up and macro-izing start from a clean one).
  void EmptyUndoRing();
  // Takes back or replays one entry's deleted flags.
  void TakeBackEntry(int32_t index);
  void ReplayEntry(int32_t index);
  // The grouped walks of Undo and Redo; each gives the entries it touched
  // (for redrawing) and returns how many.
  int32_t UndoGroup(std::vector<int32_t>* touched = nullptr);
  int32_t RedoGroup(std::vector<int32_t>* touched = nullptr);
  void UpdateUndoRedoButtons();

  // ---- selection -------------------------------------------------------------------
  void AddToSelection(bool deselectLines, uint8_t kind, TComEntityHeader* e);
  // A nil entity starts; removed entries are skipped; nil at the end. One
  // cursor for the whole store: selection walks must not be nested.
  TComEntityHeader* NextSelected(uint8_t& kind, TComEntityHeader*& e, std::vector<TComSelSection>*& sections);
  bool IsSelected(uint8_t kind, const TComEntityHeader* e, std::vector<TComSelSection>** sections = nullptr);
  void ClearSelection();
  void ForgetSelection();
  void EnableSelectionCommands(bool flag);
  // "ControlPoint" method: flips the picked vertex in the sections of the
  // entity's selection entry; sections is the entry's list afterwards (nil
  // when the entity left the selection).
  void ToggleSectionSelection(uint8_t kind, TComEntityHeader* e, const TVertexCursor& picked,
                              std::vector<TComSelSection>*& sections);
  void SetLastSelectionSections(std::vector<TComSelSection> sections);
  // Makes the entry NextSelected gave last name e, the replacement of its
  // entity (same kind and points); its sections are renumbered onto e's
  // vertices.
  void RetargetLastSelected(TComEntityHeader* e);
  static void AppendSection(std::vector<TComSelSection>& list, int32_t firstIndex, int32_t lastIndex,
                            const TVertexCursor& first, const TVertexCursor& last);
  static void GetSectionEnds(const TComSelSection& s, TVertexCursor& first, TVertexCursor& last) {
    first = s.first;
    last = s.last;
  }
  // Live selection entries (for tests and counts).
  std::size_t SelectedCount() const { return live_; }

  // ---- observers ----------------------------------------------------------------------
  void AddObserver(TCommentObserver* o);
  void RemoveObserver(TCommentObserver* o);

  // Checks the lists, links and counters; empty when sound, else what is
  // wrong (tests and debugging).
  std::string CheckInvariants() const;

 private:
  struct TSelEntry {
    uint8_t kind = 0;
    uint8_t removed = 0;
    TComEntityHeader* entity = nullptr;
    std::vector<TComSelSection> sections;  // empty: the whole entity
  };

  ComFileDataTyp* File(ComFileDataTyp* f) const { return f ? f : root_; }
  template <class T>
  T* CreateEntity(ComFileDataTyp* file, uint8_t kind, bool undo, const T& tmpl, TComEntityHeader* after);
  static void LinkAfter(TComList& list, TComEntityHeader* e, TComEntityHeader* after);
  static void Unlink(TComList& list, TComEntityHeader* e);
  void FreeChain();
  void ReplaceRecord(int mode, uint8_t kind, ComRecDataTyp*& rect, const ComRecDataTyp& tmpl);
  ComFLinDataTyp* AppendPoint(ComFileDataTyp* file, bool undo, ComPntDataTyp*& point, ComFLinDataTyp& tmpl,
                              ComFLinDataTyp*& polyline, const ComPntDataTyp& pointTmpl,
                              TComEntityHeader* after, bool insert);
  ComFLinDataTyp LineInputTemplate() const;
  void RemoveEntry(std::size_t i);
  void DropEntryOf(const TComEntityHeader* e);
  void SetEntryLive(std::size_t i);

  TSettings* settings_;
  int32_t ownShown_ = 0xFFFFF;
  TCommentExtent ownExtent_{210000, 297000, 0, 0};
  TCommentExtent* extent_;
  ComFileDataTyp* root_ = nullptr;
  ComFileDataTyp* tail_ = nullptr;

  uint64_t generation_ = 0;
  bool modified_ = false;
  std::array<TComUndoEntry, kUndoRingSize + 1> ring_{};  // entries 1..100
  int32_t count_ = 0, redo_ = 0, undo_ = 0;

  std::vector<TSelEntry> sel_;
  TPointerIndex firstLive_;  // entity -> its first live entry
  std::size_t live_ = 0;
  std::size_t selCursor_ = 0;

  std::vector<TCommentObserver*> observers_;
};

}  // namespace kv
