// Child processes: started from an argument vector (never through a shell)
// in a given working folder, and waited for.
#pragma once

#include <string>
#include <vector>

namespace kv {

// Runs argv[0] with the arguments, the child's working folder set to
// workingFolder (the caller's stays unchanged), and waits for it. Returns
// the child's exit status, or -1 when it could not be started.
int RunProgramAndWait(const std::vector<std::string>& argv, const std::string& workingFolder);

}  // namespace kv
