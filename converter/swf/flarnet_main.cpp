/*
 * Passes the words after the program name to RunSwfTool, whose result is the exit status.
 */
#include <string>
#include <vector>

#include "converter/swf/swf_tool.h"

int main(int argc, char** argv) { return kv::RunSwfTool(std::vector<std::string>(argv + 1, argv + argc)); }
