// The user's runtime folder: where the running instance keeps its lock and
// socket, and what Qt is given when the session has none.
#pragma once

#include <QString>

namespace kv {

// The folder of the running instance's lock and socket ($XDG_RUNTIME_DIR/
// korvane, else korvane-<uid> in the temporary folder).
QString InstanceRuntimeFolder();
// Opens the folder, making it (mode 0700) when missing. Only a real folder
// of this user that nobody else may enter or change counts (a link is not
// followed); -1 otherwise.
int OpenPrivateFolder(const QString& folder);
// Without XDG_RUNTIME_DIR (ssh sessions, cron, containers), sets it to the
// private folder above (made 0700 when missing, used only when it is this
// user's and private), so that Qt finds a runtime folder without a word.
// Called before the application object exists.
void ProvideRuntimeFolder();

}  // namespace kv
