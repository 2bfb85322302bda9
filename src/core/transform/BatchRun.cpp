#include "core/transform/BatchRun.h"

#include "core/io/SafeWrite.h"
#include "core/transform/OwnStack.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/CompiledStylesheet.h"
#include "core/xml/XmlDocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <new>

namespace transform {

namespace {

// What every document's run shares; only read while they run, but for the paths written.
struct Shared {
    const BatchRunRequest& request;
    std::shared_ptr<const xml::CompiledStylesheet> stylesheet;
    QString folder;         // the output folder, canonical
    QSet<QString> inputs;   // canonical
    qsizetype budget = 0;   // each document's

    // Files written by this run, in shards with a lock each: every document claims one or
    // more while the others run.
    struct ClaimShard {
        std::mutex mutex;
        QSet<QString> paths;
    };
    static constexpr std::size_t kClaimShards = 16;
    ClaimShard claimed[kClaimShards];

    std::shared_mutex foldersMutex;
    QHash<QString, QString> folders;  // folders made for outputs, as spelled -> canonical

    // Makes folder (as spelled) once for the whole run; its canonical path, empty when it
    // cannot be made. Thousands of outputs share a few folders: each real-path look-up is a
    // system call per level of the path.
    QString madeFolder(const QString& folder)
    {
        {
            std::shared_lock lock(foldersMutex);
            const auto it = folders.constFind(folder);
            if (it != folders.constEnd())
                return *it;
        }
        std::lock_guard lock(foldersMutex);
        const auto it = folders.constFind(folder);
        if (it != folders.constEnd())
            return *it;
        const QString canonical =
            QDir().mkpath(folder) ? QFileInfo(folder).canonicalFilePath() : QString();
        if (!canonical.isEmpty())
            folders.insert(folder, canonical);
        return canonical;
    }

