// Whether the web engine can start in this process, decided before anything of it is loaded:
// the engine's own checks end the whole process (a fatal error in the engine aborts), so what
// they would find is looked at here first.
#pragma once

#include <QString>

namespace preview {

// Empty when the engine can start; else why not and how to make it possible, in words for
// the user.
QString startRefusal();

}  // namespace preview
