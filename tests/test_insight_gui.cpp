// The dock "テンプレートの一致" in the window: asked from the XML pane's context menu, a row's
// click shows the rule in the stylesheet pane.
#include "MainWindowTest.h"
#include "frmMainTestAccess.h"
#include "gui/debug/ModuleViewer.h"
#include "gui/insight/HotLines.h"
#include "gui/insight/InsightRuns.h"
#include "gui/insight/ProfileDock.h"
#include "gui/insight/RulesDock.h"
#include "gui/insight/TraceDock.h"
#include "gui/result/LongLineView.h"
#include "gui/panes/TextPane.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QApplication>
#include <QContextMenuEvent>

class TestInsightGui : public MainWindowTest {
    Q_OBJECT
private slots:
    void init() { openMainWindow(); }
    void cleanup() { closeMainWindow(); }

    void rulesOfTheCaretNode()
    {
        controls(*m_w).txtXML->setText(QStringLiteral("<r>\r\n  <a x=\"1\">t</a>\r\n</r>"));
        controls(*m_w).txtXSL->setText(QStringLiteral(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\r\n"
            "<xsl:template match=\"*\"/>\r\n"
            "<xsl:template match=\"a|b\"/>\r\n"
            "<xsl:template match=\"a\" mode=\"toc\"/>\r\n"
            "</xsl:stylesheet>"));
        controls(*m_w).txtXML->setSelStart(controls(*m_w).txtXML->text().indexOf(QLatin1String("a x")));
        std::unique_ptr<QMenu> menu(m_w->createXmlPaneMenu());
        QAction* show = menu->findChild<QAction*>(QStringLiteral("mnuShowRules"));
        QVERIFY(show);
        show->trigger();
        auto* dock = m_w->findChild<RulesDock*>();
        QVERIFY(dock && dock->isVisible());
        QCOMPARE(dock->windowTitle(), QStringLiteral("テンプレートの一致"));
        QCOMPARE(dock->heading()->text(), QStringLiteral("要素 a（2行）"));
        RulesModel* model = dock->model();
        // Default mode: a|b's alternative "a" (0) over * (-0.5); mode toc: its own rule.
        QCOMPARE(model->rowCount(), 3);
        auto cell = [model](int row, int column) {
            return model->data(model->index(row, column), Qt::DisplayRole).toString();
        };
        QCOMPARE(cell(0, RulesModel::Mode), QStringLiteral("(既定)"));
        QCOMPARE(cell(0, RulesModel::Verdict), QStringLiteral("適用"));
        QCOMPARE(cell(0, RulesModel::Pattern), QStringLiteral("a  (a|b)"));
        QCOMPARE(cell(0, RulesModel::Priority), QStringLiteral("0 (既定)"));
        QCOMPARE(cell(1, RulesModel::Pattern), QStringLiteral("*"));
        QCOMPARE(cell(1, RulesModel::Verdict), QString());
        QCOMPARE(cell(2, RulesModel::Mode), QStringLiteral("toc"));

        // A click puts the stylesheet pane's caret on the rule's line.
        dock->table()->clicked(model->index(1, 0));
        const QString xsl = controls(*m_w).txtXSL->text();
        QCOMPARE(controls(*m_w).txtXSL->selStart(), xsl.indexOf(QLatin1String("<xsl:template match=\"*\"")));

        // The text node takes no rule in any mode; the changed stylesheet is read afresh.
        controls(*m_w).txtXSL->setText(QStringLiteral(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:template match=\"b\" mode=\"toc\"/></xsl:stylesheet>"));
        controls(*m_w).txtXML->setSelStart(controls(*m_w).txtXML->text().indexOf(QLatin1String("t<")));
        dock->showRulesAtCaret();
        QCOMPARE(dock->heading()->text(), QStringLiteral("テキスト（2行）"));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(cell(0, RulesModel::Verdict), QStringLiteral("組み込みテンプレート"));
        QCOMPARE(cell(1, RulesModel::Mode), QStringLiteral("toc"));
        QCOMPARE(cell(1, RulesModel::Verdict), QStringLiteral("組み込みテンプレート"));
        QVERIFY(!model->ruleAt(1));

        // A stylesheet that does not parse says so in the heading.
        controls(*m_w).txtXSL->setText(QStringLiteral("<xsl:stylesheet"));
        dock->showRulesAtCaret();
        QVERIFY(dock->heading()->text().startsWith(QStringLiteral("XSLが読み込めません。")));
        QCOMPARE(model->rowCount(), 0);
    }

