// Peak memory of Ctrl+G and of the same texts in plain widgets, each in a process of its own.
#include "frmMainTestAccess.h"
#include "modes.h"
#include "program.h"

#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

#include <Qsci/qsciscintilla.h>
#include <QTextDocument>
#include <QThread>

#include <malloc.h>

using namespace bench;

// Peak memory of one Ctrl+G, in a process of its own, the panes already filled.
int modeMem(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 50);
    const std::string name = a.str("xsl");
    Program p(argc, argv);
    {
        controls(*p.w).txtXML->setText(readText(dataFile(a.str("data"), mb)));
        controls(*p.w).txtXSL->setText(readText(a.str("xsldir") + "/" + name + ".xsl"));
    }
    settle();
    const bool reset = resetPeak();
    const long before = statusKb("VmRSS");
    p.w->mnuTranslate_Click();
    awaitFill();
    settle();
    awaitBackground();
    p.checkNoMessage("Ctrl+G");
    const long peak = statusKb("VmHWM");
    const long after = statusKb("VmRSS");
    const double chars = paneChars(controls(*p.w).txtXML) + paneChars(controls(*p.w).txtXSL)
        + paneChars(g_main->resultWindow()->txtResult);
    row("mem", name, mb, "product_peak_kb", double(peak));
    row("mem", name, mb, "product_before_kb", double(before));
    row("mem", name, mb, "product_after_kb", double(after));
    // The worker gives the freed heap back once it has been idle for a while.
    if (const int idle = a.num("idle", 0); idle > 0) {
        QThread::sleep(unsigned(idle));
        row("mem", name, mb, "product_idle_kb", double(statusKb("VmRSS")));
        row("mem", name, mb, "idle_s", idle);
    }
    row("mem", name, mb, "peak_reset", reset ? 1 : 0);
    row("mem", name, mb, "pane_chars", chars);
    progress("mem %d MB %-9s product peak %ld kB (before %ld kB)", mb, name.c_str(), peak, before);
    std::_Exit(0);
}

// What the panes' texts cost in plain editing components, in a process of its own: the XML text
// and the output, each set as UTF-8 into a fresh component like the panes. The peak is
// reset after the output was computed, so it covers the widgets alone (and Qt itself).
int modeMemWidget(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 50);
    const std::string name = a.str("xsl");
    QApplication app(argc, argv);
    QString xmlText, output;
    {
        const std::string xml = readAll(dataFile(a.str("data"), mb));
        const std::string xsl = readAll(a.str("xsldir") + "/" + name + ".xsl");
        XmlBuffer out;
        engineTransform(xml, xsl, out);
        xmlText = QString::fromUtf8(xml.data(), qsizetype(xml.size()));
        output = QString::fromUtf8(reinterpret_cast<const char*>(out.data), out.size);
    }
    malloc_trim(0);
    QsciScintilla xmlPane, resultPane;
    for (QsciScintilla* e : {&xmlPane, &resultPane}) {
        e->setUtf8(true);
        e->setFont(TextPane::paneFont());
        e->resize(600, 400);
        e->show();
    }
    settle();
    const QByteArray xmlUtf8 = xmlText.toUtf8();
    const QByteArray outUtf8 = output.toUtf8();
    xmlText = output = QString();
    const bool reset = resetPeak();
    const long before = statusKb("VmRSS");
    xmlPane.SendScintilla(QsciScintillaBase::SCI_SETTEXT, xmlUtf8.constData());
    resultPane.SendScintilla(QsciScintillaBase::SCI_SETTEXT, outUtf8.constData());
    settle();
    row("mem", name, mb, "widget_peak_kb", double(statusKb("VmHWM")));
    row("mem", name, mb, "widget_before_kb", double(before));
    row("mem", name, mb, "widget_peak_reset", reset ? 1 : 0);
    std::_Exit(0);
}
