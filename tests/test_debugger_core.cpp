// The debugger's engine without a window: where each stepping command stops, what a stop
// shows (frames, variables, watches, the output so far), breakpoints with and without
// conditions on either pane, and ending a run while it is stopped.
#include "core/debug/DebugSession.h"
#include "core/xml/TransformResult.h"
#include "core/xml/XmlDocument.h"

#include <QFileInfo>
#include <QUrl>
#include <QtTest>

#include <thread>

using debug::Breakpoint;
using debug::Command;
using debug::Session;
using debug::Stop;

// Both types are column types in the stepping test, and QFETCH needs them registered. The macros
// have to stand at global scope.
Q_DECLARE_METATYPE(std::vector<Breakpoint>)
Q_DECLARE_METATYPE(Command)

namespace {

// The folder comes from the environment. If the variable is not set the path starts at
// "/debugger/", the fixture does not load, and DebugRun ends the program with its message.
QString dataFile(const QString& name)
{
    return QString::fromLocal8Bit(qgetenv("TOLVANE_TEST_DATA")) + QStringLiteral("/debugger/") + name;
}

// One debug run on a thread of its own, driven from the test.
class DebugRun {
public:
    // Breakpoints, stopAtStart and watches are all given to the session before the thread starts,
    // because the engine runs at once and could otherwise pass the first stop before they are set.
    DebugRun(const QString& xmlFile, const QString& xslFile, std::vector<Breakpoint> breakpoints,
             bool stopAtStart, QStringList watches = {})
    {
        // Without both documents there is nothing to run, so the program ends here and does not
        // let a test wait for stops.
        if (!m_source.load(dataFile(xmlFile), xml::ParseMode::Transform)
            || !m_style.load(dataFile(xslFile), xml::ParseMode::Transform))
            qFatal("fixture does not parse");
        QFile xsl(dataFile(xslFile));
        if (xsl.open(QIODevice::ReadOnly))
            session.setStylesheetText(xsl.readAll());
        session.setBreakpoints(std::move(breakpoints));
        session.setStopAtStart(stopAtStart);
        session.setWatches(std::move(watches));
        // The thread holds this object's address, so a DebugRun must stay where it was made until
        // the thread has been joined.
        m_thread = std::thread([this] {
            xml::TransformOptions options;
            options.control = &control;
            // As an observer the session is told about the run from inside the engine and holds
            // the engine's thread at a stop, while the test goes on in its own thread.
            options.observers = {&session};
            result = m_source.transformNode(m_style, options);
        });
    }
    // The session is ended first, since the engine may be waiting at a stop and join() would then
    // never return. This also covers a test that leaves early through a failed check.
    ~DebugRun()
    {
        session.stop();
        m_thread.join();
    }
    // Passing the serial of the last stop makes the session wait for a newer one, so the same stop
    // is not seen twice. The first call passes 0. An empty result means the run is over.
    std::optional<Stop> next() { return current = session.waitForStop(current ? current->serial : 0); }
    // "module:line:node:depth" of the stop, module "" for the stylesheet itself.
    static QString where(const Stop& s)
    {
        return QStringLiteral("%1:%2:%3:%4")
            .arg(s.file.isEmpty() ? QString() : QFileInfo(s.file).fileName())
            .arg(s.line)
            .arg(s.nodePath)
            .arg(s.depth);
    }
    // Every stop until the end, giving command at each.
    QStringList drive(Command command)
    {
        // next() must have been called once before, or current is empty and so is the list.
        QStringList stops;
        while (current) {
            stops << where(*current);
            // The limit of 500 keeps a stepping command that makes no progress from looping for
            // ever. resume() gives false when there is nothing left to resume.
            if (stops.size() > 500 || !session.resume(command))
                break;
            next();
        }
        return stops;
    }
    xml::TransformResult finish()
    {
        // Waits for the engine, so the run must have been led to its end or stopped before.
        // Joining is also what makes it correct to read result, which the other thread writes.
        m_thread.join();
        // The destructor joins once more, and that needs a joinable thread; one that does nothing
        // takes the place of the old one.
        m_thread = std::thread([] {});
        return result;
    }