    // Nodes the pane's text does not hold: an external entity's name their file and line, a
    // click shows it read-only at that line; an attribute from the DTD is one of the start
    // tag's nodes and says so; a rule of an imported module opens the module at its line.
    void rulesOfNodesFromElsewhere()
    {
        auto write = [this](const char* name, const QByteArray& bytes) {
            QFile f(m_dir->filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write("chap1.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<chapter>\n<title/>\n</chapter>\n");
        write("base.xsl", "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
                          "<!-- imported -->\n"
                          "<xsl:template match=\"chapter\"/>\n"
                          "</xsl:stylesheet>\n");
        m_w->mstrXMLPath = m_dir->filePath(QStringLiteral("book.xml"));
        m_w->mstrXSLPath = m_dir->filePath(QStringLiteral("main.xsl"));
        controls(*m_w).txtXML->setText(QStringLiteral(
            "<!DOCTYPE book [\r\n<!ENTITY chap1 SYSTEM \"chap1.xml\">\r\n"
            "<!ATTLIST book lang CDATA \"ja\">\r\n]>\r\n<book>\r\n&chap1;\r\n</book>"));
        controls(*m_w).txtXSL->setText(QStringLiteral(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\r\n"
            "<xsl:import href=\"base.xsl\"/>\r\n"
            "<xsl:template match=\"@lang\"/>\r\n"
            "</xsl:stylesheet>"));
        auto* dock = m_w->findChild<RulesDock*>();
        QVERIFY(dock);
        auto askAt = [this](const QString& what, int plus) {
            TextPane* xml = controls(*m_w).txtXML;
            xml->setSelStart(xml->text().indexOf(what) + plus);
            std::unique_ptr<QMenu> menu(m_w->createXmlPaneMenu());
            menu->findChild<QAction*>(QStringLiteral("mnuShowRules"))->trigger();
        };
        askAt(QStringLiteral("&chap1;"), 2);
        QCOMPARE(dock->heading()->text(), QStringLiteral("要素 chapter（外部エンティティ chap1.xml の 3 行目）"));
        QVERIFY(dock->nodeChoice()->isHidden());
        QVERIFY(dock->originButton()->isVisible());
        RulesModel* model = dock->model();
        QCOMPARE(model->rowCount(), 1);
        QVERIFY(model->ruleAt(0)->module.endsWith(QLatin1String("base.xsl")));

        // The entity's file, read-only, with the caret on the chapter's line.
        QTest::mouseClick(dock->originButton(), Qt::LeftButton);
        auto* viewer = m_w->findChild<ModuleViewer*>();
        QVERIFY(viewer && viewer->isVisible());
        QVERIFY(viewer->pane()->isReadOnly());
        QVERIFY(viewer->windowTitle().startsWith(QLatin1String("chap1.xml")));
        QString shown = viewer->pane()->text();
        QCOMPARE(viewer->pane()->selStart(), shown.indexOf(QLatin1String("<chapter>")));

        // The imported module's rule: its file at the rule's line.
        dock->table()->clicked(model->index(0, 0));
        QVERIFY(viewer->windowTitle().startsWith(QLatin1String("base.xsl")));
        shown = viewer->pane()->text();
        QCOMPARE(viewer->pane()->selStart(), shown.indexOf(QLatin1String("<xsl:template")));

        // The start tag stands for the element and the attribute its DTD adds.
        askAt(QStringLiteral("<book>"), 1);
        QCOMPARE(dock->heading()->text(), QStringLiteral("要素 book（5行）"));
        QComboBox* choice = dock->nodeChoice();
        QVERIFY(choice->isVisible());
        QCOMPARE(choice->count(), 2);
        QCOMPARE(choice->itemText(1), QStringLiteral("属性 lang（DTD の既定値、3行）"));
        choice->setFocus();
        QTest::keyClick(choice, Qt::Key_Down);
        QCOMPARE(dock->heading()->text(), QStringLiteral("属性 lang（DTD の既定値、3行）"));
        QVERIFY(dock->originButton()->isHidden());
        QCOMPARE(model->data(model->index(0, RulesModel::Pattern), Qt::DisplayRole).toString(),
                 QStringLiteral("@lang"));
        QCOMPARE(model->data(model->index(0, RulesModel::Verdict), Qt::DisplayRole).toString(),
                 QStringLiteral("適用"));
    }

    // プロファイル付きで実行: the result window shows the output as Ctrl+G does, the dock lists
    // the rules with their calls, sorted by any column, a row shows its rule, and the hottest
    // rules' lines are shaded in the stylesheet pane's margin.
    void profiledRun()
    {
        controls(*m_w).txtXML->setText(QStringLiteral("<r><i/><i/><i/><j/></r>"));
        controls(*m_w).txtXSL->setText(QStringLiteral(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\r\n"
            "<xsl:output method=\"text\"/>\r\n"
            "<xsl:template match=\"/\"><xsl:apply-templates select=\"r/*\"/></xsl:template>\r\n"
            "<xsl:template match=\"i\">i</xsl:template>\r\n"
            "<xsl:template match=\"j\">j</xsl:template>\r\n"
            "</xsl:stylesheet>"));
        QAction* run = m_w->findChild<QAction*>(QStringLiteral("mnuRunProfiled"));
        QVERIFY(run);
        QCOMPARE(run->text(), QStringLiteral("プロファイル付きで実行"));
        run->trigger();
        frmDebug* result = m_w->existingResultWindow();
        QVERIFY(result && result->isVisible());
        auto* dock = m_w->findChild<ProfileDock*>();
        QVERIFY(dock && dock->isVisible());
        QCOMPARE(dock->windowTitle(), QStringLiteral("プロファイル"));
        QSortFilterProxyModel* sorted = dock->sorted();
        QCOMPARE(sorted->rowCount(), 3);
        dock->table()->sortByColumn(ProfileModel::Calls, Qt::DescendingOrder);
        auto cell = [sorted](int row, int column) {
            return sorted->data(sorted->index(row, column), Qt::DisplayRole).toString();
        };
        QCOMPARE(cell(0, ProfileModel::Template), QStringLiteral("i"));
        QCOMPARE(cell(0, ProfileModel::Calls), QStringLiteral("3"));
        QCOMPARE(cell(2, ProfileModel::Calls), QStringLiteral("1"));
        dock->table()->sortByColumn(ProfileModel::Line, Qt::AscendingOrder);
        QCOMPARE(cell(0, ProfileModel::Template), QStringLiteral("/"));
        QCOMPARE(cell(2, ProfileModel::Template), QStringLiteral("j"));

        dock->table()->clicked(sorted->index(1, 0));
        const QString xsl = controls(*m_w).txtXSL->text();
        QCOMPARE(controls(*m_w).txtXSL->selStart(), xsl.indexOf(QLatin1String("<xsl:template match=\"i\"")));
        // Every rule that ran had a share: its line is shaded, the others are not.
        QVERIFY(insight::hotLineShade(controls(*m_w).txtXSL, 3) > 0);
        QCOMPARE(insight::hotLineShade(controls(*m_w).txtXSL, 2), 0);
    }

    // トレース付きで実行: the dock lists the invocations; filters keep rows by rule and by node
    // path; a row puts both panes' carets on its rule and node; the trace saves as TSV.
    void tracedRun()
    {
        controls(*m_w).txtXML->setText(QStringLiteral("<r>\r\n<i/>\r\n<j/>\r\n</r>"));
        controls(*m_w).txtXSL->setText(QStringLiteral(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\r\n"
            "<xsl:template match=\"/\"><xsl:apply-templates select=\"r/*\"/></xsl:template>\r\n"
            "<xsl:template match=\"i\">i</xsl:template>\r\n"
            "</xsl:stylesheet>"));
        QAction* run = m_w->findChild<QAction*>(QStringLiteral("mnuRunTraced"));
        QVERIFY(run);
        QCOMPARE(run->text(), QStringLiteral("トレース付きで実行"));
        run->trigger();
        QVERIFY(m_w->existingResultWindow() && m_w->existingResultWindow()->isVisible());
        auto* dock = m_w->findChild<TraceDock*>();
        QVERIFY(dock && dock->isVisible());
        QCOMPARE(dock->windowTitle(), QStringLiteral("トレース"));
        TraceModel* model = dock->model();
        auto cell = [model](int row, int column) {
            return model->data(model->index(row, column), Qt::DisplayRole).toString();
        };
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(cell(1, TraceModel::Node), QStringLiteral("/r[1]/i[1]"));
        QCOMPARE(cell(2, TraceModel::Kind), QStringLiteral("組み込みテンプレート"));
        QCOMPARE(cell(2, TraceModel::Node), QStringLiteral("/r[1]/j[1]"));
        QCOMPARE(dock->summary()->text(), QStringLiteral("3 行"));

        dock->table()->clicked(model->index(1, 0));
        QCOMPARE(controls(*m_w).txtXSL->selStart(),
                 controls(*m_w).txtXSL->text().indexOf(QLatin1String("<xsl:template match=\"i\"")));
        QCOMPARE(controls(*m_w).txtXML->selStart(), controls(*m_w).txtXML->text().indexOf(QLatin1String("<i/>")));

        dock->nodeFilter()->setText(QStringLiteral("j"));
        dock->applyFilter();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(cell(0, TraceModel::Node), QStringLiteral("/r[1]/j[1]"));
        dock->nodeFilter()->clear();
        dock->ruleFilter()->setText(QStringLiteral("i"));
        dock->applyFilter();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(cell(0, TraceModel::Rule), QStringLiteral("i  (優先度 0)"));

        const QString path = m_dir->filePath(QStringLiteral("trace.tsv"));
        m_dialogs->answerFile(path);
        dock->saveTsv();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 5);  // the header, three rows, the end of the last line
        QVERIFY(lines[0].startsWith("深さ\t種類\tノード"));
        QCOMPARE(lines[3], QByteArray("1\t組み込みテンプレート\t/r[1]/j[1]\t3\t\t\t\t"));
    }

    // After a traced run, Ctrl+click on a character of the output puts the stylesheet pane's
    // caret on the instruction that wrote it; another run forgets the map.
    void ctrlClickShowsTheInstruction()
    {
        controls(*m_w).txtXML->setText(QStringLiteral("<r>\r\n<t>日本</t>\r\n</r>"));
        controls(*m_w).txtXSL->setText(QStringLiteral(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\r\n"
            "<xsl:output method=\"xml\"/>\r\n"
            "<xsl:template match=\"/\"><out>\r\n"
            "<xsl:value-of select=\"'FIRST'\"/>\r\n"
            "<xsl:apply-templates select=\"r/t\"/>\r\n"
            "<b>SECOND</b>\r\n"
            "</out></xsl:template>\r\n"
            "<xsl:template match=\"t\"><xsl:value-of select=\".\"/></xsl:template>\r\n"
            "</xsl:stylesheet>"));
        QAction* run = m_w->findChild<QAction*>(QStringLiteral("mnuRunTraced"));
        run->trigger();
        auto* insight = m_w->findChild<InsightRuns*>();
        QVERIFY(insight && insight->outputMap() && insight->outputMap()->complete);
        TextPane* result = m_w->existingResultWindow()->txtResult;
        const QByteArray shown = result->textUtf8();
        const auto clickOn = [result](qsizetype byte) {
            const int x = int(result->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, long(byte)));
            const int y = int(result->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, long(byte)));
            QTest::mouseClick(result->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(x + 2, y + 2));
        };
        const QString xsl = controls(*m_w).txtXSL->text();
        clickOn(shown.indexOf("FIRST") + 1);
        QCOMPARE(controls(*m_w).txtXSL->selStart(), xsl.indexOf(QLatin1String("<xsl:value-of")));
        clickOn(shown.indexOf("SECOND") + 2);
        QCOMPARE(controls(*m_w).txtXSL->selStart(), xsl.indexOf(QLatin1String("<b>SECOND")));
        // A multi-byte character: its instruction, and the XML pane's caret on the node that
        // was current then.
        controls(*m_w).txtXML->setSelStart(0);
        clickOn(shown.indexOf("日本") + 3);
        QCOMPARE(controls(*m_w).txtXSL->selStart(), xsl.indexOf(QLatin1String("<xsl:template match=\"t\">")));
        QCOMPARE(controls(*m_w).txtXML->selStart(), controls(*m_w).txtXML->text().indexOf(QLatin1String("<t>")));

