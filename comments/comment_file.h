// The comment file: the comments of a drawing beside it ("<drawing>.cmt",
// the previous one kept as ".cmtb"), a sequence of tagged records over the
// record images of comments/comment_codec.h, one block per comment file
// record ('*m' macro sub-files first, then '*u' the drawing's own), the
// bitmap images once per file name and block as zlib-compressed BMP files.
// Version 103 is written; 100 to 103 are read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kv {

class TCommentStore;
struct ComFileDataTyp;

// Results besides 0. -1 (also "cannot be created" when writing), -2 and 1
// keep the meanings of the reader; the I/O numbers never collide with them.
inline constexpr int kComFileNewVersion = -1;    // a version from 104 on, or below 100
inline constexpr int kComFileUnknownTag = -2;    // a record tag not known
inline constexpr int kComFileBadImage = 1;       // a bitmap image that cannot be decoded
inline constexpr int kComFileMissing = 2;        // the file does not exist
inline constexpr int kComFileRefused = 5;        // it cannot be opened or read
inline constexpr int kComFileDamaged = 100;      // it ends inside a record, or a field cannot be right
inline constexpr int kComFileWriteFailed = 101;  // a write failed

inline constexpr int32_t kComFileVersion = 103;

// What reading old files needs of the program: the colour index of a pen
// number (versions up to 102 hold pens) and the current gap table setting.
struct TComReadOptions {
  std::function<uint8_t(uint8_t pen)> PenToColorIndex;  // nil: the number is kept
  std::array<uint8_t, 4> Gaps{0, 50, 10, 20};
};

// The bytes of a whole comment file of the store: the comments turned from
// the drawing's rotation code (1 to 4) to code 1 on copies, the store left
// untouched.
std::vector<uint8_t> EncodeCommentFile(const TCommentStore& store, uint8_t rotation = 1);

// One block: '*', the sub-tag, the record's name and extent, its entities
// (deleted ones skipped) in the order lines, polylines with their points,
// rectangles, long circles, texts, bitmaps (the first written one of each
// file name followed by its image), macros. turn: the RotateComments code
// that brings the copies to rotation 1 (0 none).
void WriteCommentList(std::vector<uint8_t>& out, char subTag, const ComFileDataTyp& file, uint8_t turn = 0);

// Writes the store to path: the bytes go to a temporary file in the same
// folder; the old file becomes the backup ".cmtb" (a hard link, a copy
// where links fail) and the temporary file is renamed over it, so the file
// is never missing or partial. 0, -1 when the file cannot be created,
// kComFileWriteFailed when a write fails (the old file and its backup
// stay).
int WriteCommentFile(TCommentStore& store, const std::string& path, uint8_t rotation = 1);

// Encodes the image of every bitmap that has none in its file form yet
// (once: later saves write the kept bytes). WriteCommentFile does this.
void PackBitmapImages(TCommentStore& store);

// 'v', 103, the extent of the rectangle (plotter units, x 25) and 'e'.
std::vector<uint8_t> EmptyCommentFileBytes(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax);
int CreateEmptyCommentFile(const std::string& path, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax);
// The system's error number of the last comment file write that failed on
// this thread (0 after one that succeeded), for its message.
int LastCommentWriteError();

// Whether a macro of the record (the root when nil; deleted macros
// skipped) refers to the sub-file, directly or through the sub-files it
// refers to. Walks stop at a record already on their path.
bool IsMacroFileReferenced(const TCommentStore& store, const ComFileDataTyp* file, const ComFileDataTyp* sub);

// The code of RotateComments that turns the comments from one rotation
// code to another (0 when they are the same).
uint8_t RotationTurnCode(uint8_t from, uint8_t to);

// Reads a comment file into the record (the root when nil); the target
// block takes `name` (the path read). Stops at the first error and keeps
// what it made. 0 or one of the codes above.
int ReadCommentMemory(TCommentStore& store, ComFileDataTyp* file, std::span<const uint8_t> bytes,
                      const std::string& name, const TComReadOptions& options = {});
int ReadCommentFile(TCommentStore& store, ComFileDataTyp* file, const std::string& path,
                    const TComReadOptions& options = {});

// The backup path: the path with the extension ".cmtb".
std::string CommentBackupPath(const std::string& path);

}  // namespace kv
