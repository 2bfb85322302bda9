#include "core/transform/BatchApply.h"

#include "core/transform/BatchTarget.h"
#include "core/transform/OwnStack.h"
#include "core/transform/ResultFile.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/XmlDocument.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <new>
#include <tuple>


namespace transform {

namespace {

QString placed(const QString& file, qsizetype line, qsizetype column, MessageRow::Kind kind,
               const QString& text)
{
    QString out = file;
    if (line > 0)
        out += u':' + QString::number(line);
    if (line > 0 && column > 0)
        out += u':' + QString::number(column);
    return out + QStringLiteral(": ") + kindWord(kind) + QStringLiteral(": ") + text;
}

QString failure(const QString& file, const QString& text)
{
    return placed(file, 0, 0, MessageRow::Kind::Error, text);
}

// The engine names files by absolute path; the user's own spelling reads better.
QString spelled(const QString& file, const BatchRequest& request)
{
    if (file.isEmpty())
        return request.stylesheet;
    for (const QString& given : {request.stylesheet, request.xml})
        if (QFileInfo(given).absoluteFilePath() == QDir::cleanPath(file))
            return given;
    // A module beside them, as its href names it.
    const QString relative = QDir::current().relativeFilePath(file);
    return QFileInfo(file).isAbsolute() && !relative.startsWith(QLatin1String("..")) ? relative : file;
}

// One line per row, in the order the engine said them.
void print(const MessageList& rows, const QString& own, const BatchRequest& request,
           QStringList& lines)
{
    for (const MessageRow& m : rows) {
        const QString file = m.target == MessageRow::Target::File ? spelled(m.file, request)
            : m.target == MessageRow::Target::Xml                 ? request.xml
                                                                  : own;
        lines << placed(file, m.line, m.column, m.kind, m.text);
    }
}

bool anyError(const MessageList& rows)
{
    return std::any_of(rows.cbegin(), rows.cend(),
                       [](const MessageRow& m) { return m.kind == MessageRow::Kind::Error; });
}

// A file to read, or the installed copy the catalog maps a URI to; the network never.
QString readablePath(const QString& given, QStringList& lines)
{
    QString refusal;
    const QString path = xml::readableFile(given, &refusal);
    if (path.isEmpty())
        lines << failure(given, refusal);
    return path;
}

void run(const BatchRequest& request, BatchResult& result)
{
    if (!request.trustedFolders.isEmpty())
        xml::setTrustedFolders(request.trustedFolders);
    xml::JobControl control;
    xml::JobScope budget(control);
    // The process ends after this run: the trees are left to it, as freeing them takes about
    // as long as building them, and so are the order numbers on the source's elements.
    static xml::Leftovers& left = *new xml::Leftovers;
    auto source = std::make_shared<xml::Document>();
    auto stylesheet = std::make_shared<xml::Document>();
    left.add(source);
    left.add(stylesheet);
    bool parsed = true;
    QString stylesheetPath;
    for (const auto& [doc, given, mode] :
         {std::tuple {source.get(), request.xml, xml::ParseMode::Transform},
          std::tuple {stylesheet.get(), request.stylesheet, xml::ParseMode::Stylesheet}}) {
        const QString path = readablePath(given, result.messages);
        if (path.isEmpty()) {
            parsed = false;
            continue;
        }
        if (doc == stylesheet.get())
            stylesheetPath = path;
        const bool ok = doc->load(path, mode);
        const MessageList rows = shownRows(doc->parseNotes());
        print(rows, given, request, result.messages);
        if (!ok && !anyError(rows))
            result.messages << placed(given, doc->parseError().line, doc->parseError().linepos,
                                      MessageRow::Kind::Error, doc->parseError().reason);
        parsed = parsed && ok;
    }
    if (control.outOfMemory()) {
        result.messages = QStringList {failure(request.xml, outOfMemoryMessage())};
        result.failed = true;
        return;
    }
    if (!parsed) {
        result.failed = true;
        return;
    }
    // The request Ctrl+G would make of the two files. Secondary documents go beside OUT (for
    // standard output, into the current folder).
    const QFileInfo out(request.output.isEmpty() ? QStringLiteral("-") : request.output);
    RunRequest runRequest;
    runRequest.xmlFile = request.xml;
    runRequest.xslFile = stylesheetPath;
    runRequest.xslPath = QFileInfo(stylesheetPath).absoluteFilePath();
    runRequest.parameters = request.parameters;
    runRequest.form = OutputForm::Bytes;
    runRequest.outputEncoding = request.encoding;
    runRequest.outputFolder = out.absolutePath();
    runRequest.outputName = out.fileName();
    RunResult outcome;
    transformDocuments(outcome, *source, *stylesheet, runRequest, &control, true);
    left.add(std::move(outcome.leftovers));
    result.writtenFiles = outcome.writtenFiles;
    // What the engine said after running out of memory is a consequence only.
    if (control.outOfMemory()) {
        result.messages << failure(request.stylesheet, outOfMemoryMessage());
        result.failed = true;
        return;
    }
    const MessageList rows = panelRows(outcome);
    print(rows, request.stylesheet, request, result.messages);
    if (outcome.kind != RunResult::Kind::Output) {
        result.failed = true;
        if (!anyError(rows))
            result.messages << failure(request.stylesheet, failureText(outcome));
        return;
    }
    result.output = std::move(outcome.outputUtf8);
}

}  // namespace

BatchResult runBatch(const BatchRequest& request)
{
    BatchResult result;
    // The stack Ctrl+G's worker has (deep template recursion needs it), on this thread: a
    // process without a second thread allocates without locks.
    runOnOwnStack(kWorkerStackSize, [&] {
        try {
            run(request, result);
        } catch (const std::bad_alloc&) {
            result.output.clear();
            result.failed = true;
            result.messages << failure(request.stylesheet, outOfMemoryMessage());
        }
    });
    if (result.failed) {
        result.exitCode = 1;
        result.output.clear();
        return result;
    }
    if (!request.output.isEmpty()) {
        const TargetWrite written = writeTarget(request.output, result.output);
        if (!written.ok) {
            result.exitCode = 1;
            result.messages << failure(request.output, written.description);
        }
    }
    return result;
}

}  // namespace transform
