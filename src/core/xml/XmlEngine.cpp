// Engine-wide settings and the callbacks that libxml2/libxslt call back into.
#include "core/xml/CallbackFaults.h"
#include "core/xml/XmlDocument.h"
#include "core/xml/XmlEngine_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <libexslt/exslt.h>
#include <libxml/encoding.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/xpathInternals.h>
#include <libxslt/documents.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/security.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace xml {
namespace detail {
namespace {

thread_local ErrorScope* t_current = nullptr;
// The document being parsed: an external entity is opened through a context of its own that
// has no position yet, so the refusal takes the position from here.
thread_local xmlParserCtxt* t_parsing = nullptr;
xsltSecurityPrefsPtr g_securityPrefs = nullptr;

// ---- the counting allocator ---------------------------------------------------------------
//
// Every block the engine allocates carries a header with its size and a tag. Blocks allocated
// by a thread inside a JobScope are charged to the job: their bytes are counted while they
// live, wherever they are freed. Other blocks cost nothing but the header. The job's own
// thread gathers its charges and pays them into the shared count in lumps: one locked update
// at every allocation cost more than the allocation itself.

constexpr std::uint64_t kPlainTag = 0x54766c6e506c6e21ull;
constexpr std::uint64_t kChargedTag = 0x54766c6e43686721ull;

struct alignas(16) BlockHeader {
    std::size_t size;
    std::uint64_t tag;
};
static_assert(sizeof(BlockHeader) == 16);

// Bytes of charged blocks alive, but for what the jobs' threads have not paid in yet. Signed:
// a block may be freed elsewhere before its charge is paid in.
std::atomic<std::ptrdiff_t> g_jobLive {0};

std::size_t paidIn()
{
    return std::size_t(std::max<std::ptrdiff_t>(g_jobLive.load(std::memory_order_relaxed), 0));
}
std::atomic<qsizetype> g_budget {0};     // 0: the default

BlockHeader* headerOf(void* p)
{
    return static_cast<BlockHeader*>(p) - 1;
}

}  // namespace
}  // namespace detail

struct JobScope::Account {
    static constexpr std::size_t kLargeBlock = std::size_t(1) << 20;
    static constexpr std::ptrdiff_t kLump = std::ptrdiff_t(256) << 10;

    JobControl* control = nullptr;
    std::size_t limit = 0;       // g_jobLive may grow to this
    std::size_t lastResort = 0;  // after a refusal: room for the engine to wind down and report
    bool refused = false;
    std::ptrdiff_t unpaid = 0;  // charges of this thread not in g_jobLive yet
    bool ownCount = false;      // BudgetCount::ThisJob
    std::ptrdiff_t own = 0;     // this scope's charges

    std::size_t live() const
    {
        const std::ptrdiff_t all = ownCount
            ? own
            : detail::g_jobLive.load(std::memory_order_relaxed) + unpaid;
        return std::size_t(std::max<std::ptrdiff_t>(all, 0));
    }
    void charge(std::ptrdiff_t bytes)
    {
        own += bytes;
        unpaid += bytes;
        if (unpaid > kLump || unpaid < -kLump)
            payIn();
    }
    void payIn()
    {
        detail::g_jobLive.fetch_add(unpaid, std::memory_order_relaxed);
        unpaid = 0;
    }

    bool admit(std::size_t size)
    {
        // A long string copy runs to its end without a stop check, and each one of a string
        // that keeps doubling takes longer than all before it: once stopped, none is begun.
        // Small blocks still pass, for the engine to wind down and report.
        if (size >= kLargeBlock && control->stopRequested())
            return false;
        const std::size_t now = live();
        const std::size_t cap = refused ? lastResort : limit;
        if (now <= cap && size <= cap - now)
            return true;
        refuse();
        return false;
    }
    // Runs inside the engine's allocator: the allocation fails even if the stop cannot be
    // passed on.
    void refuse() noexcept
    {
        if (!refused) {
            refused = true;
            try {
                control->noteOutOfMemory();
            } catch (...) { }
        }
    }
};

