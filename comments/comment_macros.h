// Resolving a macro's file into a sub-file of the store: a record already
// loaded under its name, a comment file read into a new record, or a
// drawing converted into comments.
#pragma once

#include <string>

namespace kv {

class TCommentStore;
struct ComFileDataTyp;
struct ComMacDatatyp;
struct TComLayerServices;

inline constexpr char kNotRegisteredType[] =
    " : which is non-registered file type !\r\nPlease register file extension with Set-InputFile menu.";

// Makes the macro's sub-file the loaded contents of its file and computes
// its box. A record of that name (letter case ignored) is taken as it is;
// a ".cmt" file is read into a new record named after it (reuse is the
// record a converted drawing would go into). 0 on success; 1 when the file type is not registered (reported)
// or a drawing could not be converted (see ConvertMacroDrawing); otherwise the reader's code (no record is
// made for a file that cannot be opened).
int LoadMacroFile(TCommentStore& store, ComFileDataTyp* reuse, ComMacDatatyp& macro);

// A drawing named by a macro, converted into comments through the store's
// ConvertDrawing into `reuse` or a new record named after the drawing.
// Nil, with no child started, for a drawing that is not a regular file or
// whose conversion failed before (remembered in FailedConversions); nil
// when the conversion fails now (remembered) or is not available
// (reported once per name).
ComFileDataTyp* ConvertMacroDrawing(TCommentStore& store, ComFileDataTyp* reuse, const std::string& name);

// Whether the name's type is a drawing (registered, not a comment file).
bool IsDrawingName(const TComLayerServices& services, const std::string& name);

}  // namespace kv
