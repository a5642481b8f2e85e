// Qt's fonts need an application object, drawing on an image does not. A
// run that makes none at its start (a batch run: making it loads the
// platform plugin and its libraries) names here how to make it, and it is
// made when text first needs a font.
#pragma once

#include <functional>

class QFont;

namespace kv {

// The way to make the application; an empty function takes it back.
void SetFontApplicationMaker(std::function<void()> make);
// Makes the application by the maker set, when there is none yet; called
// before any Qt font is made.
void EnsureFontApplication();

// The average character width of `font`'s face at its size, in pixels, as
// a font width asks for it: the width of an average character of text, the
// lowercase letters and the space weighted by how often they occur in
// English. Faces that hold every one of them are measured so; others give
// Qt's average (the face's own OS/2 value), or 0. The face's own value is
// not used where it can be measured: it is an average over every glyph of
// the face in many fonts (Nimbus Roman: 0.63 em, against 0.40 em of text),
// and stretching such a face to a text's width would squeeze its letters.
double TextAverageCharWidth(const QFont& font);

// Stretches `font` horizontally so that its average character width (as
// above) is `width` pixels.
void StretchToAverageWidth(QFont& font, double width);

}  // namespace kv
