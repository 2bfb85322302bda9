#include "gui/main/Application.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // The preview's web engine, started later from its module, needs this before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return runTolvane(argc, argv);
}
