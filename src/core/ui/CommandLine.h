// The program's command line: every option the program takes is declared here, so that one
// parser answers --help for all of them.
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    bool selfTest = false;
    QStringList files;  // as given, in order
    QString output;     // what Help, Version and Error print
    int exitCode = 0;   // for every action but Run
};

// args as QCoreApplication::arguments() gives them, the program's name first. "--" ends the
// options: every later argument is a file, also one beginning with "-".
CommandLine parseCommandLine(const QStringList& args);
