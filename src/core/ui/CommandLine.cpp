/*
 * Turns the program's arguments into a CommandLine that says what to do, without printing or
 * exiting itself. The options are declared and registered first, then the line is parsed once and
 * sorted in a fixed order: help, version, a parse error, and after those either the --apply
 * settings or a plain start with files to open. Every rejected combination leaves through one
 * lambda that fills in the message and the exit code. Text such as the shard, the encoding and the
 * summary file is handed on as typed, for the caller to interpret.
 */
#include "core/ui/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <initializer_list>

#ifndef TOLVANE_VERSION
// Used when the build defines no version. The macro must expand to a string literal, since
// QStringLiteral takes nothing else.
#define TOLVANE_VERSION "0"
#endif

QString programVersion()
{
    return QStringLiteral(TOLVANE_VERSION);
}

CommandLine parseCommandLine(const QStringList& args)
{
    QCommandLineParser parser;
    // A single dash starts one option's name, never a cluster of letters: "-dash.xml" is an
    // unknown option, not -d -a -s -h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "XSLT 1.0 のスタイルシートを書き、XML 文書に適用して結果を確かめる作業台です。"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption selfTest(
        QStringLiteral("self-test"),
        QStringLiteral("ウィンドウを開かずにインストールを確かめます。"));
    parser.addOption(selfTest);
    const QCommandLineOption apply(
        QStringLiteral("apply"),
        QStringLiteral("ウィンドウを開かずに STYLESHEET を XML ファイル (いくつでも、フォルダも) に適用し、結果を書き出します。"),
        QStringLiteral("STYLESHEET"));
    const QCommandLineOption output(
        QStringList {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("--apply の結果を OUT に書きます (省略時は標準出力)。入力が複数またはフォルダなら OUT はフォルダです。"),
        QStringLiteral("OUT"));
    const QCommandLineOption param(
        QStringLiteral("param"),
        QStringLiteral("パラメータ NAME に文字列 VALUE を渡します。"),
        QStringLiteral("NAME=VALUE"));
    const QCommandLineOption xpathParam(
        QStringLiteral("xpath-param"),
        QStringLiteral("パラメータ NAME に XPath 式 EXPR の値を渡します。"),
        QStringLiteral("NAME=EXPR"));
    const QCommandLineOption encoding(
        QStringLiteral("encoding"),
        QStringLiteral("--apply の結果を NAME の文字コードで書きます (省略時はスタイルシートの "
                       "xsl:output のとおり)。"),
        QStringLiteral("NAME"));
    const QCommandLineOption allowFolder(
        QStringLiteral("allow-folder"),
        QStringLiteral("--apply で変換する文書が外部 DTD や外部実体としてフォルダ DIR のファイルも"
                       "読み込めるようにします (何度でも指定できます)。"),
        QStringLiteral("DIR"));
    const QCommandLineOption jobs(
        QStringLiteral("j"),
        QStringLiteral("--apply で N 個の文書を同時に変換します (省略時はプロセッサの数)。"),
        QStringLiteral("N"));
    const QCommandLineOption recursive(
        QStringList {QStringLiteral("r"), QStringLiteral("recursive")},
        QStringLiteral("--apply に渡したフォルダの下のフォルダも探します。"));
    const QCommandLineOption include(
        QStringLiteral("include"),
        QStringLiteral("--apply に渡したフォルダから名前が GLOB に合うファイルを変換します (省略時は *.xml)。"),
        QStringLiteral("GLOB"));
    const QCommandLineOption extension(
        QStringLiteral("ext"),
        QStringLiteral("出力ファイルの拡張子 (省略時は出力方式から .xml、.html、.txt)。"),
        QStringLiteral("EXT"));
    const QCommandLineOption failFast(
        QStringLiteral("fail-fast"),
        QStringLiteral("最初に失敗した文書で残りの文書の変換をやめます。"));
    const QCommandLineOption summary(
        QStringLiteral("summary"),
        QStringLiteral("文書ごとの結果を JSON で FILE に書きます。"),
        QStringLiteral("FILE"));
    const QCommandLineOption shard(
        QStringLiteral("shard"),
        QStringLiteral("出力パスの順に並べた文書のうち K 番目から N 個おきに変換します。"),
        QStringLiteral("K/N"));
    // The options that mark a run over many documents. Membership here both registers an option
    // with the parser and makes it count for manyOptions below. The list that refuses options
    // without --apply is separate, so a new option has to be entered there as well.
    const std::initializer_list<const QCommandLineOption*> manyOnly {
        &jobs, &recursive, &include, &extension, &failFast, &summary, &shard};
    for (const QCommandLineOption* o :
         {&apply, &output, &param, &xpathParam, &encoding, &allowFolder})
        parser.addOption(*o);
    for (const QCommandLineOption* o : manyOnly)
        parser.addOption(*o);
    parser.addPositionalArgument(
        QStringLiteral("file"),
        QStringLiteral("開くファイル (.xsl と .xslt はスタイルシート、ほかは XML)。"),
        QStringLiteral("[file...]"));

    CommandLine out;
    const QString program = QStringLiteral("tolvane");
    // Help and version win over a mistake elsewhere on the line, as users expect.
    const bool parsed = parser.parse(args);
    // parse() reports a mistake through its return value and does not end the program, so the
    // options it did recognise can still be asked for here, before parsed is looked at.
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
    // Works on out by reference and returns a copy. Fields filled in before the mistake was found
    // stay in it, so a caller has to look at action before it reads apply.
    auto usageError = [&](const QString& what) {
        out.action = CommandLine::Action::Error;
        out.output = program + QStringLiteral(": ") + what + u'\n'
            + QStringLiteral("詳しくは tolvane --help を見てください。\n");
        out.exitCode = 2;
        return out;
    };
    if (!parsed)
        return usageError(parser.errorText());
    if (!parser.isSet(apply)) {
        // These options mean nothing without --apply, so they are refused rather than silently
        // ignored. constLast() picks the long spelling where an option has two: "output" for -o.
        for (const QCommandLineOption* o : {&output, &param, &xpathParam, &encoding, &allowFolder,
                                            &jobs, &recursive, &include, &extension, &failFast,
                                            &summary, &shard})
            if (parser.isSet(*o))
                return usageError(QStringLiteral("--%1 は --apply と一緒にだけ使えます。")
                                      .arg(o->names().constLast()));
    } else {
        const QStringList files = parser.positionalArguments();
        if (files.isEmpty())
            return usageError(QStringLiteral("--apply には XML ファイルかフォルダを指定してください。"));
        ApplyArguments& r = out.apply;
        r.stylesheet = parser.value(apply);
        // The first input is stored on its own as well as at the head of inputs.
        r.xml = files.first();
        r.inputs = files;
        r.output = parser.value(output);
        r.encoding = parser.value(encoding);
        r.allowedFolders = parser.values(allowFolder);
        // True as soon as one of these options is given, even with a single input file.
        r.manyOptions = std::any_of(manyOnly.begin(), manyOnly.end(),
                                    [&](const QCommandLineOption* o) { return parser.isSet(*o); });
        // Only the number of arguments is judged here: a.xml b.xml without -o is refused, while a
        // single folder without -o passes, because nothing here looks at the file system.
        if (files.size() > 1 && r.output.isEmpty())
            return usageError(QStringLiteral("複数の入力には出力フォルダ -o DIR を指定してください。"));
        if (parser.isSet(jobs)) {
            bool ok = false;
            r.jobs = parser.value(jobs).toInt(&ok);
            // toInt clears ok for text that is not a number and for one too large for an int; the
            // second test turns away 0 and negative numbers. So "4" passes, while "0" and "x" end
            // in the usage error.
            if (!ok || r.jobs < 1)
                return usageError(QStringLiteral("-j には 1 以上の数を指定してください: %1")
                                      .arg(parser.value(jobs)));
        }
        r.recursive = parser.isSet(recursive);
        r.include = parser.values(include);
        // Keeps an extension given as empty apart from one not given: a null value is replaced by
        // an empty string that is not null, and without the option the field is not touched.
        if (parser.isSet(extension))
            r.extension = parser.value(extension).isNull() ? QStringLiteral("")
                                                           : parser.value(extension);
        r.failFast = parser.isSet(failFast);
        r.summary = parser.value(summary);
        r.shard = parser.value(shard);
        // Parameters are gathered option by option, not in the order typed: those from --param
        // come first, then those from --xpath-param. The last field of each entry is true for a
        // literal string and false for an XPath expression.
        for (const QCommandLineOption* o : {&param, &xpathParam}) {
            for (const QString& v : parser.values(*o)) {
                // Splits at the first equals sign, so "a=b=c" gives the name "a" and the value
                // "b=c", and "a=" an empty value. An index of -1 (no sign) or 0 (no name, as in
                // "=x") is refused.
                const qsizetype eq = v.indexOf(u'=');
                if (eq <= 0)
                    return usageError(
                        QStringLiteral("--%1 は NAME=VALUE の形で指定してください: %2")
                            .arg(o->names().constLast(), v));
                r.parameters.push_back({v.left(eq), v.mid(eq + 1), o == &param});
            }
        }
        out.action = CommandLine::Action::Apply;
        return out;
    }
    // Without --apply, action keeps the default it was constructed with, and the files are passed
    // on unsorted and unchecked.
    out.selfTest = parser.isSet(selfTest);
    out.files = parser.positionalArguments();
    return out;
}
