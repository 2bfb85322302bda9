// The program's command line: every option the program takes is declared here, so that one
// parser answers --help for all of them.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// What --apply was given.
struct ApplyArguments {
    QString stylesheet;
    QString xml;
    QString output;  // empty: standard output
    QString encoding;
    // Folders whose files the documents to transform may pull in as external DTDs and
    // entities (--allow-folder), beside their own folder tree.
    QStringList allowedFolders;
    struct Parameter {
        QString name;
        QString value;
        bool isString = true;  // --param: value is a string; --xpath-param: an XPath expression
    };
    std::vector<Parameter> parameters;

    // Many documents: the inputs (files and folders) and what decides their outputs.
    QStringList inputs;  // as given, xml among them
    bool manyOptions = false;  // an option only a run over many documents takes was given
    int jobs = 0;              // 0: the number of processors
    bool recursive = false;
    QStringList include;
    QString extension;  // null: from each result's output method
    bool failFast = false;
    QString summary;  // the JSON summary's file; empty: none
    QString shard;    // "K/N"; empty: all
};

struct CommandLine {
    // Apply: transform without a window (--apply), as given in apply.
    enum class Action { Run, Help, Version, Error, Apply };
    Action action = Action::Run;
    bool selfTest = false;
    QStringList files;  // as given, in order
    QString output;     // what Help, Version and Error print
    int exitCode = 0;   // for every action but Run and Apply
    ApplyArguments apply;
};

// args as QCoreApplication::arguments() gives them, the program's name first. "--" ends the
// options: every later argument is a file, also one beginning with "-".
CommandLine parseCommandLine(const QStringList& args);

QString programVersion();
