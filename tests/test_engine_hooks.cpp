// The hook layer that the debugger and the trace share: what an observer sees of a run, that
// an exception thrown in one ends at the hook's edge, and that other contexts wait for an
// observed run.
#include "core/xml/EngineHooks.h"
#include "core/xml/TransformResult.h"
#include "core/xml/XmlDocument.h"

#include <QtTest>

#include <libxslt/xsltInternals.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using xml::hooks::Frame;
using xml::hooks::Run;
using xml::hooks::Step;

// The word returned is the first field of a recorded step, so the expected lists in the tests
// depend on these spellings. The return after the switch answers for a value outside the four
// cases, which keeps the result a valid string.
const char* kindName(Step::Kind k)
{
    switch (k) {
    case Step::Kind::Global: return "global";
    case Step::Kind::TemplateCall: return "call";
    case Step::Kind::TemplateStart: return "start";
    case Step::Kind::Instruction: return "inst";
    }
    return "?";
}

// "kind:line:name:depth" for every step.
struct Recorder : xml::hooks::Observer {
    // Grows for as long as the recorder lives and is never cleared. A test that compares the whole
    // list therefore needs a fresh recorder for its run.
    QStringList steps;
    QStringList frames;  // at the deepest stop: "templNr/varsBase/varsNr" per template frame
    int starts = 0, ends = 0, enters = 0, leaves = 0;
    void started(Run&) override { ++starts; }
    void ended(Run&) override { ++ends; }
    void entered(const Frame&, Run&) override { ++enters; }
    void left(const Frame&, Run&) override { ++leaves; }
    void step(const Step& s, Run& run) override
    {
        if (s.kind == Step::Kind::TemplateCall)
            return;  // the engine's own bookkeeping; nobody stops there
        // The frame of the running template is counted too: a global variable is evaluated at
        // depth 0, the template for the root runs at 1, and a template it calls runs at 2.
        const auto depth = run.templateFrames().size();
        steps << QStringLiteral("%1:%2:%3:%4")
                     .arg(kindName(s.kind))
                     .arg(xmlGetLineNo(s.instruction))
                     .arg(QString::fromUtf8(reinterpret_cast<const char*>(s.instruction->name)))
                     .arg(depth);
        // The emptiness test makes this a single snapshot, taken at the first recorded step that
        // is four templates deep. In kXsl that is the start of f with n = 0. The numbers are
        // written out as text at once, since the frames change as the run goes on.
        if (depth >= 4 && frames.isEmpty()) {
            for (const Frame* f : run.templateFrames())
                frames << QStringLiteral("%1/%2/%3").arg(f->templNr).arg(f->varsBase).arg(f->varsNr);
        }
    }
};

// The observers are borrowed: they are plain pointers to objects of the calling test, which must
// outlive the call. With the default empty list this is a plain, unobserved run.
xml::TransformResult run(const QString& xml, const QString& xsl,
                         std::vector<xml::hooks::Observer*> observers = {})
{
    xml::Document doc, style;
    // A QVERIFY cannot stand here, because it returns without a value and this function has to
    // return a result. A fixture that does not parse therefore ends the whole program.
    if (!doc.loadXML(xml, xml::ParseMode::Transform) || !style.loadXML(xsl, xml::ParseMode::Transform))
        qFatal("fixture does not parse");
    xml::TransformOptions options;
    options.observers = std::move(observers);
    return doc.transformNode(style, options);
}

// The ids stand in descending order, so the output "12" shows that the sort took effect. Two items
// also mean two steps for the value-of inside the loop.
const QString kXml = QStringLiteral("<catalog>\n<item id='2'/>\n<item id='1'/>\n</catalog>");

// Line numbers matter: each instruction is on a line of its own.
const QString kXsl = QStringLiteral(
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>\n"  // 1
    "<xsl:variable name='g' select='1'/>\n"                                              // 2
    "<xsl:template match='/'>\n"                                                         // 3
    "<out>\n"                                                                            // 4
    "<xsl:for-each select='catalog/item'>\n"                                             // 5
    "<xsl:sort select='@id'/>\n"                                                         // 6
    "<xsl:value-of select='@id'/>\n"                                                     // 7
    "</xsl:for-each>\n"                                                                  // 8
    "<xsl:call-template name='f'>\n"                                                     // 9
    "<xsl:with-param name='n' select='2'/>\n"                                            // 10
    "</xsl:call-template>\n"                                                             // 11
    "</out>\n"                                                                           // 12
    "</xsl:template>\n"                                                                  // 13
    "<xsl:template name='f'>\n"                                                          // 14
    "<xsl:param name='n'/>\n"                                                            // 15
    "<xsl:choose>\n"                                                                     // 16
    "<xsl:when test='$n &gt; 0'>\n"                                                      // 17
    "<xsl:call-template name='f'>\n"                                                     // 18
    "<xsl:with-param name='n' select='$n - 1'/>\n"                                       // 19
    "</xsl:call-template>\n"                                                             // 20
    "</xsl:when>\n"                                                                      // 21
    "<xsl:otherwise><x/></xsl:otherwise>\n"                                              // 22
    "</xsl:choose>\n"                                                                    // 23
    "</xsl:template>\n"                                                                  // 24
    "</xsl:stylesheet>\n");

}  // namespace

