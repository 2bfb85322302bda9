#include "core/transform/BatchApply.h"

#include "core/io/SafeWrite.h"
#include "core/transform/ResultFile.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/XmlDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <memory>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace transform {

namespace {

QString placed(const QString& file, qsizetype line, qsizetype column, const QString& text)
{
    QString out = file;
    if (line > 0)
        out += u':' + QString::number(line);
    if (line > 0 && column > 0)
        out += u':' + QString::number(column);
    return out + QStringLiteral(": ") + text;
}

// The engine names files by absolute path; the user's own spelling reads better.
QString spelled(const QString& file, const BatchRequest& request)
{
    if (file.isEmpty())
        return request.stylesheet;
    for (const QString& given : {request.stylesheet, request.xml})
        if (QFileInfo(given).absoluteFilePath() == QDir::cleanPath(file))
            return given;
    return file;
}

// The request Ctrl+G would make of the two files.
RunRequest runRequestOf(const BatchRequest& request)
{
    RunRequest run;
    run.xmlFile = request.xml;
    run.xslFile = request.stylesheet;
    run.xslPath = QFileInfo(request.stylesheet).absoluteFilePath();
    run.parameters = request.parameters;
    run.form = OutputForm::Utf8;
    run.outputEncoding = request.encoding.isEmpty() ? resultEncodingName() : request.encoding;
    return run;
}

void run(const BatchRequest& request, BatchResult& result)
{
    xml::JobControl control;
    xml::JobScope budget(control);
    const RunRequest runRequest = runRequestOf(request);
    bool transformed = false;
    RunResult run = transform::runRequest(runRequest, &control, &transformed);
    // The process ends after this run: the trees are left to it, as freeing them takes about
    // as long as building them, and so are the order numbers on the source's elements.
    static xml::Leftovers& left = *new xml::Leftovers;
    left.add(std::move(run.leftovers));
    if (run.outOfMemory) {
        result.messages = QStringList {
            placed(transformed ? request.stylesheet : request.xml, 0, 0, outOfMemoryMessage())};
        return;
    }
    if (run.parseFailed) {
        // The parse error of each text that did not parse, at its place.
        for (const auto& [target, path] :
             {std::pair {MessageRow::Target::Xml, request.xml},
              std::pair {MessageRow::Target::Xsl, request.stylesheet}}) {
            for (const MessageRow& m : run.messages) {
                if (m.stage == MessageRow::Stage::Parse && m.kind == MessageRow::Kind::Error
                    && m.target == target) {
                    result.messages << placed(path, m.line, m.column, m.text);
                    break;
                }
            }
        }
        return;
    }
    if (run.kind != RunResult::Kind::Output) {
        for (const MessageRow& m : run.messages) {
            if (m.stage != MessageRow::Stage::Transform)
                continue;
            const QString file = spelled(m.file, request);
            // An xsl:message line by line, and a further line of an error, with no place.
            if (m.kind == MessageRow::Kind::Message) {
                for (const QString& line : m.text.split(QLatin1Char('\n')))
                    if (const QString t = line.trimmed(); !t.isEmpty())
                        result.messages << placed(file, 0, 0, t);
            } else if (m.continuation) {
                result.messages << placed(file, 0, 0, m.text);
            } else {
                const QString text = m.instruction.isEmpty()
                    ? m.text
                    : QStringLiteral("element %1: ").arg(m.instruction) + m.text;
                result.messages << placed(file, m.line, m.column, text);
            }
        }
        if (result.messages.isEmpty())
            result.messages << placed(request.stylesheet, 0, 0, failureText(run));
        return;
    }
    result.output = encodeResultUtf8(run.outputUtf8, runRequest.outputEncoding);
}

}  // namespace

BatchResult runBatch(const BatchRequest& request)
{
    BatchResult result;
#ifdef __GLIBC__
    // One heap for the run's thread too: a thread's own arena grows by a system call every few
    // pages, the process's main heap in large steps.
    mallopt(M_ARENA_MAX, 1);
#endif
    // The thread Ctrl+G's worker has: deep template recursion needs its stack.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            run(request, result);
        } catch (const std::bad_alloc&) {
            result.output.clear();
            result.messages = QStringList {placed(request.stylesheet, 0, 0, outOfMemoryMessage())};
        }
    }));
    thread->setStackSize(uint(kWorkerStackSize));
    thread->start();
    thread->wait();
    if (!result.messages.isEmpty()) {
        result.exitCode = 1;
        result.output.clear();
        return result;
    }
    if (!request.output.isEmpty()) {
        const recovery::WriteResult written = recovery::safeWrite(request.output, result.output);
        if (!written.ok) {
            result.exitCode = 1;
            result.messages << placed(request.output, 0, 0, written.description);
        }
    }
    return result;
}

}  // namespace transform
