#include "core/transform/BatchApply.h"

#include "core/io/SafeWrite.h"
#include "core/transform/ResultFile.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/XmlDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <memory>
#include <tuple>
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

void run(const BatchRequest& request, BatchResult& result)
{
    xml::JobControl control;
    xml::JobScope budget(control);
    // The process ends after this run: the trees are left to it, as freeing them takes about
    // as long as building them, and so are the order numbers on the source's elements.
    static Outcome& outcome = *new Outcome;
    auto source = std::make_shared<xml::Document>();
    auto stylesheet = std::make_shared<xml::Document>();
    outcome.leftovers.add(source);
    outcome.leftovers.add(stylesheet);
    for (const auto& [doc, path, mode] :
         {std::tuple {source.get(), request.xml, xml::ParseMode::Transform},
          std::tuple {stylesheet.get(), request.stylesheet, xml::ParseMode::Stylesheet}}) {
        if (!doc->load(path, mode)) {
            const xml::ParseError& e = doc->parseError();
            result.messages << placed(path, e.line, e.linepos, e.reason);
        }
    }
    if (control.outOfMemory()) {
        result.messages = QStringList {placed(request.xml, 0, 0, outOfMemoryMessage())};
        return;
    }
    if (!result.messages.isEmpty())
        return;
    const QByteArray encoding =
        request.encoding.isEmpty() ? resultEncodingName() : request.encoding;
    transformDocuments(outcome, *source, *stylesheet,
                       QFileInfo(request.stylesheet).absoluteFilePath(), &control,
                       request.parameters, encoding, OutputForm::Utf8, true);
    if (outcome.kind != Outcome::Kind::Output) {
        for (const xml::PlacedMessage& m : outcome.placedMessages)
            result.messages << placed(spelled(m.file, request), m.line, m.column, m.text);
        if (result.messages.isEmpty())
            result.messages << placed(request.stylesheet, 0, 0, outcome.text);
        return;
    }
    result.output = encodeResultUtf8(outcome.utf8, encoding);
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
