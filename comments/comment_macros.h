// Resolving a macro's file into a sub-file of the store: a record already
// loaded under its name, a comment file read into a new record, or a
// drawing converted into comments.
#pragma once

#include <string>

namespace kv {

class TCommentStore;
struct ComFileDataTyp;
struct ComMacDatatyp;

inline constexpr char kNotRegisteredType[] =
    " : which is non-registered file type !\r\nPlease register file extension with Set-InputFile menu.";

// Makes the macro's sub-file the loaded contents of its file and computes
// its box. A record of that name (letter case ignored) is taken as it is;
// a ".cmt" file is read into a new record named after it (reuse is the
// record a converted drawing would go into). 0 on success; 1 when the file type is not registered (reported)
// or the file is a drawing (converting drawings into comments is not available in this build: reported once
// per name); otherwise the reader's code (no record is made for a file that cannot be opened).
int LoadMacroFile(TCommentStore& store, ComFileDataTyp* reuse, ComMacDatatyp& macro);

}  // namespace kv