namespace detail {
namespace {

thread_local JobScope::Account* t_account = nullptr;

void* countingMalloc(std::size_t size) noexcept
{
    if (size > SIZE_MAX - sizeof(BlockHeader))
        return nullptr;
    JobScope::Account* account = t_account;
    if (account && !account->admit(size))
        return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!h) {
        if (account)
            account->refuse();
        return nullptr;
    }
    h->size = size;
    h->tag = account ? kChargedTag : kPlainTag;
    if (account)
        account->charge(std::ptrdiff_t(size));
    return h + 1;
}

void countingFree(void* p) noexcept
{
    if (!p)
        return;
    BlockHeader* h = headerOf(p);
    if (h->tag == kChargedTag) {
        if (JobScope::Account* account = t_account)
            account->charge(-std::ptrdiff_t(h->size));
        else
            g_jobLive.fetch_sub(std::ptrdiff_t(h->size), std::memory_order_relaxed);
    } else if (h->tag != kPlainTag) {
        // Allocated before initEngine installed this allocator (a library that the toolkit
        // loaded may use the engine first).
        std::free(p);
        return;
    }
    h->tag = 0;
    std::free(h);
}

void* countingRealloc(void* p, std::size_t size) noexcept
{
    if (!p)
        return countingMalloc(size);
    BlockHeader* h = headerOf(p);
    if (h->tag != kChargedTag && h->tag != kPlainTag)
        return std::realloc(p, size);
    if (size > SIZE_MAX - sizeof(BlockHeader))
        return nullptr;
    const bool charged = h->tag == kChargedTag;
    const std::size_t old = h->size;
    JobScope::Account* const account = charged ? t_account : nullptr;
    if (account && size > old && !account->admit(size - old))
        return nullptr;
    auto* n = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + size));
    if (!n) {
        if (account)
            account->refuse();
        return nullptr;
    }
    n->size = size;
    if (charged) {
        const std::ptrdiff_t growth = std::ptrdiff_t(size) - std::ptrdiff_t(old);
        if (account)
            account->charge(growth);
        else
            g_jobLive.fetch_add(growth, std::memory_order_relaxed);
    }
    return n + 1;
}

template <void* (*allocate)(std::size_t) noexcept>
char* duplicate(const char* s) noexcept
{
    if (!s)
        return nullptr;
    const std::size_t n = std::strlen(s) + 1;
    auto* p = static_cast<char*>(allocate(n));
    if (p)
        std::memcpy(p, s, n);
    return p;
}

#ifdef __GLIBC__
// The allocator of a process with one run: no header and no tag, as every block is counted,
// inside a job or not, by the size malloc_usable_size gives, which stays the same until the
// block is freed or resized. 16 bytes less for each of the millions of nodes of a large tree.
void chargeBlock(JobScope::Account* account, std::ptrdiff_t bytes)
{
    if (account)
        account->charge(bytes);
    else
        g_jobLive.fetch_add(bytes, std::memory_order_relaxed);
}

void* untaggedMalloc(std::size_t size) noexcept
{
    JobScope::Account* account = t_account;
    if (account && !account->admit(size))
        return nullptr;
    void* p = std::malloc(size);
    if (!p) {
        if (account)
            account->refuse();
        return nullptr;
    }
    chargeBlock(account, std::ptrdiff_t(malloc_usable_size(p)));
    return p;
}

void untaggedFree(void* p) noexcept
{
    if (!p)
        return;
    chargeBlock(t_account, -std::ptrdiff_t(malloc_usable_size(p)));
    std::free(p);
}

void* untaggedRealloc(void* p, std::size_t size) noexcept
{
    if (!p)
        return untaggedMalloc(size);
    size = std::max<std::size_t>(size, 1);  // realloc to 0 would free
    const std::size_t old = malloc_usable_size(p);
    JobScope::Account* account = t_account;
    if (account && size > old && !account->admit(size - old))
        return nullptr;
    void* n = std::realloc(p, size);
    if (!n) {
        if (account)
            account->refuse();
        return nullptr;
    }
    chargeBlock(account, std::ptrdiff_t(malloc_usable_size(n)) - std::ptrdiff_t(old));
    return n;
}
#endif

std::size_t physicalMemory()
{
#ifdef _WIN32
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status))
        return std::size_t(status.ullTotalPhys);
    return 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return std::size_t(pages) * std::size_t(pageSize);
#endif
}

// What stop() does to a running transformation. libxslt has no call for it: instructions
// check the state between steps, and the XPath evaluator checks its operation limit for every
// node it visits, so one long expression ends too. Written from another thread while the
// engine reads them: aligned word stores, seen by the engine's next check.
void stopContext(xsltTransformContext* ctxt)
{
    ctxt->state = XSLT_STATE_STOPPED;
    if (xmlXPathContext* xp = ctxt->xpathCtxt) {
        xp->opCount = 1;
        xp->opLimit = 1;
    }
}

void silent(void*, const char*, ...)
{ }

std::atomic<testing::Callback> g_throwIn {testing::Callback::None};

void injectedFault(testing::Callback here)
{
    if (g_throwIn.load(std::memory_order_relaxed) == here)
        throw std::runtime_error("injected fault");
}

// libxml2 and libxslt are C: an exception must never unwind through their frames. Every
// function they call back runs its body through this; an exception is noted in the scope and
// the callback returns its failure value, so the call fails after the engine has returned.
template <class Body>
bool guarded(ErrorScope* scope, const char* callback, Body&& body) noexcept
{
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        if (scope)
            scope->noteFault(callback, e.what());
    } catch (...) {
        if (scope)
            scope->noteFault(callback, nullptr);
    }
    return false;
}