// Each test builds its own observers and documents, and what the tests share is the engine alone.
// That is why some of them end with one more plain run: it shows that the engine still works for
// whoever comes next.
class EngineHooksTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before the other slots, so the engine is up before a test starts threads
    // of its own.
    void initTestCase() { xml::initEngine(); }

    void observerSeesEveryInstructionInOrder()
    {
        Recorder r;
        const xml::TransformResult result = run(kXml, kXsl, {&r});
        QVERIFY2(result.ok, qPrintable(xml::failureText(result)));
        QCOMPARE(result.output, QStringLiteral("<?xml version=\"1.0\"?>\n<out>12<x/></out>\n"));
        // f is called with n = 2 and calls itself with 1 and then 0, which gives the depths 2, 3
        // and 4. At depth 4 the when is still a step, as its test has to be evaluated, but it
        // fails and the otherwise follows. A with-param is stepped at the caller's depth, before
        // the start of the called template. The sort appears once, the value-of once for each
        // item.
        const QStringList expected {
            "global:2:variable:0",
            "start:3:template:1",
            "inst:4:out:1",
            "inst:5:for-each:1",
            "inst:6:sort:1",  // the engine reads the switch itself here
            "inst:7:value-of:1",
            "inst:7:value-of:1",
            "inst:9:call-template:1",
            "inst:10:with-param:1",
            "start:14:template:2",  // parameters are bound before: no step of their own
            "inst:16:choose:2",
            "inst:17:when:2",
            "inst:18:call-template:2",
            "inst:19:with-param:2",
            "start:14:template:3",
            "inst:16:choose:3",
            "inst:17:when:3",
            "inst:18:call-template:3",
            "inst:19:with-param:3",
            "start:14:template:4",
            "inst:16:choose:4",
            "inst:17:when:4",
            "inst:22:otherwise:4",
            "inst:22:x:4",
        };
        QCOMPARE(r.steps, expected);
        QCOMPARE(r.starts, 1);
        QCOMPARE(r.ends, 1);
        QCOMPARE(r.leaves, r.enters);  // every frame entered was left
        // Each call of f binds one parameter above its caller's.
        QCOMPARE(r.frames, QStringList({"1/0/0", "2/0/1", "3/1/2", "4/2/3"}));
    }

    void aTemplateOfParametersOnlyLeavesNoFrameBehind()
    {
        // The engine drops one of such a template's two frames only, and none of an empty
        // template's one; the layer drops them, so that the stack after it is as before.
        const QString xsl = QStringLiteral(
            "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>\n"
            "<xsl:template match='/'>\n"
            "<out><xsl:call-template name='e'><xsl:with-param name='node' select='.'/>"
            "</xsl:call-template>\n"
            "<xsl:call-template name='e'/><xsl:call-template name='empty'/>\n"
            "<xsl:call-template name='g'/></out>\n"
            "</xsl:template>\n"
            "<xsl:template name='e'><xsl:param name='node' select='.'/></xsl:template>\n"
            "<xsl:template name='empty'/>\n"
            "<xsl:template name='g'>\n<x/>\n</xsl:template>\n"
            "</xsl:stylesheet>");
        Recorder r;
        const xml::TransformResult result = run(kXml, xsl, {&r});
        QVERIFY2(result.ok, qPrintable(xml::failureText(result)));
        QCOMPARE(r.steps.join(u' '),
                 QStringLiteral("start:2:template:1 inst:3:out:1 inst:3:call-template:1 "
                                "inst:3:with-param:1 start:7:template:2 inst:4:call-template:1 "
                                "start:7:template:2 inst:4:call-template:1 inst:5:call-template:1 "
                                "start:9:template:2 inst:10:x:2"));
        QCOMPARE(r.leaves, r.enters);
    }

    void severalObserversSeeTheSameRunAndAPlainRunSeesNone()
    {
        Recorder a, b;
        QVERIFY(run(kXml, kXsl, {&a, &b}).ok);
        QCOMPARE(a.steps, b.steps);
        // The count is kept from before the plain run. An observer that stayed registered after
        // its own run would go on recording, and the list would be longer afterwards.
        const qsizetype seen = a.steps.size();
        const xml::TransformResult plain = run(kXml, kXsl);
        QVERIFY(plain.ok);
        QCOMPARE(a.steps.size(), seen);
    }

    // The number picks the one callback that throws; the other callbacks of that row do nothing.
    void anObserverThatThrowsFailsTheRunAndNothingCrossesTheEngine_data()
    {
        QTest::addColumn<int>("where");
        QTest::newRow("started") << 0;
        QTest::newRow("step") << 1;
        QTest::newRow("entered") << 2;
        QTest::newRow("left") << 3;
    }
    void anObserverThatThrowsFailsTheRunAndNothingCrossesTheEngine()
    {
        QFETCH(int, where);
        struct Thrower : xml::hooks::Observer {
            int where = 0;
            int steps = 0;
            void started(Run&) override { if (where == 0) throw std::runtime_error("boom"); }
            void step(const Step&, Run&) override
            {
                // The count goes up only in the row for steps, and it includes every kind, as
                // nothing is filtered here. The fifth step lies inside the template for the root,
                // so the exception comes while frames are open.
                if (where == 1 && ++steps == 5)
                    throw std::runtime_error("boom");
            }
            void entered(const Frame&, Run&) override { if (where == 2) throw std::runtime_error("boom"); }
            // An int is thrown here because it does not derive from std::exception: a handler for
            // that type alone would let it through.
            void left(const Frame&, Run&) override { if (where == 3) throw 42; }
        } thrower;
        thrower.where = where;
        const xml::TransformResult r = run(kXml, kXsl, {&thrower});
        QVERIFY(!r.ok);
        // Failing is not enough: the text has to name the hook, which tells this failure from an
        // error in the stylesheet.
        QVERIFY2(xml::failureText(r).contains(QStringLiteral("the engine hook")), qPrintable(xml::failureText(r)));
        // The engine is sound afterwards.
        QVERIFY(run(kXml, kXsl).ok);
    }

    void otherContextsWaitForAnObservedRun()
    {
        // The observed run holds still in its first step until released.
        struct Holder : xml::hooks::Observer {
            // One mutex and one condition variable serve both directions: the run reports through
            // inside that it has arrived, and the test lets it go on through release.
            std::mutex m;
            std::condition_variable cv;
            bool inside = false, release = false;
            void step(const Step&, Run&) override
            {
                std::unique_lock lock(m);
                // Only the first step waits. Later ones find inside already set and return, so the
                // run can finish once it is released.
                if (inside)
                    return;
                inside = true;
                cv.notify_all();
                // The wait gives up the mutex while it sleeps, which lets the test take it to read
                // inside and to set release. The predicate covers wakeups without a release.
                cv.wait(lock, [this] { return release; });
            }
        } holder;
        xml::TransformResult observed;
        std::thread a([&] { observed = run(kXml, kXsl, {&holder}); });
        {
            // Thread b may start only after this wait. Otherwise its run could get a context
            // before the observed one has begun, and there would be nothing to wait for.
            std::unique_lock lock(holder.m);
            holder.cv.wait(lock, [&] { return holder.inside; });
        }
        // A plain run meanwhile cannot get a context; stopping it ends its wait.
        xml::JobControl control;
        xml::TransformResult plain;
        std::thread b([&] {
            xml::Document doc, style;
            QVERIFY(doc.loadXML(kXml, xml::ParseMode::Transform));
            QVERIFY(style.loadXML(kXsl, xml::ParseMode::Transform));
            xml::TransformOptions options;
            options.control = &control;
            plain = doc.transformNode(style, options);
        });
        control.stop();
        // The join comes before the release on purpose: the observed run still holds, so only the
        // stop can have ended the plain run. Were the stop without effect, this line would not
        // return.
        b.join();
        QVERIFY(plain.stopped);
        {
            // The flag is set under the mutex, so the change cannot fall between the waiting
            // thread's check and its sleep, where the notification would be lost.
            std::lock_guard lock(holder.m);
            holder.release = true;
        }
        holder.cv.notify_all();
        // The thread writes observed, so the result may be read only after this join.
        a.join();
        QVERIFY2(observed.ok, qPrintable(xml::failureText(observed)));
        QVERIFY(run(kXml, kXsl).ok);
    }
};

QTEST_GUILESS_MAIN(EngineHooksTest)
#include "test_engine_hooks.moc"
