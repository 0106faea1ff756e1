// Where `--sfx NAME` finds the installer module.
#pragma once
#include <string>

class ConsoleHost;

// The installation's module folder, found from zetpack's own file: on
// Windows the folder of zetpack.exe (the zip holds both side by side),
// elsewhere share/orvex-sfx beside the bin folder zetpack is in
// (/usr/bin/zetpack: /usr/share/orvex-sfx).  Empty when the program's own
// path cannot be had.
std::string InstalledModuleFolder();

// The file --sfx names: a NAME with a folder part, or one in the current
// folder, as given; a bare NAME that is not there, from the module folder.
// False, after saying both places tried, when it is in neither.
bool FindModule(const char* name, std::string* path, ConsoleHost* host);