void structuredHandler(void* ctx, xmlErrorPtr e) noexcept
{
    auto* scope = static_cast<ErrorScope*>(ctx);
    guarded(scope, "the error handler", [&] {
        injectedFault(testing::Callback::ErrorHandler);
        scope->addStructured(e);
    });
}

// Position of the parser for messages raised from inside a callback.
void addAtInput(xmlParserCtxt* ctxt, QString text)
{
    ErrorScope* scope = ErrorScope::current();
    if (!scope)
        return;
    Message m;
    m.text = std::move(text);
    if (!(ctxt && ctxt->input))
        ctxt = t_parsing;
    if (ctxt && ctxt->input) {
        m.line = ctxt->input->line;
        m.column = ctxt->input->col;
        if (ctxt->input->filename)
            m.file = QString::fromUtf8(ctxt->input->filename);
    }
    scope->add(std::move(m));
}

// External entities and external DTDs are never read: not even local files (NONET only stops
// http and ftp). The refusal is an error, so that a document that needs one does not parse
// with its content silently missing.
xmlParserInputPtr denyEntities(const char* url, const char* id, xmlParserCtxtPtr ctxt) noexcept
{
    guarded(ErrorScope::current(), "the external entity loader", [&] {
        injectedFault(testing::Callback::EntityLoader);
        // An external DTD (an XHTML page's DOCTYPE, say) is skipped without a word: the
        // document parses on its own, and an entity it would have declared fails as
        // undeclared.
        if (ctxt && ctxt->inSubset == 2)
            return;
        const char* name = url ? url : (id ? id : "");
        addAtInput(ctxt,
                   QStringLiteral("failed to load external entity \"%1\": external entities "
                                  "and DTDs are not loaded")
                       .arg(QString::fromUtf8(name)));
    });
    return nullptr;
}

// document(), xsl:import and xsl:include: local files only, parsed like a text to transform.
xmlDocPtr loadLocalDocument(const xmlChar* uri, xmlDictPtr dict, void* caller, xsltLoadType type)
{
    injectedFault(testing::Callback::DocumentLoader);
    // document() failures point at the instruction that asked.
    auto refuse = [&](QString text) {
        ErrorScope* scope = ErrorScope::current();
        if (!scope)
            return;
        Message m;
        m.text = std::move(text);
        if (type == XSLT_LOAD_DOCUMENT)
            placeAtInstruction(static_cast<xsltTransformContextPtr>(caller), &m);
        scope->add(std::move(m));
    };
    // document('') is the stylesheet as held (the pane's text, not the file): libxslt falls
    // back to it when the load gives nothing.
    if (type == XSLT_LOAD_DOCUMENT && caller) {
        const auto* tctxt = static_cast<xsltTransformContextPtr>(caller);
        if (tctxt->style && tctxt->style->doc && xmlStrEqual(tctxt->style->doc->URL, uri))
            return nullptr;
    }
    const QString ref = fromXml(uri);
    QString path;
    const QUrl url(ref);
    const QString scheme = url.scheme();
    if (scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        path = url.toLocalFile();
    } else if (scheme.isEmpty() || scheme.size() == 1) {  // a plain path; "C:" is a drive
        path = ref;
        if (!QFileInfo::exists(path))
            path = QUrl::fromPercentEncoding(ref.toUtf8());
    } else {
        refuse(QStringLiteral("cannot load \"%1\": only local files can be loaded").arg(ref));
        return nullptr;
    }
    const QFileInfo info(path);
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        refuse(
            QStringLiteral("cannot read \"%1\": %2")
                .arg(path, info.isDir() ? QStringLiteral("it is a folder") : file.errorString()));
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    const QByteArray fileUrl = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded();
    return parseBytes(bytes.constData(), bytes.size(), fileUrl.constData(), nullptr,
                      parseOptions(ParseMode::Transform), dict);
}

xmlDocPtr loadDocument(const xmlChar* uri, xmlDictPtr dict, int, void* caller,
                       xsltLoadType type) noexcept
{
    xmlDocPtr doc = nullptr;
    guarded(ErrorScope::current(), "the document loader",
            [&] { doc = loadLocalDocument(uri, dict, caller, type); });
    return doc;
}

// msxsl:node-set: a result tree fragment becomes a node-set, a node-set passes through, any
// other value becomes a node-set holding one text node.
void nodeSet(xmlXPathParserContextPtr ctxt, int nargs)
{
    injectedFault(testing::Callback::NodeSet);
    if (nargs != 1) {
        xmlXPathSetArityError(ctxt);
        return;
    }
    if (xmlXPathStackIsNodeSet(ctxt)) {
        xsltFunctionNodeSet(ctxt, nargs);
        return;
    }
    xsltTransformContextPtr tctxt = xsltXPathGetTransformContext(ctxt);
    xmlDocPtr fragment = tctxt ? xsltCreateRVT(tctxt) : nullptr;
    if (!fragment) {
        xmlXPathSetError(ctxt, XPATH_MEMORY_ERROR);
        return;
    }
    xsltRegisterLocalRVT(tctxt, fragment);  // freed with the transformation
    Owned<xmlChar> value(xmlXPathPopString(ctxt));
    xmlNodePtr text = xmlNewDocText(fragment, value.get());
    xmlAddChild(reinterpret_cast<xmlNodePtr>(fragment), text);
    valuePush(ctxt, xmlXPathNewNodeSet(text));
}

