// The memory floor of Ctrl+G: the input texts in memory, parsed, transformed and serialised
// with libxml2/libxslt alone, in a process of its own; prints its peak resident size.
//
//   tolvane_bench_floor data=D xsldir=S size=N xsl=NAME

#include "common.h"

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

using namespace bench;

int main(int argc, char** argv)
{
    const Args a(argc, argv, 1);
    const int mb = a.num("size", 50);
    const std::string name = a.str("xsl");
    const std::string xml = readAll(dataFile(a.str("data"), mb));
    const std::string xsl = readAll(a.str("xsldir") + "/" + name + ".xsl");

    const int options = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET;
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", options);
    xmlDocPtr styleDoc = xmlReadMemory(xsl.data(), int(xsl.size()), nullptr, "UTF-8", options);
    xsltStylesheetPtr style = styleDoc ? xsltParseStylesheetDoc(styleDoc) : nullptr;
    xmlDocPtr result = doc && style ? xsltApplyStylesheet(style, doc, nullptr) : nullptr;
    xmlChar* out = nullptr;
    int size = 0;
    if (!result || xsltSaveResultToString(&out, &size, result, style) < 0)
        fail("the floor's transformation failed");
    xmlFreeDoc(result);
    xsltFreeStylesheet(style);
    xmlFreeDoc(doc);

    row("mem", name, mb, "floor_peak_kb", double(statusKb("VmHWM")));
    row("mem", name, mb, "floor_output_bytes", double(size));
    xmlFree(out);
    return 0;
}
