// The program's icon, drawn by the program: a drawing sheet with a plotted
// line and arc. The windows and the About box show it.
#pragma once

#include <QIcon>

namespace kv {

QIcon ProgramIcon();

}  // namespace kv