void msxslNodeSet(xmlXPathParserContextPtr ctxt, int nargs) noexcept
{
    // The evaluator must not go on with a stack the function left half done.
    if (!guarded(ErrorScope::current(), "msxsl:node-set", [&] { nodeSet(ctxt, nargs); }))
        ctxt->error = XPATH_EXPR_ERROR;
}

}  // namespace

void placeAtInstruction(const xsltTransformContext* ctxt, Message* m)
{
    const xmlNode* inst = ctxt ? ctxt->inst : nullptr;
    if (!inst)
        return;
    m->line = int(xmlGetLineNo(inst));
    if (inst->doc && inst->doc->URL)
        m->file = fromXml(inst->doc->URL);
    if (inst->type == XML_ELEMENT_NODE)
        m->element = fromXml(inst->name);
}

// ---- ErrorScope -------------------------------------------------------------------------

ErrorScope::ErrorScope()
    : m_outer(t_current),
      m_oldStructured(xmlStructuredError),
      m_oldStructuredCtx(xmlStructuredErrorContext)
{
    // libxml2's handler is the calling thread's own; libxslt's generic one is process-wide and
    // stays xsltTextToCurrent, which finds this scope through the thread.
    t_current = this;
    xmlSetStructuredErrorFunc(this, structuredHandler);
}

ErrorScope::~ErrorScope()
{
    xmlSetStructuredErrorFunc(m_oldStructuredCtx, m_oldStructured);
    t_current = m_outer;
}

ErrorScope* ErrorScope::current()
{
    return t_current;
}

void ErrorScope::add(Message m)
{
    flushXsltText();
    m_messages.push_back(std::move(m));
}

void ErrorScope::addStructured(const xmlError* e)
{
    if (!e || e->level == XML_ERR_NONE)
        return;
    Message m;
    // One line per message (the engine breaks some of its own), and a long expression cut
    // short: a message box shows this.
    m.text = QString::fromUtf8(e->message ? e->message : "").trimmed();
    m.text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The engine's own words point at an option the user has no way to set; it refuses the
    // element below the deepest level it allows.
    static const QLatin1String depth("Excessive depth in document");
    if (e->code == XML_ERR_INTERNAL_ERROR && m.text.startsWith(depth))
        m.text = QStringLiteral("%1: elements nested more than %2 levels deep")
                     .arg(depth)
                     .arg(xmlParserMaxDepth + 1);
    if (e->domain == XML_FROM_XPATH && e->str1) {
        constexpr qsizetype kShownExpression = 200;
        QString expression = QString::fromUtf8(e->str1);
        if (expression.size() > kShownExpression)
            expression = expression.left(kShownExpression) + QStringLiteral("…");
        m.text += QStringLiteral(" in \"%1\"").arg(expression);
    }
    if (m.text.isEmpty())
        m.text = QStringLiteral("error %1").arg(e->code);
    if (e->file)
        m.file = QString::fromUtf8(e->file);
    m.line = e->line > 0 ? e->line : 0;
    m.column = e->int2 > 0 ? e->int2 : 0;
    // An entity that is not declared (its declaration may sit in an external DTD, which is
    // never read) would silently drop text: that is a failure, not a warning.
    m.error = e->level != XML_ERR_WARNING || e->code == XML_WAR_UNDECLARED_ENTITY;
    m.recoverable = e->level != XML_ERR_FATAL;
    if (e->domain == XML_FROM_XPATH && m.line == 0)
        placeAtInstruction(m_transform, &m);
    add(std::move(m));
}

void ErrorScope::addXsltText(const char* text, bool engineWorded)
{
    m_pending.append(text);
    m_pendingEngineWorded = m_pendingEngineWorded || engineWorded;
    qsizetype nl;
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(nl)).trimmed();
        m_pending.remove(0, nl + 1);
        if (line.isEmpty())
            continue;
        Message m;
        m.text = line;
        m.error = false;
        m.xslt = true;
        m.engineWorded = m_pendingEngineWorded;
        m_pendingEngineWorded = false;
        m_messages.push_back(std::move(m));
    }
}

void ErrorScope::flushXsltText()
{
    if (!m_pending.isEmpty())
        addXsltText("\n");
}

