// The command line's answers that need no window, --apply among them.
#pragma once

namespace transform {

// --help, --version and --apply need no display: they are answered here, before any window
// system is opened, and so is a mistake on a line meant for --apply. false: the window is to
// start; otherwise exitCode is the process's.
bool answeredWithoutWindow(int& argc, char** argv, int& exitCode);

}  // namespace transform
