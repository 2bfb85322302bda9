#include "gui/main/Application.h"

int main(int argc, char** argv)
{
    return runTolvane(argc, argv);
}
