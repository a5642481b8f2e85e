// Qt's fonts need an application object, drawing on an image does not. A
// run that makes none at its start (a batch run: making it loads the
// platform plugin and its libraries) names here how to make it, and it is
// made when text first needs a font.
#pragma once

#include <functional>

namespace kv {

// The way to make the application; an empty function takes it back.
void SetFontApplicationMaker(std::function<void()> make);
// Makes the application by the maker set, when there is none yet; called
// before any Qt font is made.
void EnsureFontApplication();

}  // namespace kv
