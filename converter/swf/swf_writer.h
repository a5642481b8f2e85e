// The SWF (Flash) file of the SWF tool: one frame per page, each page a
// rectangle filled with a picture of the page. The frame size is the page
// size in twips (20 to the point). Pictures are lossless (zlib-packed 24-bit
// pixels) or JPEG; a file may be zlib-compressed as a whole (Flash 6 "CWS").
// Every frame removes the page before it, shows its own and, on request,
// stops the movie, so that a player turns pages only when asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct TSwfFileOptions {
  bool compress = false;  // the whole file zlib-compressed ("CWS")
  int jpegQuality = -1;   // 0..100: pictures as JPEG; below 0 lossless
  bool stopEachFrame = false;
  int widthTwips = 0, heightTwips = 0;  // the frame
  int frameCount = 0;
};

// A page picture: rows of 32-bit pixels with blue in the low byte and the
// top byte unused (cairo's RGB24), `stride` bytes apart.
struct TSwfPicture {
  const uint8_t* data = nullptr;
  int width = 0, height = 0, stride = 0;
};

// Writes one SWF file to a descriptor that the caller opened and owns. The
// header holds the frame count, so exactly options.frameCount frames are
// added before Finish.
class TSwfWriter {
 public:
  TSwfWriter(int fd, const TSwfFileOptions& options);
  ~TSwfWriter();
  TSwfWriter(const TSwfWriter&) = delete;
  TSwfWriter& operator=(const TSwfWriter&) = delete;

  // A frame showing the picture stretched over pageWidth x pageHeight
  // twips from the frame's upper left corner; an empty picture (width 0)
  // gives an empty frame.
  bool AddFrame(const TSwfPicture& picture, int pageWidthTwips, int pageHeightTwips);
  // Ends the movie and writes the file length into the header. False when
  // a write failed or the frame count was not met.
  bool Finish();
  // The errno of the first failed write, 0 when none failed.
  int error() const { return error_; }

 private:
  void Body(const void* bytes, std::size_t size);
  void Tag(int code, const std::vector<uint8_t>& payload);
  void WriteOut(const void* bytes, std::size_t size);

  int fd_;
  TSwfFileOptions options_;
  struct TDeflate;
  TDeflate* deflate_ = nullptr;
  uint64_t bodyBytes_ = 0;  // uncompressed bytes after the 8-byte header
  int frames_ = 0;
  int error_ = 0;
  uint16_t nextId_ = 1;
};

}  // namespace kv
