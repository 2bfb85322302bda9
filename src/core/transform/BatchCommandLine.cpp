#include "core/transform/BatchCommandLine.h"

#include "core/transform/BatchApply.h"
#include "core/transform/BatchTarget.h"
#include "core/transform/Parameters.h"
#include "core/transform/ResultFile.h"
#include "core/ui/CommandLine.h"
#include "core/xml/XmlDocument.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace transform {

namespace {

// A line meant for a run without a window: its mistakes are answered without one too.
bool batchLine(const QStringList& args)
{
    static const QStringList batchOptions {QStringLiteral("--apply"), QStringLiteral("-o"),
                                           QStringLiteral("--output"), QStringLiteral("--param"),
                                           QStringLiteral("--xpath-param"),
                                           QStringLiteral("--encoding"),
                                           QStringLiteral("--allow-folder")};
    for (const QString& a : args.mid(1)) {
        if (a == QLatin1String("--"))
            return false;
        for (const QString& o : batchOptions)
            if (a == o || a.startsWith(o + u'='))
                return true;
    }
    return false;
}

int applyWithoutWindow(const ApplyArguments& args)
{
    BatchRequest request;
    request.stylesheet = args.stylesheet;
    request.xml = args.xml;
    request.output = args.output;
    request.encoding = args.encoding.toLatin1();
    if (!args.encoding.isEmpty() && !isKnownEncoding(request.encoding)) {
        const QString text = QStringLiteral("tolvane: 文字コード %1 は使えません。\n").arg(args.encoding);
        std::fputs(text.toLocal8Bit().constData(), stderr);
        return 2;
    }
    for (const QString& folder : args.allowedFolders) {
        if (!QFileInfo(folder).isDir()) {
            const QString text = QStringLiteral("tolvane: フォルダ %1 がありません。\n").arg(folder);
            std::fputs(text.toLocal8Bit().constData(), stderr);
            return 2;
        }
    }
    request.trustedFolders = args.allowedFolders;
    for (const ApplyArguments::Parameter& p : args.parameters)
        request.parameters.emplace_back(
            p.name, p.isString ? quoteStringParam(p.value) : p.value);
    QCoreApplication::setApplicationName(QStringLiteral("Tolvane"));
    xml::initEngineForOneRun();
    const BatchResult r = runBatch(request);
    for (const QString& m : r.messages)
        std::fputs((m + u'\n').toLocal8Bit().constData(), stderr);
    if (r.exitCode == 0 && args.output.isEmpty()) {
        const TargetWrite written = writeStandardOutput(r.output);
        if (!written.ok) {
            const QString text = QStringLiteral("-: error: %1\n").arg(written.description);
            std::fputs(text.toLocal8Bit().constData(), stderr);
            return 1;
        }
    }
    return r.exitCode;
}

}  // namespace

bool answeredWithoutWindow(int& argc, char** argv, int& exitCode)
{
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const CommandLine::Action early = parseCommandLine(raw).action;
    if (early != CommandLine::Action::Help && early != CommandLine::Action::Version
        && early != CommandLine::Action::Apply && !(early == CommandLine::Action::Error && batchLine(raw)))
        return false;
    QCoreApplication core(argc, argv);
    const CommandLine cl = parseCommandLine(QCoreApplication::arguments());
    if (cl.action != CommandLine::Action::Apply) {
        std::fputs(cl.output.toLocal8Bit().constData(),
                   cl.action == CommandLine::Action::Error ? stderr : stdout);
        exitCode = cl.exitCode;
        return true;
    }
    exitCode = applyWithoutWindow(cl.apply);
    return true;
}

}  // namespace transform
