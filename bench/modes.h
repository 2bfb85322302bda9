// The benchmark modes, one file each; bench_main.cpp picks one from the command line.
#pragma once

#include "common.h"

// Gives the modes one calling form: parsed arguments in, an int out, with the raw argc and argv
// passed as well to those that list them. The functions are global although Args is in bench, so a
// definition inside a namespace, or with other parameters, declares a different function and the
// call fails only at link time.
int modeGen(const bench::Args& a);
// argc comes by value: a change made to it here, as QApplication may do when it strips its own
// options, doesn't reach the caller, while changes to the argv array do.
int modeCtrlG(int argc, char** argv, const bench::Args& a);
int modeEdit(int argc, char** argv, const bench::Args& a);
int modeOpen(int argc, char** argv, const bench::Args& a);
int modeMem(int argc, char** argv, const bench::Args& a);
int modeMemWidget(int argc, char** argv, const bench::Args& a);
int modeStartup(const bench::Args& a);
int modePhases(int argc, char** argv, const bench::Args& a);
int modeParse(const bench::Args& a);
int modeXPath(int argc, char** argv, const bench::Args& a);
int modeRules(int argc, char** argv, const bench::Args& a);
int modeInsight(int argc, char** argv, const bench::Args& a);
// bench/outside.cpp has a modeReport with the same parameters in its unnamed namespace; including
// this header there would make its call ambiguous.
int modeReport(const bench::Args& a);
int modeLongLines(int argc, char** argv, const bench::Args& a);
int modeLongLinesReport(const bench::Args& a);
int modeCancel(int argc, char** argv, const bench::Args& a);
int modeAgain(int argc, char** argv, const bench::Args& a);
int modePreview(int argc, char** argv, const bench::Args& a);
int modePreviewLimit(int argc, char** argv, const bench::Args& a);
int modeCli(const bench::Args& a);
int modeCliReport(const bench::Args& a);
int modeMany(const bench::Args& a);
int modeManyReport(const bench::Args& a);
int modeDocBook(const bench::Args& a);
int modeDocBookCtrlG(int argc, char** argv, const bench::Args& a);
int modeDocBookReport(const bench::Args& a);
int modeCompletion(int argc, char** argv, const bench::Args& a);
int modeMessages(int argc, char** argv, const bench::Args& a);
int modeDebug(int argc, char** argv, const bench::Args& a);
int modeDebugStep(int argc, char** argv, const bench::Args& a);