    // false when another document of this run wrote path already.
    bool claim(const QString& path)
    {
        ClaimShard& shard = claimed[qHash(path) % kClaimShards];
        std::lock_guard lock(shard.mutex);
        if (shard.paths.contains(path))
            return false;
        shard.paths.insert(path);
        return true;
    }
};

// The engine names files by absolute path or URL; the user's own spelling reads better.
QString spelled(const QString& file, const QString& input, const QString& stylesheet)
{
    if (file.isEmpty())
        return stylesheet;
    for (const QString& given : {stylesheet, input})
        if (QFileInfo(given).absoluteFilePath() == QDir::cleanPath(file))
            return given;
    return file;
}

// Rows as a one-document run prints them: another file by the user's spelling of it, the
// document's own as the document, the rest as own's.
void addRows(const MessageList& rows, const QString& own, const QString& input,
             const QString& stylesheet, std::vector<BatchMessage>& out)
{
    for (const MessageRow& m : rows) {
        const QString file = m.target == MessageRow::Target::File ? spelled(m.file, input, stylesheet)
            : m.target == MessageRow::Target::Xml                 ? input
                                                                  : own;
        out.push_back({file, m.line, m.column, kindWord(m.kind), m.text});
    }
}

bool anyError(const std::vector<BatchMessage>& messages)
{
    return std::any_of(messages.cbegin(), messages.cend(),
                       [](const BatchMessage& m) { return m.kind == QLatin1String("error"); });
}

// What a document (or the stylesheet) said while it was parsed; an error when it failed
// without one.
bool parsed(xml::Document& doc, const QString& path, xml::ParseMode mode, const QString& input,
            const QString& stylesheet, std::vector<BatchMessage>& out)
{
    const bool ok = doc.load(path, mode);
    const MessageList rows = shownRows(doc.parseNotes());
    std::vector<BatchMessage> said;
    addRows(rows, path, input, stylesheet, said);
    if (!ok && !anyError(said))
        said.push_back({path, doc.parseError().line, doc.parseError().linepos,
                        QStringLiteral("error"), doc.parseError().reason});
    out.insert(out.end(), said.begin(), said.end());
    return ok;
}

BatchMessage failure(const QString& file, const QString& text)
{
    return {file, 0, 0, QStringLiteral("error"), text};
}

// Where a path really is: its folder's canonical path and its name; itself when that folder
// does not exist.
QString placeOf(const QString& path)
{
    const QFileInfo info(path);
    const QString parent = QFileInfo(info.path()).canonicalFilePath();
    return parent.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : parent + u'/' + info.fileName();
}

bool inside(const QString& canonical, const QString& folder)
{
    return canonical == folder || canonical.startsWith(folder + u'/');
}

// Writes bytes to path unless that would leave the output folder, replace an input, or
// replace what another document wrote; the reason otherwise.
QString writeOutput(Shared& shared, const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QString parent = shared.madeFolder(info.path());
    if (parent.isEmpty())
        return QStringLiteral("フォルダ %1 を作れません。").arg(info.path());
    QString target = parent + u'/' + info.fileName();
    if (info.isSymLink())
        target = info.canonicalFilePath();  // safeWrite writes through the link
    if (parent.isEmpty() || target.isEmpty() || !inside(target, shared.folder))
        return QStringLiteral("%1 は出力フォルダの外に書くことになるため書きません。").arg(path);
    if (shared.inputs.contains(target))
        return QStringLiteral("%1 は入力の一つなので上書きしません。").arg(path);
    if (!shared.claim(target))
        return QStringLiteral("%1 にはこの実行の別の文書の出力が書かれています。").arg(path);
    // Atomic, but synced once for the whole run at its end.
    const recovery::WriteResult written =
        recovery::safeWrite(path, bytes, recovery::Durability::CallerSyncs);
    return written.ok ? QString() : written.description;
}

DocumentResult runDocument(Shared& shared, const PlannedDocument& document)
{
    DocumentResult result;
    QElapsedTimer clock;
    clock.start();
    const BatchRunRequest& request = shared.request;
    QByteArray bytes;
    xml::OutputMethod method = xml::OutputMethod::Xml;
    bool failed = false;
    {
        xml::JobControl control;
        xml::JobScope budget(control, shared.budget, xml::BudgetCount::ThisJob);
        try {
            // Freed here, on this thread, inside the document's own budget.
            xml::Document source;
            RunResult outcome;
            failed = !parsed(source, document.input, xml::ParseMode::Transform, document.input,
                             request.stylesheet, result.messages);
            if (!failed && !control.outOfMemory()) {
                const QString own = shared.madeFolder(QFileInfo(document.output).path()) + u'/'
                    + QFileInfo(document.output).fileName();
                // The request a one-document run makes, but for the secondary documents: they
                // may go anywhere inside the output folder, their relative hrefs against the
                // document's own output, and each file is written by one document only.
                RunRequest run;
                run.xmlFile = document.input;
                run.parameters = request.parameters;
                run.form = OutputForm::Bytes;
                run.outputFolder = shared.folder;
                run.outputName = QDir(shared.folder).relativeFilePath(own);
                // The engine asks for each file and then for its folder, and for the output
                // itself at the end: only the other files are secondary documents.
                auto lastFile = std::make_shared<QString>();
                auto claim = [&shared, own, lastFile](const QString& path) {
                    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
                    if (QFileInfo(path).isDir()
                        || (!lastFile->isEmpty() && QFileInfo(*lastFile).path() == absolute))
                        return true;
                    *lastFile = absolute;
                    // The output itself, named by its canonical folder: no need to resolve it.
                    if (absolute == own)
                        return true;
                    const QString place = placeOf(path);
                    return place == own || shared.claim(place);
                };
                transformDocuments(outcome, source, *shared.stylesheet, run, &control, true, claim,
                                   true);
                // The engine's checks of the output itself and of folders are no secondary
                // documents.
                for (const QString& f : outcome.writtenFiles) {
                    const QString place = QDir(shared.folder).filePath(f);
                    if (place != own && !QFileInfo(place).isDir())
                        result.secondary << QDir(request.outputFolder).filePath(f);
                }
                const MessageList rows = panelRows(outcome);
                addRows(rows, request.stylesheet, document.input, request.stylesheet,
                        result.messages);
                if (outcome.kind == RunResult::Kind::Output) {
                    bytes = std::move(outcome.outputUtf8);
                    method = outcome.method;
                } else {
                    failed = true;
                    if (!anyError(result.messages))
                        result.messages.push_back(failure(request.stylesheet, failureText(outcome)));
                }
            }
            // What the engine said after running out of memory is a consequence only.
            if (control.outOfMemory()) {
                failed = true;
                result.messages = {failure(document.input, outOfMemoryMessage())};
            }
        } catch (const std::bad_alloc&) {
            failed = true;
            result.messages = {failure(document.input, outOfMemoryMessage())};
        }
    }
    if (!failed) {
        const QString path = outputPath(document, request.extension, method);
        const QString refused = writeOutput(shared, path, bytes);
        if (refused.isEmpty())
            result.output = path;
        else
            result.messages.push_back(failure(path, refused));
        failed = !refused.isEmpty();
    }
    result.status = failed ? DocumentResult::Status::Failed : DocumentResult::Status::Ok;
    result.milliseconds = clock.elapsed();
    return result;
}

}  // namespace

int defaultJobs()
{
    return std::max(1, QThread::idealThreadCount());
}

BatchRunResult runBatchDocuments(const BatchRunRequest& request,
                                 const std::vector<PlannedDocument>& documents,
                                 const std::function<void(const BatchProgress&)>& tick)
{
    BatchRunResult run;
    run.documents.resize(documents.size());
    QElapsedTimer clock;
    clock.start();

    auto stylesheet = std::make_unique<xml::Document>();
    std::shared_ptr<const xml::CompiledStylesheet> compiled;
    // As with one document: a URI the catalog maps to an installed copy reads that copy.
    QString refusal;
    const QString stylesheetPath = xml::readableFile(request.stylesheet, &refusal);
    if (stylesheetPath.isEmpty())
        run.stylesheetMessages.push_back(failure(request.stylesheet, refusal));
    else if (parsed(*stylesheet, stylesheetPath, xml::ParseMode::Stylesheet, QString(),
                    request.stylesheet, run.stylesheetMessages)) {
        // Without --encoding, the bytes the stylesheet's xsl:output names.
        xml::TransformResult failed;
        compiled = xml::CompiledStylesheet::compile(*stylesheet, request.encoding, &failed);
        addRows(shownRows(failed.messages), request.stylesheet, QString(), request.stylesheet,
                run.stylesheetMessages);
        if (!compiled && !anyError(run.stylesheetMessages))
            run.stylesheetMessages.push_back(failure(request.stylesheet, xml::failureText(failed)));
    }
    stylesheet.reset();  // the compiled stylesheet holds a copy
    if (compiled && !documents.empty() && !QDir().mkpath(request.outputFolder))
        run.stylesheetMessages.push_back(failure(
            request.outputFolder, QStringLiteral("フォルダ %1 を作れません。").arg(request.outputFolder)));
    if (!compiled || anyError(run.stylesheetMessages)) {
        run.stylesheetFailed = true;
        run.seconds = double(clock.nsecsElapsed()) / 1e9;
        if (tick)
            tick({0, 0, qsizetype(documents.size()), run.seconds});
        return run;
    }

    const int jobs = std::clamp<qsizetype>(request.jobs, 1, std::max<qsizetype>(documents.size(), 1));
    Shared shared {request, compiled, QFileInfo(request.outputFolder).canonicalFilePath(),
                   {}, xml::memoryBudget() / jobs, {}, {}};
    for (const PlannedDocument& d : documents)
        shared.inputs.insert(d.canonicalInput.isEmpty() ? QFileInfo(d.input).canonicalFilePath()
                                                        : d.canonicalInput);

    std::atomic<size_t> next {0};
    std::atomic<qsizetype> done {0};
    std::atomic<qsizetype> failed {0};
    std::atomic<bool> stopping {false};
    auto progress = [&] {
        return BatchProgress {done.load(std::memory_order_acquire),
                              failed.load(std::memory_order_relaxed),
                              qsizetype(documents.size()),
                              double(clock.nsecsElapsed()) / 1e9};
    };
    // Runs documents until none is left; between two, betweenDocuments.
    auto work = [&](const std::function<void()>& betweenDocuments) {
        for (;;) {
            if (stopping.load(std::memory_order_acquire))
                break;
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= documents.size())
                break;
            DocumentResult r = runDocument(shared, documents[i]);
            if (r.status == DocumentResult::Status::Failed) {
                failed.fetch_add(1, std::memory_order_relaxed);
                if (request.failFast)
                    stopping.store(true, std::memory_order_release);
            }
            run.documents[i] = std::move(r);
            done.fetch_add(1, std::memory_order_release);
            if (betweenDocuments)
                betweenDocuments();
        }
    };
    if (jobs == 1) {
        // One document at a time on this thread, with the worker's stack: a process that
        // starts no thread allocates without locks. The progress is drawn between documents.
        qint64 drawn = 0;
        runOnOwnStack(kWorkerStackSize, [&] {
            work([&] {
                if (tick && clock.elapsed() - drawn >= 100) {
                    drawn = clock.elapsed();
                    tick(progress());
                }
            });
        });
    } else {
        // Each thread's heap would otherwise grow a page at a time: 15,000 system calls for
        // 100 documents of 1 MB at -j 8, each stopping the other threads' page faults.
        growHeapInLargeSteps();
        std::mutex mutex;
        std::condition_variable finished;
        int running = jobs;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < jobs; ++t) {
            std::unique_ptr<QThread> thread(QThread::create([&] {
                work({});
                xml::releaseFreedBlocks();
                std::lock_guard lock(mutex);
                --running;
                finished.notify_all();
            }));
            // The stack Ctrl+G's worker has: deep template recursion needs it.
            thread->setStackSize(uint(kWorkerStackSize));
            thread->start();
            threads.push_back(std::move(thread));
        }
        {
            std::unique_lock lock(mutex);
            while (running > 0) {
                finished.wait_for(lock, std::chrono::milliseconds(100));
                if (tick && running > 0) {
                    lock.unlock();
                    tick(progress());
                    lock.lock();
                }
            }
        }
        for (auto& thread : threads)
            thread->wait();
    }
    // Every output (and every secondary document the engine wrote) on disk before the run
    // reports success: one sync of the output folder's file system instead of two per file.
    const recovery::WriteResult synced = recovery::syncFileSystem(request.outputFolder);
    if (!synced.ok)
        run.syncFailure = synced.description;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    if (tick)
        tick(progress());
    return run;
}

}  // namespace transform
