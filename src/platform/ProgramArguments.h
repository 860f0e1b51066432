// The command's arguments as UTF-8 on every system. Windows hands a program its arguments
// exactly only as UTF-16, through wmain; the narrow main of a Windows program gets them in
// the ANSI code page, with "?" for every character the code page lacks.
#ifndef EMWATERMARK_PROGRAMARGUMENTS_H
#define EMWATERMARK_PROGRAMARGUMENTS_H

#include <string>
#include <vector>

// Defined by the program: the program's path as it was started (argv[0]) and its arguments, as
// UTF-8. Called by the system's entry point in ProgramArguments.cxx, which is linked into the
// program.
int Utf8Main(const std::string& program, const std::vector<std::string>& args);

#endif
