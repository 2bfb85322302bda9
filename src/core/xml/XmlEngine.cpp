// Engine-wide settings: the allocator, the handlers and loaders, the security preferences.
#include "core/xml/XmlEngineParts_p.h"

#include "core/xml/EntityLoader_p.h"

#include <libexslt/exslt.h>
#include <libxml/catalog.h>
#include <libxml/encoding.h>
#include <libxml/parserInternals.h>
#include <libxslt/extensions.h>
#include <libxslt/security.h>
#include <libxslt/xsltutils.h>

#include <mutex>

namespace xml {
namespace detail {
namespace {

xsltSecurityPrefsPtr g_securityPrefs = nullptr;

}  // namespace

xsltSecurityPrefsPtr securityPrefs()
{
    return g_securityPrefs;
}

}  // namespace detail

namespace {

void setUpEngine(bool oneRun)
{
    static std::once_flag once;
    std::call_once(once, [oneRun] {
        using namespace detail;
        // Before anything of the engine allocates: a block must come from the allocator that
        // frees it.
#ifdef __GLIBC__
        if (oneRun) {
            chooseBlockSize();
            xmlMemSetup(untaggedFree, untaggedMalloc, untaggedRealloc, duplicate<untaggedMalloc>);
        } else {
            xmlMemSetup(countingFree, countingMalloc, countingRealloc, duplicate<countingMalloc>);
        }
#else
        Q_UNUSED(oneRun);
        xmlMemSetup(countingFree, countingMalloc, countingRealloc, duplicate<countingMalloc>);
#endif
        xmlInitParser();
        // Documents nest deeper than the default 256; 1024 still refuses the deeply nested
        // attacks and keeps a transformation's recursion within a thread's stack.
        xmlParserMaxDepth = 1024;
        // Nothing may ever reach stderr; calls that care install an ErrorScope.
        xmlSetGenericErrorFunc(nullptr, silent);
        xmlThrDefSetGenericErrorFunc(nullptr, silent);
        xsltSetGenericErrorFunc(nullptr, xsltTextToCurrent);
        xsltSetGenericDebugFunc(nullptr, silent);

        // The system catalog (or XML_CATALOG_FILES) is read now, before threads look it up.
        xmlInitializeCatalog();
        xmlSetExternalEntityLoader(loadEntity);
        xsltSetLoaderFunc(loadDocument);

        g_securityPrefs = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(g_securityPrefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(g_securityPrefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltSetSecurityPrefs(g_securityPrefs, XSLT_SECPREF_READ_NETWORK, readNetwork);
        xsltSetSecurityPrefs(g_securityPrefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
        xsltSetDefaultSecurityPrefs(g_securityPrefs);  // xsl:import checks these

        exsltRegisterAll();
        xsltRegisterExtModuleFunction(BAD_CAST "node-set",
                                      BAD_CAST "urn:schemas-microsoft-com:xslt", msxslNodeSet);

        // glibc's SHIFT_JIS turns a backslash into a yen sign and lacks the Windows
        // extensions (①, ㈱, 髙); files named Shift_JIS are Windows code page 932.
        for (const char* alias :
             {"SHIFT_JIS", "SHIFT-JIS", "SHIFTJIS", "SJIS", "X-SJIS", "X_SJIS", "MS_KANJI",
              "CSSHIFTJIS", "WINDOWS-31J", "CSWINDOWS31J", "MS932", "WINDOWS-932", "X-MS-CP932"})
            xmlAddEncodingAlias("CP932", alias);
    });
}

}  // namespace

void initEngine()
{
    setUpEngine(false);
}

void initEngineForOneRun()
{
    setUpEngine(true);
}

}  // namespace xml
