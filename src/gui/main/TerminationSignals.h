// The signals that end a process from outside (logout, a closed terminal, shutdown) become a
// call on the main thread, where the program can still save what the user typed.
#pragma once

#include <functional>

class QObject;

// SIGTERM, SIGHUP and SIGINT call handler(signal) on context's thread; a signal that was
// ignored when the program started (nohup) stays ignored. Once per process.
void watchTerminationSignals(QObject* context, std::function<void(int signal)> handler);

// A write beyond the file-size limit fails with its error instead of ending the process.
void ignoreFileSizeSignal();
