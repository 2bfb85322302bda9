#include "core/ui/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#ifndef TOLVANE_VERSION
#define TOLVANE_VERSION "0"
#endif

CommandLine parseCommandLine(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "XSLT 1.0 のスタイルシートを書き、XML 文書に適用して結果を確かめる作業台です。"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption selfTest(
        QStringLiteral("self-test"),
        QStringLiteral("ウィンドウを開かずにインストールを確かめます。"));
    parser.addOption(selfTest);
    parser.addPositionalArgument(
        QStringLiteral("file"),
        QStringLiteral("開くファイル (.xsl と .xslt はスタイルシート、ほかは XML)。"),
        QStringLiteral("[file...]"));

    CommandLine out;
    const QString program = QStringLiteral("tolvane");
    // Help and version win over a mistake elsewhere on the line, as users expect.
    const bool parsed = parser.parse(args);
    if (parser.isSet(help)) {
        out.action = CommandLine::Action::Help;
        out.output = parser.helpText();
        return out;
    }
    if (parser.isSet(version)) {
        out.action = CommandLine::Action::Version;
        out.output = program + QLatin1Char(' ') + QStringLiteral(TOLVANE_VERSION) + u'\n';
        return out;
    }
    if (!parsed) {
        out.action = CommandLine::Action::Error;
        out.output = program + QStringLiteral(": ") + parser.errorText() + u'\n'
            + QStringLiteral("詳しくは tolvane --help を見てください。\n");
        out.exitCode = 2;
        return out;
    }
    out.selfTest = parser.isSet(selfTest);
    out.files = parser.positionalArguments();
    return out;
}