void ErrorScope::addText(const char* fmt, const char* text)
{
    // Told by the channel, never by the wording: xsl:message hands its text over as "%s" (and
    // "\n"); libxslt words its own reports, the place line "%s: file %s line %d element %s\n"
    // among them, and the plain "%s" right after such a line is the error it announced.
    const bool engineWorded = std::strcmp(fmt, "%s") != 0 && std::strcmp(fmt, "\n") != 0;
    const xmlNode* inst = m_transform ? m_transform->inst : nullptr;
    const bool inMessage = !engineWorded && !m_errorBodyNext && inst
        && inst->type == XML_ELEMENT_NODE && inst->ns && xmlStrEqual(inst->ns->href, XSLT_NAMESPACE)
        && xmlStrEqual(inst->name, BAD_CAST "message");
    m_errorBodyNext = engineWorded;
    if (!inMessage) {
        addXsltText(text, engineWorded);
        return;
    }
    if (std::strcmp(fmt, "\n") == 0 && !m_messages.empty() && m_messages.back().message)
        return;  // the line end of the message before
    flushXsltText();
    Message m;
    m.text = QString::fromUtf8(text);
    if (m.text.endsWith(QLatin1Char('\n')))
        m.text.chop(1);
    m.error = false;
    m.xslt = true;
    m.message = true;
    m.line = int(xmlGetLineNo(inst));
    const xmlChar* url = inst->doc ? inst->doc->URL : nullptr;
    if (url != m_messageUrl) {
        m_messageUrl = url;
        m_messageFile = fromXml(url);
    }
    m.file = m_messageFile;
    m.element = QStringLiteral("message");
    m_messages.push_back(std::move(m));
}

void ErrorScope::noteFault(const char* callback, const char* what) noexcept
{
    if (m_faulted)
        return;
    m_faulted = true;
    m_faultIn = callback;
    m_faultAt = m_messages.size();
    std::snprintf(m_faultWhat, sizeof m_faultWhat, "%s", what ? what : "unknown exception");
    // A transformation stops at its next step, as after an error of its own.
    if (m_transform)
        m_transform->state = XSLT_STATE_ERROR;
}

const std::vector<Message>& ErrorScope::messages()
{
    flushXsltText();
    if (m_faultIn) {
        Message m;
        m.text = QStringLiteral("internal error in %1: %2")
                     .arg(QLatin1String(m_faultIn), QString::fromUtf8(m_faultWhat));
        m_faultIn = nullptr;
        m_messages.insert(m_messages.begin() + qsizetype(std::min(m_faultAt, m_messages.size())),
                          std::move(m));
    }
    return m_messages;
}

const Message* ErrorScope::firstError()
{
    for (const Message& m : messages())
        if (m.error)
            return &m;
    return nullptr;
}

namespace {

void addXsltText(ErrorScope* scope, const char* msg, va_list args) noexcept
{
    if (!scope)
        return;
    va_list again;
    va_copy(again, args);
    guarded(scope, "the message handler", [&] {
        injectedFault(testing::Callback::XsltText);
        char small[512];
        const int n = std::vsnprintf(small, sizeof small, msg, args);
        if (n >= 0 && n < int(sizeof small)) {
            scope->addText(msg, small);
        } else if (n > 0) {
            QByteArray big(n + 1, '\0');
            std::vsnprintf(big.data(), big.size(), msg, again);
            scope->addText(msg, big.constData());
        }
    });
    va_end(again);
}

// libxslt's process-wide handler: text goes to the scope of the thread that reports it, or
// nowhere.
void xsltTextToCurrent(void*, const char* msg, ...) noexcept
{
    va_list args;
    va_start(args, msg);
    addXsltText(ErrorScope::current(), msg, args);
    va_end(args);
}

}  // namespace

void xsltTextHandler(void* ctx, const char* msg, ...) noexcept
{
    va_list args;
    va_start(args, msg);
    addXsltText(static_cast<ErrorScope*>(ctx), msg, args);
    va_end(args);
}

// ---- parsing ------------------------------------------------------------------------------

int parseOptions(ParseMode mode)
{
    // Never XML_PARSE_HUGE: it switches off the guard against entity expansion bombs.
    switch (mode) {
    case ParseMode::Transform:
    case ParseMode::Query:
        return XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET;
    case ParseMode::RoundTrip:
        break;
    }
    return XML_PARSE_NONET;
}

