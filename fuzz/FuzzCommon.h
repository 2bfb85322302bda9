// Shared by the fuzz targets: quiet start-up and a failed check that libFuzzer reports.
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

// Qt's own warnings would fill the fuzzer's output; a failed check prints on its own.
inline void quiet()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

[[noreturn]] inline void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "check failed: %s\n%s\n", what, qUtf8Printable(detail.left(2000)));
    std::abort();
}

#define FUZZ_CHECK(cond, detail)                                                                   \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::fuzzing::fail(#cond, (detail));                                                      \
    } while (0)

}  // namespace fuzzing
