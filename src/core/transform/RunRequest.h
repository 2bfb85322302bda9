// What one run of a stylesheet is asked to do: Ctrl+G, the live run, the command line and the
// runs that record (debugger, trace, profile) all describe their run in one of these.
#pragma once

#include "core/xml/EngineHooks.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace transform {

// Top-level parameters: a name and the XPath expression of its value.
using ParameterList = std::vector<std::pair<QString, QString>>;

// How a result carries its output: as text, or as the engine's own UTF-8 for a caller that
// takes that (the result window), which spares converting 50 MB to UTF-16 and back. Bytes: as
// the engine writes the output to a file, in the encoding the output names (the command line),
// carried in RunResult::outputUtf8.
struct Recording;
struct RunResult;

enum class OutputForm { Text, Utf8, Bytes };

// What a run records besides its output, for the docks that show it.
enum class Record { Nothing, Debugger, Trace, Profile };

struct RunRequest {
    // The XML text as UTF-8. The worker keeps the last one it parsed: xmlGeneration names the
    // text (see newSourceGeneration); with 0 a hash of it does. Let go of once parsed.
    QByteArray xmlUtf8;
    quint64 xmlGeneration = 0;
    // The XML text's file, when it has one: its external DTD and entities resolve against its
    // folder, and its own folder tree is what it may pull in.
    QString xmlPath;
    // The stylesheet's text as UTF-8.
    QByteArray xslUtf8;
    // Instead of the texts: the files as they are on disk, each parsed in its own encoding
    // (the command line). Never kept.
    QString xmlFile;
    QString xslFile;
    // The stylesheet's file, when it has one; relative imports and document() resolve against
    // its folder.
    QString xslPath;
    // The folder relative URIs resolve against when there is no xslPath; empty: the current
    // folder.
    QString baseFolder;
    // Values for the stylesheet's top-level parameters; one that does not evaluate fails the
    // run with the engine's message.
    ParameterList parameters;
    // The engine memory the run may hold; 0: xml::memoryBudget().
    qsizetype memoryBudget = 0;
    OutputForm form = OutputForm::Text;
    // The encoding the output's declaration names; empty: the one saving the result writes
    // (with OutputForm::Bytes: the one the stylesheet's xsl:output names).
    QByteArray outputEncoding;
    // Where the run may write secondary documents (exsl:document and the like), their
    // relative hrefs resolving against outputName in it; empty: nowhere.
    QString outputFolder;
    QString outputName;
    // What the run records besides its output, and what follows it (the debugger, a trace)
    // on the engine's hooks; they must outlive the run. None costs nothing.
    Record record = Record::Nothing;
    std::vector<xml::hooks::Observer*> observers;
    // What the observers give RunResult::recorded once the run is over, called on the run's
    // thread; it may hold them for as long as the request lives.
    std::function<std::shared_ptr<Recording>(const RunResult&)> recording;

    // A request for two texts, as Ctrl+G makes one.
    static RunRequest forTexts(QByteArray xml, QByteArray xsl, QString path = QString(),
                               quint64 generation = 0)
    {
        RunRequest r;
        r.xmlUtf8 = std::move(xml);
        r.xmlGeneration = generation;
        r.xslUtf8 = std::move(xsl);
        r.xslPath = std::move(path);
        return r;
    }
};

}  // namespace transform