namespace {

// The engine refuses a text node that grows past 10 MB from several pieces (every line that
// ends in CR LF, every run outside ASCII is one), while one that arrives in one piece may be of
// any size. The limit is lifted for the joining of text alone: the guard against entity
// expansion sits in the parser, which never sees the option set.
void joinText(void* ctx, const xmlChar* ch, int len) noexcept
{
    auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
    const int options = ctxt->options;
    ctxt->options |= XML_PARSE_HUGE;
    xmlSAX2Characters(ctx, ch, len);
    ctxt->options = options;
}

thread_local LineTable* t_lines = nullptr;

// The node that the engine's handler may add a node to: ctxt->node, the document outside the
// root element, none inside the DTD.
xmlNode* insertionParent(const xmlParserCtxt* ctxt)
{
    if (ctxt->node)
        return ctxt->node;
    return ctxt->inSubset == 0 ? reinterpret_cast<xmlNode*>(ctxt->myDoc) : nullptr;
}

// After one of the engine's handlers: a node it added beyond 65,535 gets its true line, the
// line libxml2 records up to there (a text node is joined by the characters that follow).
void noteAddedNode(const xmlParserCtxt* ctxt, const xmlNode* parent, const xmlNode* lastBefore)
{
    if (t_lines && parent && parent->last && parent->last != lastBefore && ctxt->input
        && ctxt->input->line >= 65535)
        t_lines->note(parent->last, ctxt->input->line);
}

// The start tag is still in the input buffer (nothing is shrunk inside a tag, and '<' cannot
// occur in an attribute value): its '<' gives the true line.
void startElementAtTagLine(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                           const xmlChar* uri, int nbNamespaces, const xmlChar** namespaces,
                           int nbAttributes, int nbDefaulted, const xmlChar** attributes) noexcept
{
    xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes,
                          nbDefaulted, attributes);
    auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
    const xmlNode* node = ctxt->node;
    if (!t_lines || !node || node->type != XML_ELEMENT_NODE || !ctxt->input || !ctxt->input->cur)
        return;
    const xmlChar* p = ctxt->input->cur;
    long line = ctxt->input->line;
    while (p > ctxt->input->base) {
        --p;
        if (*p == '<')
            break;
        if (*p == '\n')
            --line;
    }
    if (line >= 65535 || line != long(node->line))
        t_lines->note(node, line);
}

// One of the engine's handlers that may add a node, and the node's line after it.
template <auto handler, class... Args>
void notingLine(void* ctx, Args... args) noexcept
{
    auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
    const xmlNode* parent = insertionParent(ctxt);
    const xmlNode* last = parent ? parent->last : nullptr;
    handler(ctx, args...);
    noteAddedNode(ctxt, parent, last);
}

void recordLines(xmlSAXHandler* sax)
{
    // The same for both, or libxml2 starts telling blanks from text itself.
    constexpr auto characters = notingLine<joinText, const xmlChar*, int>;
    constexpr auto plainCharacters = notingLine<xmlSAX2Characters, const xmlChar*, int>;
    const bool joined = sax->characters == joinText;
    if (sax->ignorableWhitespace == sax->characters)
        sax->ignorableWhitespace = joined ? characters : plainCharacters;
    sax->characters = joined ? characters : plainCharacters;
    sax->startElementNs = startElementAtTagLine;
    sax->cdataBlock = notingLine<xmlSAX2CDataBlock, const xmlChar*, int>;
    sax->comment = notingLine<xmlSAX2Comment, const xmlChar*>;
    sax->processingInstruction =
        notingLine<xmlSAX2ProcessingInstruction, const xmlChar*, const xmlChar*>;
}

// The text handed to the parser piece by piece: read from memory, libxml2 would first copy
// all of it (50 MiB at a 50 MB pane) and keep the copy until the tree is complete.
struct Pieces {
    const char* at;
    const char* end;
};

int readPiece(void* context, char* buffer, int len) noexcept
{
    auto* p = static_cast<Pieces*>(context);
    const int n = int(std::min<qsizetype>(len, p->end - p->at));
    std::memcpy(buffer, p->at, size_t(n));
    p->at += n;
    return n;
}

void putVarint(std::vector<unsigned char>& to, std::uint64_t v)
{
    while (v >= 0x80) {
        to.push_back(static_cast<unsigned char>(v | 0x80));
        v >>= 7;
    }
    to.push_back(static_cast<unsigned char>(v));
}

std::uint64_t getVarint(const unsigned char*& p)
{
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char b = *p++;
        v |= std::uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80))
            return v;
    }
}

// A difference of either sign, small ones in few bytes.
std::uint64_t zigzag(std::int64_t d)
{
    return (std::uint64_t(d) << 1) ^ std::uint64_t(d >> 63);
}

std::int64_t unzigzag(std::uint64_t v)
{
    return std::int64_t(v >> 1) ^ -std::int64_t(v & 1);
}

}  // namespace

