// Opening an XML file, against libxml2 reading and serialising it and a plain widget.
#include "frmMainTestAccess.h"
#include "modes.h"
#include "program.h"

#include "gui/panes/TextPane.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <QFileInfo>

using namespace bench;

namespace {

// Read a file, parse it and serialise it again, as opening a file does, with libxml2 alone.
// (xmlReadFile would go through the program's external entity loader, which refuses files.)
__attribute__((noinline)) void engineRoundTrip(const std::string& path, std::string& out)
{
    std::string bytes;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f || std::fseek(f, 0, SEEK_END) != 0)
            fail("cannot read " + path);
        bytes.resize(std::size_t(std::ftell(f)));
        std::rewind(f);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            fail("cannot read " + path);
        std::fclose(f);
    }
    xmlDocPtr doc =
        xmlReadMemory(bytes.data(), int(bytes.size()), path.c_str(), nullptr, XML_PARSE_NONET);
    if (!doc)
        fail("the engine floor could not parse " + path);
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_AS_XML | XML_SAVE_NO_XHTML);
    xmlSaveDoc(save, doc);
    xmlSaveClose(save);
    out.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
               std::size_t(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    xmlFreeDoc(doc);
}

}  // namespace

// Opening an XML file into the empty XML pane.
int modeOpen(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 10);
    const int reps = a.num("reps", 3);
    const std::string path = QFileInfo(QString::fromStdString(dataFile(a.str("data"), mb)))
                                 .absoluteFilePath()
                                 .toStdString();
    Program p(argc, argv);
    frmMain& w = *p.w;
    p.dialogs.path = QString::fromStdString(path);
    Samples product, engine, widget;
    std::string floorText;
    // Odd repetitions run the floors first, as for Ctrl+G.
    for (int r = 0; r < reps; ++r) {
        const auto runProduct = [&] {
            controls(w).txtXML->setTextWithoutUndo(QString());
            w.mstrXMLPath.clear();
            w.mblnXMLChanged = false;
            settle();
            const auto t0 = Clock::now();
            w.mnuXMLOpen_Click();
            settle();
            product.add(msSince(t0));
            p.checkNoMessage("opening a file");
            if (w.mstrXMLPath != p.dialogs.path)
                fail("opening the file did not take it");
        };
        const auto runFloors = [&] {
            const auto t0 = Clock::now();
            engineRoundTrip(path, floorText);
            engine.add(msSince(t0));
            const QString text = QString::fromUtf8(floorText.data(), qsizetype(floorText.size()));
            widget.add(widgetFloor(text, controls(w).txtXML));
            return text;
        };
        if (r % 2 == 0) {
            runProduct();
            const QString text = runFloors();
            if (r == 0) {
                // The same document: the engine's serialisation and the pane's text may differ
                // only in the declaration line.
                const auto body = [](const QString& s) {
                    return s.mid(s.indexOf(QLatin1String("<site>"))).trimmed();
                };
                if (body(paneText(controls(w).txtXML)) != body(text))
                    fail("the opened pane's text differs from the engine's serialisation");
            }
        } else {
            runFloors();
            runProduct();
        }
    }
    row("open", "xml", mb, "reps", reps);
    row("open", "xml", mb, "product_ms", product.median());
    row("open", "xml", mb, "engine_ms", engine.median());
    row("open", "xml", mb, "widget_ms", widget.median());
    row("open", "xml", mb, "pair_ratio", medianPairRatio(product, engine, widget));
    progress("open %d MB product %.1f engine %.1f widget %.1f ms", mb, product.median(),
             engine.median(), widget.median());
    std::_Exit(0);
}
