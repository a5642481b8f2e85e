// Per-user folders and folder-tree helpers. The shell's special folders map
// to the XDG base and user directories; deletion moves a tree into the
// user's trash in the freedesktop.org trash layout (files/ and info/*.trashinfo).
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// The XDG base folders: the variable when it holds an absolute path, else
// the default under $HOME. No trailing slash.
std::string XdgDataHome();    // ~/.local/share
std::string XdgConfigHome();  // ~/.config
// A user folder from $XDG_CONFIG_HOME/user-dirs.dirs (key such as
// "XDG_DESKTOP_DIR"), else $HOME/<fallback>.
std::string XdgUserDir(const char* key, const char* fallback);

// The folder of a special-folder index (0..12), without a trailing slash:
//  0 start menu, 1 programs    -> $XDG_DATA_HOME/applications
//  2 drives ("Computer")       -> /
//  3 desktop folder, 8 desktop -> XDG_DESKTOP_DIR
//  4 documents                 -> XDG_DOCUMENTS_DIR
//  5 application data          -> $XDG_CONFIG_HOME
//  6 favourites                -> none (path becomes empty)
//  7 templates                 -> XDG_TEMPLATES_DIR
//  9 program files             -> /opt
// 10 common application data   -> the first folder of $XDG_DATA_DIRS
// 11 local application data    -> $XDG_DATA_HOME
// 12 common documents          -> XDG_PUBLICSHARE_DIR
// Any other index returns at once and leaves path unchanged.
void GetSpecialFolderPath(int index, std::string& path);

// Linux has no shell links: every path is its own target.
std::string ResolveShortcut(const std::string& path);

// Moves a folder with everything in it into the user's trash (nothing when
// it does not exist). When no trash on the folder's file system can take
// it, the tree is deleted; symbolic links are removed, never followed.
// Returns 0 when the folder is gone.
int DeleteFolder(const std::string& path);

// Deletes everything directly inside a folder that is not a folder (links
// themselves, never their targets).
void DeleteFilesInFolder(const std::string& path);

// Copies a folder tree, creating missing folders and replacing files of the
// same name (other files stay). Each file is written to a temporary name and
// renamed (mode 0644 less the umask). The walk opens every folder with
// openat and O_NOFOLLOW: linked folders of the source are not entered, and
// a destination folder that is a link is never written through (code 1).
// Returns 0 on success, 1 when a destination folder cannot be created or is
// a link, else the errno of the failing file operation (EPERM comes back as
// EACCES to stay apart from 1).
int CopyFolder(const std::string& source, const std::string& destination);

// The folder choice dialog. The window provides the dialog as the hook (a
// member of the program context); without it (and without a window) the
// result is empty. Root indexes are those of GetSpecialFolderPath, 0 to 10.
using TBrowseForFolderHook = std::string (*)(const std::string& title, const std::string& root,
                                             const std::string& initialFolder);
std::string BrowseForFolder(TBrowseForFolderHook hook, const std::string& title, int rootIndex,
                            const std::string& initialFolder);

}  // namespace kv
