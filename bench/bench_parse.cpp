// Diagnostics, not part of bench/run: the parse of a transformation's source on its own, as
// the worker makes it (a thread of its own, the worker's heap setting, under a job's budget),
// beside the engine's plain parse of the same bytes with the options of the command-line
// processor. One process is one first parse (reps=1) or several on a warm heap.
#include "modes.h"

#include "core/transform/ApplyStylesheet.h"
#include "core/xml/EngineJob.h"
#include "core/xml/XmlDocument.h"

#include <libxml/parser.h>

#include <QByteArray>

#include <malloc.h>
#include <thread>
#include <time.h>

using namespace bench;

namespace {

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

}  // namespace

int modeParse(const Args& a)
{
    const int mb = a.num("size", 1);
    const int reps = a.num("reps", 1);
    const std::string side = a.str("side", "product");
    const std::string path = dataFile(a.str("data"), mb);
    const std::string bytes = readAll(path);
    const QByteArray utf8(bytes.data(), qsizetype(bytes.size()));
    std::thread worker([&] {
        mallopt(M_TOP_PAD, 64 << 20);
        for (int r = 0; r < reps; ++r) {
            const auto t0 = Clock::now();
            const double c0 = threadCpuMs();
            if (side == "product") {
                xml::JobControl control;
                xml::JobScope scope(control);
                transform::Source s = transform::parseSource(utf8, QString::fromStdString(path));
                if (!s.parsed)
                    fail("the source did not parse");
                row("parse", side, mb, "wall_ms", msSince(t0));
                row("parse", side, mb, "cpu_ms", threadCpuMs() - c0);
            } else if (side == "nolines") {
                // The same text and options, without the table of true lines.
                xml::JobControl control;
                xml::JobScope scope(control);
                xml::Document doc;
                if (!doc.loadXMLUtf8(utf8, xml::ParseMode::Transform))
                    fail("the source did not parse");
                row("parse", side, mb, "wall_ms", msSince(t0));
                row("parse", side, mb, "cpu_ms", threadCpuMs() - c0);
            } else {
                const int options = XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR
                    | XML_PARSE_NOCDATA | XML_PARSE_NONET;
                xmlDocPtr doc = xmlReadMemory(utf8.constData(), int(utf8.size()), path.c_str(),
                                              nullptr, options);
                if (!doc)
                    fail("the engine did not parse the source");
                row("parse", side, mb, "wall_ms", msSince(t0));
                row("parse", side, mb, "cpu_ms", threadCpuMs() - c0);
                xmlFreeDoc(doc);
            }
        }
    });
    worker.join();
    return 0;
}
