// Ctrl+G on fuzzed panes: the stylesheet text, then the XML text, through the worker that the
// main window uses, under a small memory budget; a run still going after a second is stopped
// as the user would. Every run ends in an output or a message, never both, and a message box
// text has CR LF line breaks only.
#include "FuzzCommon.h"

#include "core/transform/ApplyStylesheet.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/XmlDocument.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <cstdint>
#include <memory>
#include <string>

namespace {

std::unique_ptr<QTemporaryDir> g_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::quiet();
    xml::initEngine();
    xml::setMemoryBudget(qsizetype(256) << 20);
    // Relative document() and import references resolve against an empty folder.
    g_dir =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tolvane-fuzz-XXXXXX"));
    QDir::setCurrent(g_dir->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string xsl = in.ConsumeRandomLengthString(16384);
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray xslUtf8(xsl.data(), qsizetype(xsl.size()));
    const QByteArray xmlUtf8(rest.data(), qsizetype(rest.size()));

    transform::TransformJob job(transform::RunRequest::forTexts(xmlUtf8, xslUtf8));
    for (int waited = 0; waited < 1000 && !job.isFinished(); waited += 5)
        QThread::msleep(5);
    if (!job.isFinished())
        job.stop();
    const transform::RunResult result = job.result();
    const QString text = result.kind == transform::RunResult::Kind::Output
        ? result.outputText()
        : transform::failureText(result);

    const QString detail = text.left(500) + QStringLiteral("\n--- xsl ---\n")
        + QString::fromUtf8(xslUtf8.left(500));
    if (result.kind == transform::RunResult::Kind::Stopped)
        FUZZ_CHECK(text == transform::stoppedMessage(), detail);
    if (result.kind != transform::RunResult::Kind::Output) {
        FUZZ_CHECK(!text.isEmpty(), detail);
        FUZZ_CHECK(text.count(u'\n') == text.count(QStringLiteral("\r\n")), detail);
    }
    // Nothing may be written, not even relative to the current folder.
    FUZZ_CHECK(QDir(g_dir->path())
                   .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
               detail);
    return 0;
}