void LineTable::note(const xmlNode* node, long line)
{
    m_sorted = false;
    if (!m_packed) {
        m_entries.push_back({node, line});
        return;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(node);
    putVarint(m_notes, zigzag(std::int64_t(address - m_lastNode)));
    putVarint(m_notes, zigzag(std::int64_t(line) - std::int64_t(m_lastLine)));
    ++m_packedCount;
    m_lastNode = address;
    m_lastLine = line;
}

void LineTable::unpack() const
{
    m_entries.reserve(m_entries.size() + m_packedCount);
    std::uintptr_t address = 0;
    long line = 0;
    for (const unsigned char* p = m_notes.data(); p != m_notes.data() + m_notes.size();) {
        address += std::uintptr_t(unzigzag(getVarint(p)));
        line += long(unzigzag(getVarint(p)));
        m_entries.push_back({reinterpret_cast<const xmlNode*>(address), line});
    }
    m_notes = std::vector<unsigned char>();
    m_packed = false;
}

long LineTable::lineOf(const xmlNode* node) const
{
    if (node && node->type == XML_ATTRIBUTE_NODE)
        node = node->parent;
    if (!node)
        return 0;
    if (!m_sorted) {
        if (m_packed)
            unpack();
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](const Entry& a, const Entry& b) { return a.node < b.node; });
        // The last note of an address is its node's: an earlier one was freed in the parse.
        auto out = m_entries.begin();
        for (auto i = m_entries.begin(); i != m_entries.end(); ++i) {
            if (i + 1 != m_entries.end() && (i + 1)->node == i->node)
                continue;
            *out++ = *i;
        }
        m_entries.erase(out, m_entries.end());
        m_sorted = true;
    }
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), node,
                                     [](const Entry& e, const xmlNode* n) { return e.node < n; });
    if (at != m_entries.end() && at->node == node)
        return at->line;
    return xmlGetLineNo(node);
}

xmlDoc* parseBytes(const char* data, qsizetype size, const char* url, const char* encoding,
                   int options, xmlDict* dict, LineTable* lines)
{
    ErrorScope* scope = ErrorScope::current();
    const size_t before = scope ? scope->messages().size() : 0;
    auto report = [&](const char* text, int line) {
        if (!scope)
            return;
        Message m;
        m.text = QString::fromLatin1(text);
        m.file = QString::fromUtf8(url ? url : "");
        m.line = m.column = line;
        scope->add(std::move(m));
    };
    auto failedSince = [&] {
        if (!scope)
            return false;
        const auto& all = scope->messages();
        for (size_t i = before; i < all.size(); ++i)
            if (all[i].error)
                return true;
        return false;
    };

    if (size > qsizetype(INT_MAX)) {
        report("the document is too large", 0);
        return nullptr;
    }
    Owned<xmlParserCtxt> ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        report("out of memory", 0);
        return nullptr;
    }
    if (dict) {
        if (ctxt->dict)
            xmlDictFree(ctxt->dict);
        ctxt->dict = dict;
        xmlDictReference(dict);
    }
    // Both, or the engine would start telling white space from text.
    if (ctxt->sax->characters == xmlSAX2Characters
        && ctxt->sax->ignorableWhitespace == xmlSAX2Characters)
        ctxt->sax->characters = ctxt->sax->ignorableWhitespace = joinText;
    if (lines)
        recordLines(ctxt->sax);
    xmlParserCtxt* const outer = t_parsing;
    LineTable* const outerLines = t_lines;
    t_parsing = ctxt.get();
    t_lines = lines;
    Pieces pieces {data, data + size};
    Owned<xmlDoc> doc(
        xmlCtxtReadIO(ctxt.get(), readPiece, nullptr, &pieces, url, encoding, options));
    t_parsing = outer;
    t_lines = outerLines;
    // libxml2 hands back a document even after some errors (an undeclared entity drops text).
    if (failedSince())
        return nullptr;
    // libxml2 takes a NUL after the root as the end of its input, whatever follows: a file
    // would open with its rest silently dropped.
    if (doc && ctxt->input && ctxt->input->cur < ctxt->input->end) {
        if (scope) {
            Message m;
            m.text = QStringLiteral("Char 0x0 out of allowed range");
            m.file = QString::fromUtf8(url ? url : "");
            m.line = ctxt->input->line;
            m.column = ctxt->input->col;
            scope->add(std::move(m));
        }
        return nullptr;
    }
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        report("Document is empty", 1);
        return nullptr;
    }
    // A default attribute put into the elements whose name is no QName: the engine accepts it
    // from the declaration, but written into a start tag it is a namespace error, so the text
    // the document gives would not parse again. It is the error it would be in a start tag.
    if ((options & XML_PARSE_DTDATTR) && doc->intSubset) {
        for (const xmlNode* n = doc->intSubset->children; n; n = n->next) {
            if (n->type != XML_ATTRIBUTE_DECL)
                continue;
            const auto* a = reinterpret_cast<const xmlAttribute*>(n);
            if (!a->defaultValue || !a->name)
                continue;
            QByteArray name = a->prefix ? QByteArray(reinterpret_cast<const char*>(a->prefix)) + ':'
                                        : QByteArray();
            name += reinterpret_cast<const char*>(a->name);
            if (xmlValidateQName(reinterpret_cast<const xmlChar*>(name.constData()), 0) != 0) {
                const QByteArray text = "Failed to parse QName '" + name + "'";
                report(text.constData(), 1);
                return nullptr;
            }
        }
    }
    return doc.release();
}

