// The pictures of the "Comment Tool" toolbar's buttons: small line drawings
// of what each tool makes, painted at run time so that the toolbar stays
// one compact row (the buttons' hints name the tools in full).
#pragma once

#include <QIcon>
#include <QString>

namespace kv {

// The picture of a comment tool button by its object name; a null icon for
// a name it does not know.
QIcon CommentToolIcon(const QString& buttonName);

}  // namespace kv
