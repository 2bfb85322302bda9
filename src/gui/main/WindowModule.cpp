// The entry of the window's module, which the executable loads when it opens a window.
#include "gui/main/Application.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT int tolvaneRunWindow(int argc, char** argv)
{
    return runWindow(argc, argv);
}