int escapeText(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) noexcept
{
    unsigned char* o = out;
    unsigned char* const oend = out + *outlen;
    const unsigned char* i = in;
    const unsigned char* const iend = in + *inlen;
    while (i < iend) {
        const char* rep = nullptr;
        int n = 1;
        switch (*i) {
        case '<':
            rep = "&lt;";
            n = 4;
            break;
        case '>':
            rep = "&gt;";
            n = 4;
            break;
        case '&':
            rep = "&amp;";
            n = 5;
            break;
        default:
            break;
        }
        if (oend - o < n)
            break;
        if (rep)
            std::memcpy(o, rep, n);
        else
            *o = *i;
        o += n;
        ++i;
    }
    *outlen = int(o - out);
    *inlen = int(i - in);
    return 0;
}

xsltSecurityPrefsPtr securityPrefs()
{
    return g_securityPrefs;
}

}  // namespace detail

namespace testing {

void throwInCallback(Callback which)
{
    detail::g_throwIn.store(which, std::memory_order_relaxed);
}

}  // namespace testing

namespace {

void setUpEngine(bool oneRun)
{
    static std::once_flag once;
    std::call_once(once, [oneRun] {
        using namespace detail;
        // Before anything of the engine allocates: a block must come from the allocator that
        // frees it.
#ifdef __GLIBC__
        if (oneRun)
            xmlMemSetup(untaggedFree, untaggedMalloc, untaggedRealloc, duplicate<untaggedMalloc>);
        else
#else
        Q_UNUSED(oneRun);
#endif
            xmlMemSetup(countingFree, countingMalloc, countingRealloc, duplicate<countingMalloc>);
        xmlInitParser();
        // Documents nest deeper than the default 256; 1024 still refuses the deeply nested
        // attacks and keeps a transformation's recursion within a thread's stack.
        xmlParserMaxDepth = 1024;
        // Nothing may ever reach stderr; calls that care install an ErrorScope.
        xmlSetGenericErrorFunc(nullptr, silent);
        xmlThrDefSetGenericErrorFunc(nullptr, silent);
        xsltSetGenericErrorFunc(nullptr, xsltTextToCurrent);
        xsltSetGenericDebugFunc(nullptr, silent);

        xmlSetExternalEntityLoader(denyEntities);
        xsltSetLoaderFunc(loadDocument);

        g_securityPrefs = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(g_securityPrefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(g_securityPrefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltSetSecurityPrefs(g_securityPrefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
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

// ---- jobs ---------------------------------------------------------------------------------

qsizetype defaultMemoryBudget()
{
    constexpr qsizetype cap = qsizetype(4) << 30;
    const std::size_t physical = detail::physicalMemory();
    if (physical == 0)
        return cap;
    return qsizetype(std::min<std::size_t>(physical / 2, std::size_t(cap)));
}

qsizetype memoryBudget()
{
    const qsizetype set = detail::g_budget.load(std::memory_order_relaxed);
    return set > 0 ? set : defaultMemoryBudget();
}

void setMemoryBudget(qsizetype bytes)
{
    detail::g_budget.store(bytes > 0 ? bytes : 0, std::memory_order_relaxed);
}

qsizetype jobMemoryInUse()
{
    const JobScope::Account* account = detail::t_account;
    return qsizetype(account ? account->live() : detail::paidIn());
}

void JobControl::stop()
{
    m_stop.store(true, std::memory_order_release);
    std::lock_guard lock(m_mutex);
    stopLive();
}

void JobControl::attach(_xsltTransformContext* ctxt)
{
    std::lock_guard lock(m_mutex);
    m_live = ctxt;
    if (stopRequested() || outOfMemory())
        stopLive();
}

void JobControl::detach()
{
    std::lock_guard lock(m_mutex);
    m_live = nullptr;
}

void JobControl::noteOutOfMemory()
{
    // Called from inside the allocator: the engine unwinds faster once the run is stopped,
    // and fewer of its paths see a refused allocation.
    m_outOfMemory.store(true, std::memory_order_release);
    std::lock_guard lock(m_mutex);
    stopLive();
}

void JobControl::stopLive()
{
    if (m_live)
        detail::stopContext(m_live);
}

JobScope::JobScope(JobControl& control, qsizetype budget, BudgetCount count)
    : m_account(std::make_unique<Account>())
{
    initEngine();
    const std::size_t bytes = std::size_t(std::max<qsizetype>(budget, 0));
    m_account->ownCount = count == BudgetCount::ThisJob;
    const std::size_t base = m_account->ownCount ? 0 : detail::paidIn();
    m_account->control = &control;
    m_account->limit = bytes > SIZE_MAX - base ? SIZE_MAX : base + bytes;
    // A sixteenth more, at least 4 MiB, so that the run can end and say why.
    const std::size_t slack = std::max<std::size_t>(bytes / 16, std::size_t(4) << 20);
    m_account->lastResort =
        slack > SIZE_MAX - m_account->limit ? SIZE_MAX : m_account->limit + slack;
    detail::t_account = m_account.get();
}

JobScope::~JobScope()
{
    detail::t_account = nullptr;
    m_account->payIn();
}

}  // namespace xml