    Session session;
    xml::JobControl control;
    std::optional<Stop> current;
    xml::TransformResult result;

private:
    xml::Document m_source, m_style;
    std::thread m_thread;
};

// The other fields keep their defaults: enabled, on the stylesheet pane, and with no file, which
// means the main stylesheet.
Breakpoint xslAt(qsizetype line, QString condition = {})
{
    Breakpoint b;
    b.line = line;
    b.condition = std::move(condition);
    return b;
}

}  // namespace

class DebuggerCoreTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { xml::initEngine(); }

    // Each row gives one command at every stop and lists all the stops it leads to. A row without
    // breakpoints stops at the start of the run instead. Stepping stops at each instruction, so a
    // line that holds two, such as 12, appears twice for each item. Item 2 comes before item 1
    // there because the loop sorts by id.
    void steppingStopsWhereExpected_data()
    {
        QTest::addColumn<std::vector<Breakpoint>>("breakpoints");
        QTest::addColumn<Command>("command");
        QTest::addColumn<QStringList>("stops");
        // main.xsl: a top-level parameter (3), the root template (4) that applies list.xsl's
        // template in mode "list" (6), calls the recursive "countdown" (7, 16) and sorts in a
        // for-each (10-12). Items: item[1] has id 2, item[2] id 1.
        QTest::newRow("into, from the start")
            << std::vector<Breakpoint>() << Command::StepInto
            << QStringList {":3::0", ":4:/:1", ":5:/:1", ":6:/:1",
                            "list.xsl:2:/catalog/item[1]:2", "list.xsl:3:/catalog/item[1]:2",
                            "list.xsl:4:/catalog/item[1]:2", "list.xsl:4:/catalog/item[1]:2",
                            "list.xsl:2:/catalog/item[2]:2", "list.xsl:3:/catalog/item[2]:2",
                            "list.xsl:4:/catalog/item[2]:2", "list.xsl:4:/catalog/item[2]:2",
                            ":7:/:1", ":8:/:1",
                            ":16:/:2", ":18:/:2", ":19:/:2", ":20:/:2",
                            ":16:/:3", ":18:/:3", ":19:/:3", ":20:/:3",
                            ":16:/:4", ":18:/:4",
                            ":10:/:1", ":11:/:1",
                            ":12:/catalog/item[2]:1", ":12:/catalog/item[2]:1",
                            ":12:/catalog/item[1]:1", ":12:/catalog/item[1]:1"};
        // Every stop after the parameter stays at depth 1: from 6 it goes to 7 without showing
        // list.xsl, and from 8 to 10 without the three levels of countdown.
        QTest::newRow("over, from the start: no template it calls")
            << std::vector<Breakpoint>() << Command::StepOver
            << QStringList {":3::0", ":4:/:1", ":5:/:1", ":6:/:1", ":7:/:1", ":8:/:1", ":10:/:1",
                            ":11:/:1", ":12:/catalog/item[2]:1", ":12:/catalog/item[2]:1",
                            ":12:/catalog/item[1]:1", ":12:/catalog/item[1]:1"};
        QTest::newRow("over, inside the imported template in a mode")
            << std::vector<Breakpoint> {xslAt(6)} << Command::StepOver
            << QStringList {":6:/:1", ":7:/:1", ":8:/:1", ":10:/:1", ":11:/:1",
                            ":12:/catalog/item[2]:1", ":12:/catalog/item[2]:1",
                            ":12:/catalog/item[1]:1", ":12:/catalog/item[1]:1"};
        QTest::newRow("out, from the deepest call")
            << std::vector<Breakpoint> {xslAt(18, QStringLiteral("$n = 0"))} << Command::StepOut
            << QStringList {":18:/:4", ":10:/:1"};
        // The first call still has everything in front of it. Stepping out runs it with its deeper
        // calls and does not stop in them, even though they start on the same line.
        QTest::newRow("out, from a template start")
            << std::vector<Breakpoint> {xslAt(16, QStringLiteral("$n = 2"))} << Command::StepOut
            << QStringList {":16:/:2", ":10:/:1"};
        // A breakpoint stops at the first instruction of its line only, every time it runs.
        QTest::newRow("continue, between breakpoints")
            << std::vector<Breakpoint> {xslAt(12), xslAt(20)} << Command::Continue
            << QStringList {":20:/:2", ":20:/:3", ":12:/catalog/item[2]:1",
                            ":12:/catalog/item[1]:1"};
        // Between instructions: the next line that has one. A disabled one never stops.
        Breakpoint disabled = xslAt(7);
        disabled.enabled = false;
        QTest::newRow("continue, breakpoints moved down and disabled")
            << std::vector<Breakpoint> {xslAt(13), xslAt(17), disabled} << Command::Continue
            << QStringList {":16:/:2", ":18:/:2", ":16:/:3", ":18:/:3", ":16:/:4", ":18:/:4"};
        // Breakpoints still stop while stepping over.
        QTest::newRow("over, stopped again by a breakpoint inside")
            << std::vector<Breakpoint> {xslAt(7), xslAt(19, QStringLiteral("$n = 1"))}
            << Command::StepOver
            << QStringList {":7:/:1", ":8:/:1", ":19:/:3", ":20:/:3", ":10:/:1", ":11:/:1",
                            ":12:/catalog/item[2]:1", ":12:/catalog/item[2]:1",
                            ":12:/catalog/item[1]:1", ":12:/catalog/item[1]:1"};
        Breakpoint inModule = xslAt(4);
        inModule.file = QUrl::fromLocalFile(dataFile(QStringLiteral("list.xsl"))).toString();
        // The breakpoint at 99 lies behind the last instruction and never stops the run.
        QTest::newRow("continue, a breakpoint in the imported module")
            << std::vector<Breakpoint> {inModule, xslAt(99)} << Command::Continue
            << QStringList {"list.xsl:4:/catalog/item[1]:2", "list.xsl:4:/catalog/item[2]:2"};
        Breakpoint onItem;
        onItem.pane = Breakpoint::Pane::Xml;
        onItem.line = 3;
        // The for-each in main.xsl visits the same item later, but that is not the start of a
        // template, so there is one stop only.
        QTest::newRow("a line of the XML pane: templates that start on its node")
            << std::vector<Breakpoint> {onItem} << Command::Continue
            << QStringList {"list.xsl:2:/catalog/item[2]:2"};
        Breakpoint onCatalog = onItem;
        onCatalog.line = 1;  // only the built-in rule runs on it: no stop
        QTest::newRow("a line of the XML pane that no template of the stylesheet starts on")
            << std::vector<Breakpoint> {onCatalog} << Command::Continue << QStringList {};
    }
    void steppingStopsWhereExpected()
    {
        QFETCH(std::vector<Breakpoint>, breakpoints);
        QFETCH(Command, command);
        QFETCH(QStringList, stops);
        // Without a breakpoint the run has to stop at its start, or there would be nothing to give
        // the first command to.
        DebugRun run(QStringLiteral("catalog.xml"), QStringLiteral("main.xsl"), breakpoints,
                     breakpoints.empty());
        run.next();
        QCOMPARE(run.drive(command), stops);
        const xml::TransformResult r = run.finish();
        QVERIFY2(r.ok, qPrintable(xml::failureText(r)));
        // Whatever was stepped through, the output must be the same as that of an undisturbed run.
        QCOMPARE(r.output, QStringLiteral("<?xml version=\"1.0\"?>\n<out><li>b</li><li>a</li><id>1</id><id>2</id></out>\n"));
    }

    void runToTheCaret()
    {
        DebugRun run(QStringLiteral("catalog.xml"), QStringLiteral("main.xsl"), {}, true);
        QVERIFY(run.next());
        QVERIFY(run.session.resume(Command::RunToLine, 17));  // no instruction: the next one
        QVERIFY(run.next());
        QCOMPARE(DebugRun::where(*run.current), QStringLiteral(":18:/:2"));
        // The target line counts wherever it is reached: the run goes on from inside countdown to
        // the loop in the root template.
        QVERIFY(run.session.resume(Command::RunToLine, 12));
        QVERIFY(run.next());
        QCOMPARE(DebugRun::where(*run.current), QStringLiteral(":12:/catalog/item[2]:1"));
        QVERIFY(run.session.resume(Command::RunToLine, 2));  // nothing there is left to run
        QVERIFY(!run.next());
        QVERIFY(run.finish().ok);
    }

    void instructionLinesAndWhereABreakpointMoves()
    {
        QFile f(dataFile(QStringLiteral("main.xsl")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const std::vector<qsizetype> lines = debug::instructionLines(f.readAll());
        // The lines are in ascending order and each appears once, even where a line holds several
        // instructions.
        QCOMPARE(lines, (std::vector<qsizetype> {3, 4, 5, 6, 7, 8, 10, 11, 12, 16, 18, 19, 20}));
        // Each pair is a line and where a breakpoint on it ends up: the line itself if it has an
        // instruction, otherwise the next one that has. From 21 on nothing follows, which is
        // reported as 0.
        const QList<QPair<qsizetype, qsizetype>> moves {
            {1, 3}, {2, 3}, {3, 3}, {9, 10}, {13, 16}, {17, 18}, {20, 20}, {21, 0}, {99, 0}};
        for (const auto& [line, to] : moves)
            QCOMPARE(debug::breakLine(lines, line), to);
        // A stylesheet that does not parse, as happens while it is being edited, gives no lines
        // and no failure.
        QVERIFY(debug::instructionLines("<not closed").empty());
    }

    void aStartTagOverSeveralLinesCountsFromItsFirstLine()
    {
        // multiline.xsl: the value-of's start tag spans lines 5-7, the literal element's 8-9.
        const std::vector<qsizetype> lines = [] {
            // If the file cannot be opened the list is empty, and the comparison below fails.
            QFile f(dataFile(QStringLiteral("multiline.xsl")));
            return f.open(QIODevice::ReadOnly) ? debug::instructionLines(f.readAll())
                                               : std::vector<qsizetype>();
        }();
        QCOMPARE(lines, (std::vector<qsizetype> {3, 4, 5, 8}));
        for (const qsizetype line : {5, 8}) {
            DebugRun run(QStringLiteral("catalog.xml"), QStringLiteral("multiline.xsl"),
                         {xslAt(line)}, false);
            QVERIFY(run.next());
            // The stop and its innermost frame must both name the first line of the tag, the line
            // on which the breakpoint was set.
            QCOMPARE(run.current->line, line);
            QCOMPARE(run.current->frames.front().line, line);
        }
        // A breakpoint on the tag's middle line goes to the next instruction.
        DebugRun run(QStringLiteral("catalog.xml"), QStringLiteral("multiline.xsl"), {xslAt(6)}, false);
        QVERIFY(run.next());
        QCOMPARE(run.current->line, qsizetype(8));
    }

    void variablesOfEveryFrameAndTheGlobals()
    {
        // values.xsl: globals first (string), items (node-set), tree (fragment); "/" calls
        // outer(p) which declares local and calls inner(q); line 19 is inside inner.
        DebugRun run(QStringLiteral("catalog.xml"), QStringLiteral("values.xsl"), {xslAt(19)}, false);
        QVERIFY(run.next());
        // Refers into run.current, so it must not be used after the next call of next().
        const Stop& s = *run.current;
        QCOMPARE(DebugRun::where(s), QStringLiteral(":19:/:3"));
        QCOMPARE(s.frames.size(), size_t(3));
        const auto row = [](const debug::Variable& v) {
            // The form is "param q=true(真偽値)", without "param " for an ordinary variable. The last
            // four texts go into one arg() call, so a "%" and digit inside a value is not taken
            // for a place to fill.
            return QStringLiteral("%1%2=%3(%4)")
                .arg(v.parameter ? QStringLiteral("param ") : QString(), v.name, v.value, v.kind);
        };
        const auto rows = [&](const std::vector<debug::Variable>& vars) {
            QStringList out;
            for (const auto& v : vars)
                out << row(v);
            return out;
        };
        // Frames are ordered from the innermost outwards: inner, its caller outer, then the root
        // template.
        QCOMPARE(s.frames[0].name, QStringLiteral("inner"));
        QCOMPARE(rows(s.frames[0].variables), QStringList {"param q=true(真偽値)"});
        QCOMPARE(s.frames[1].name, QStringLiteral("outer"));
        QCOMPARE(s.frames[1].line, qsizetype(13));  // where it called inner
        QCOMPARE(rows(s.frames[1].variables), QStringList({"param p=2(数値)", "local=20(数値)"}));
        QCOMPARE(s.frames[2].name, QStringLiteral("/"));
        QCOMPARE(s.frames[2].line, qsizetype(6));
        QVERIFY(s.frames[2].variables.empty());
        // Globals are kept apart from the frames. A node-set shows how many nodes it has, and
        // their paths are listed separately in nodes.
        QCOMPARE(rows(s.globals), QStringList({"first=one(文字列)", "items=2 個のノード(ノードセット)",
                                               "tree=<b>bold</b>(結果ツリー)"}));
        QCOMPARE(s.globals[1].nodes, QStringList({"/catalog/item[1]", "/catalog/item[2]"}));

        // An outer frame's variables are in scope for an expression evaluated in it.
        QCOMPARE(run.session.evaluate(QStringLiteral("$local + $p"), 1).value, QStringLiteral("22"));
        // p belongs to outer and is not visible in inner. The failure comes back as a value of the
        // error kind, and the run stays where it is.
        QCOMPARE(run.session.evaluate(QStringLiteral("$p"), 0).kind, QStringLiteral("エラー"));
        QCOMPARE(run.session.evaluate(QStringLiteral("$q"), 0).value, QStringLiteral("true"));
        // Frame -1 stands for the globals.
        QCOMPARE(run.session.wholeValue(-1, QStringLiteral("first")), QStringLiteral("one"));
        QCOMPARE(run.session.wholeValue(1, QStringLiteral("local")), QStringLiteral("20"));
        run.session.resume(Command::Continue);
        QVERIFY(!run.next());
        QVERIFY(run.finish().ok);
    }

    void aLongValueIsCutAndGivenWholeOnDemand()
    {
        // bigtree.xsl: a global fragment of 60 elements, 960 characters of markup.
        DebugRun run(QStringLiteral("catalog.xml"), QStringLiteral("bigtree.xsl"), {xslAt(4)}, false);
        QVERIFY(run.next());
        QCOMPARE(run.current->globals.size(), size_t(1));
        // Refers into the current stop and stays valid because next() is not called again in this
        // test.
        const debug::Variable& big = run.current->globals.front();
        QCOMPARE(big.kind, QStringLiteral("結果ツリー"));
        QVERIFY(big.cut);
        // The stop carries only the first kValueChars characters, and cut says that there is more.
        // The whole text has to be asked for by name.
        QCOMPARE(big.value.size(), debug::kValueChars);
        QVERIFY(big.value.startsWith(QStringLiteral("<b>000456789</b><b>001456789</b>")));
        const QString whole = run.session.wholeValue(-1, QStringLiteral("big"));
        // Each element, such as "<b>000456789</b>", is 3 + 9 + 4 = 16 characters long, which makes
        // 960 for the 60 of them.
        QCOMPARE(whole.size(), 60 * 16);
        QVERIFY(whole.endsWith(QStringLiteral("<b>059456789</b>")));
    }

    // Stops before the first global is evaluated. The names are already listed, marked as not
    // computed and with a fixed text in place of a value.
    void globalsNotComputedYet()
    {
        DebugRun run(QStringLiteral("catalog.xml"), QStringLiteral("values.xsl"), {}, true);
        QVERIFY(run.next());
        QCOMPARE(run.current->depth, 0);
        QCOMPARE(run.current->globals.size(), size_t(3));
        for (const debug::Variable& v : run.current->globals) {
            QVERIFY(!v.computed);
            QCOMPARE(v.value, QStringLiteral("（まだ計算されていません）"));
        }
    }

    void watchesAtEveryStop()
    {
        // The last watch is deliberately broken, and the first works only where n exists, so that
        // failing watches are met at every stop.
        DebugRun run(QStringLiteral("catalog.xml"), QStringLiteral("main.xsl"),
                     {xslAt(12), xslAt(18)}, false,
                     {QStringLiteral("$n"), QStringLiteral("@id"), QStringLiteral("count(//item)"),
                      QStringLiteral("1 +")});
        QStringList seen;
        while (run.next()) {
            QStringList row;
            for (const debug::Watch& w : run.current->watches)
                row << w.kind + u':' + w.value;
            seen << row.join(u'|');
            run.session.resume(Command::Continue);
        }
        QCOMPARE(seen.size(), 5);
        // In countdown the current node is the root, which has no id attribute, so the second
        // watch finds nothing, while count(//item) finds both items.
        QVERIFY2(seen[0].startsWith(QStringLiteral("数値:2|ノードセット:0 個のノード|数値:2|エラー:")),
                 qPrintable(seen[0]));
        QVERIFY2(seen[2].startsWith(QStringLiteral("数値:0|")), qPrintable(seen[2]));
        QVERIFY2(seen[3].startsWith(
                     QStringLiteral("エラー:")), qPrintable(seen[3]));  // no $n in the root template
        // Watches are evaluated on the node of the stop: in the loop that is item[2], the first
        // after sorting.
        QVERIFY2(seen[3].contains(QStringLiteral("ノードセット:1 個のノード: /catalog/item[2]/@id|")),
                 qPrintable(seen[3]));
        // A watch that fails does not fail the run.
        const xml::TransformResult r = run.finish();
        QVERIFY2(r.ok, qPrintable(xml::failureText(r)));
    }

    // No variable of that name exists. The run stops as if the condition held and carries the
    // reason, so that a mistyped condition is noticed and not passed over.
    void aConditionThatCannotBeEvaluatedStopsAndSaysWhy()
    {
        DebugRun run(QStringLiteral("catalog.xml"), QStringLiteral("main.xsl"),
                     {xslAt(18, QStringLiteral("$nothing = 1"))}, false);
        QVERIFY(run.next());
        QCOMPARE(run.current->line, qsizetype(18));
        QVERIFY(!run.current->conditionError.isEmpty());
        run.session.stop();
        QVERIFY(!run.next());
        // Ending the run from a stop is reported as stopped.
        QVERIFY(run.finish().stopped);
    }

    void outputSoFar()
    {
        DebugRun run(QStringLiteral("catalog.xml"), QStringLiteral("main.xsl"), {xslAt(12)}, false);
        QVERIFY(run.next());
        const std::optional<QByteArray> partial = run.session.outputSoFar();
        QVERIFY(partial);
        // The out element is still open at this point, yet the copy closes it. No id has been
        // written, as the stop comes before the first one.
        QVERIFY2(partial->contains("<out><li>b</li><li>a</li></out>"), partial->constData());
        QVERIFY(run.session.resume(Command::Continue));
        QVERIFY(run.next());
        // The second item's turn: the id 1 of the first round is now in the output, the 2 still to
        // come.
        QVERIFY2(run.session.outputSoFar()->contains("<li>a</li><id>1</id></out>"),
                 run.session.outputSoFar()->constData());
        run.session.resume(Command::Continue);
        QVERIFY(!run.next());
        // Not stopped: nothing to give.
        QVERIFY(!run.session.outputSoFar());
        // Taking the output twice in the middle must not disturb the rest of the run.
        QVERIFY(run.finish().ok);
    }

    void stopWhileStoppedEndsTheRunAndTheEngineGoesOn()
    {
        xml::Document source, style;
        QVERIFY(source.load(dataFile(QStringLiteral("catalog.xml")), xml::ParseMode::Transform));
        QVERIFY(style.load(dataFile(QStringLiteral("main.xsl")), xml::ParseMode::Transform));
        // The reference for the comparison at the end of each round, made before any debug run.
        const xml::TransformResult plain = source.transformNode(style);
        QVERIFY(plain.ok);
        // Ends the run in both ways: through the session alone, and with the job stopped first.
        for (const bool throughControl : {false, true}) {
            DebugRun run(QStringLiteral("catalog.xml"), QStringLiteral("main.xsl"), {xslAt(18)}, false);
            QVERIFY(run.next());
            if (throughControl)
                run.control.stop();  // 中止: the job is stopped, the session woken
            // Wakes the engine's thread, which is waiting at the stop, so that it can see that it
            // has to end.
            run.session.stop();
            QVERIFY(!run.next());
            const xml::TransformResult r = run.finish();
            QVERIFY(!r.ok);
            // A run that was stopped is neither a success nor a plain failure; this flag tells the
            // two apart.
            QVERIFY(r.stopped);
            QCOMPARE(run.session.state(), Session::State::Ended);
            // The next plain run is the same as before, on the same source.
            QCOMPARE(source.transformNode(style).output, plain.output);
        }
    }
};

// The engine needs no window, so a QCoreApplication is enough and the tests also run without a
// display.
QTEST_GUILESS_MAIN(DebuggerCoreTest)
#include "test_debugger_core.moc"