        m_w->mnuTranslate_Click();
        QVERIFY(!insight->outputMap());
    }

    // An output with a line too long for the text pane goes to the long-line view: there too
    // a Ctrl+click names the instruction of the character the caret went to.
    void ctrlClickInTheLongLineView()
    {
        QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane"))
            .setValue(QStringLiteral("result/longLineThreshold"), 40);
        controls(*m_w).txtXML->setText(QStringLiteral("<r/>"));
        controls(*m_w).txtXSL->setText(QStringLiteral(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\r\n"
            "<xsl:output method=\"text\"/>\r\n"
            "<xsl:template match=\"/\">\r\n"
            "<xsl:value-of select=\"'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'\"/>\r\n"
            "<xsl:value-of select=\"'日本語BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB'\"/>\r\n"
            "</xsl:template>\r\n"
            "</xsl:stylesheet>"));
        m_w->findChild<QAction*>(QStringLiteral("mnuRunTraced"))->trigger();
        LongLineView* view = m_w->existingResultWindow()->longLineView();
        QVERIFY(view && view->isVisible());
        // A click at the start of the line: the first instruction's character.
        QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, QPoint(2, 2));
        const QString xsl = controls(*m_w).txtXSL->text();
        QCOMPARE(controls(*m_w).txtXSL->selStart(), xsl.indexOf(QLatin1String("<xsl:value-of select=\"'AAAA")));
        // The view's own context menu has "生成元へ移動" too, for the character it was asked
        // for (from the keyboard: the caret's, here the first of the second instruction).
        view->setSelStart(40);
        QAction* go = nullptr;
        QTimer::singleShot(0, this, [&go] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            go = menu ? menu->findChild<QAction*>(QStringLiteral("mnuGoToSource")) : nullptr;
            if (go)
                go->trigger();
            if (menu)
                menu->close();
        });
        QContextMenuEvent ask(QContextMenuEvent::Keyboard, QPoint(2, 2), view->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(view, &ask);
        QVERIFY(go);
        QCOMPARE(go->text(), QStringLiteral("生成元へ移動"));
        QCOMPARE(controls(*m_w).txtXSL->selStart(), xsl.indexOf(QStringLiteral("<xsl:value-of select=\"'日本語")));
        QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane"))
            .remove(QStringLiteral("result/longLineThreshold"));
    }
};

QTEST_MAIN(TestInsightGui)
#include "test_insight_gui.moc"
