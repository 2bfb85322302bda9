/*
 * Steps through a running XSLT transformation: the run's thread reports each instruction, and when
 * a breakpoint or the step mode says so it is held there while other threads look at it. step
 * records where the current template stands, refreshes the breakpoints if they changed, asks
 * shouldStop and then waits in holdAt until resume leaves a command. The places, the step mode and
 * the engine's own structures belong to the run's thread and are used without a lock, while
 * m_mutex guards what both sides share, such as the state, the command, the tasks and the last
 * stop. So evaluate, wholeValue and outputSoFar don't touch the engine themselves: they pass a
 * task through runOnEngine, which holdAt carries out on the held thread. started has to come
 * before any step, since it builds the instruction list that breakpoints and run-to-line are
 * matched against.
 */
#include "core/debug/DebugSession.h"

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlEngine_p.h"

#include <libxml/xpathInternals.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <QDir>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace debug {

using xml::hooks::Frame;
using xml::hooks::Run;
using xml::hooks::Step;

namespace {

QString text(const xmlChar* s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

// Goes by namespace and local name, so the stylesheet may bind any prefix to XSLT. Without a name,
// any element of that namespace matches. The type is tested first because ns is only meaningful
// here on an element.
bool isXslt(const xmlNode* n, const char* name = nullptr)
{
    return n->type == XML_ELEMENT_NODE && n->ns
        && xmlStrEqual(n->ns->href, XSLT_NAMESPACE)
        && (!name || xmlStrEqual(n->name, BAD_CAST name));
}

QString qualifiedName(const xmlNode* n)
{
    QString name = text(n->name);
    if (n->ns && n->ns->prefix)
        name = text(n->ns->prefix) + u':' + name;
    return name;
}

// The elements of a stylesheet module the engine stops before, in document order: every
// template (its start), every top-level variable and parameter, and every element inside
// them but a template's own parameters (bound before the template's first step).
template <class F>
void forEachInstruction(const xmlNode* root, F&& f)
{
    if (!root)
        return;
    for (const xmlNode* top = root->children; top; top = top->next) {
        if (top->type != XML_ELEMENT_NODE)
            continue;
        // Only templates, variables and parameters are taken at this level; other top-level
        // elements are passed over together with all they contain.
        const bool templ = isXslt(top, "template");
        if (!templ && !isXslt(top, "variable") && !isXslt(top, "param"))
            continue;
        f(top);
        // Depth first below it.
        const xmlNode* n = top->children;
        // An iterative walk that keeps no stack: down to the first child, else on to the next
        // sibling, else up. For a template holding A with a child B, then C, f gets the template,
        // A, B, C.
        while (n && n != top) {
            if (n->type == XML_ELEMENT_NODE) {
                // Only the call of f is left out for a template's own parameter; the walk still
                // goes down into its content. A param at the top level isn't affected, as templ is
                // false there.
                if (!(templ && n->parent == top && isXslt(n, "param")))
                    f(n);
                if (n->children) {
                    n = n->children;
                    continue;
                }
            }
            // Climbs until a node has a sibling to go on to. It stops at top without looking at
            // top's own siblings, which belong to the outer loop.
            while (n != top && !n->next)
                n = n->parent;
            if (n != top)
                n = n->next;
        }
    }
}

QString nodePath(const xmlNode* n)
{
    if (!n)
        return QString();
    QStringList parts;
    // Built from the node upwards, so each part is prepended. For the document node itself the
    // loop doesn't run and the path is just "/".
    for (; n && n->type != XML_DOCUMENT_NODE && n->type != XML_HTML_DOCUMENT_NODE; n = n->parent) {
        QString part;
        // Gives a position such as [2] only where a sibling of the same sort exists. The second of
        // three equal elements has before = 1 and gets [2]; the first has before = 0 but finds one
        // after it and gets [1]; a lone one gets nothing. The search forwards is needed only while
        // nothing was found backwards.
        auto index = [&](auto same) {
            int before = 0;
            bool after = false;
            for (const xmlNode* s = n->prev; s; s = s->prev)
                before += same(s);
            for (const xmlNode* s = n->next; s && !after && before == 0; s = s->next)
                after = same(s);
            return before > 0 || after ? QStringLiteral("[%1]").arg(before + 1) : QString();
        };
        switch (n->type) {
        case XML_ELEMENT_NODE:
            part = qualifiedName(n) + index([&](const xmlNode* s) {
                       return s->type == XML_ELEMENT_NODE && xmlStrEqual(s->name, n->name)
                           && s->ns == n->ns;
                   });
            break;
        case XML_ATTRIBUTE_NODE:
            part = u'@' + qualifiedName(n);
            break;
        // Text and CDATA are counted together, as XPath's text() selects both.
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            part = QStringLiteral("text()") + index([](const xmlNode* s) {
                       return s->type == XML_TEXT_NODE || s->type == XML_CDATA_SECTION_NODE;
                   });
            break;
        case XML_COMMENT_NODE:
            part = QStringLiteral("comment()")
                + index([](const xmlNode* s) { return s->type == XML_COMMENT_NODE; });
            break;
        case XML_PI_NODE:
            part = QStringLiteral("processing-instruction(%1)").arg(text(n->name));
            break;
        default:
            part = QStringLiteral("node()");
            break;
        }
        parts.prepend(part);
    }
    return u'/' + parts.join(u'/');
}

QString cut(QString s, bool* wasCut)
{
    *wasCut = s.size() > kValueChars;
    if (*wasCut)
        s.truncate(kValueChars);
    return s;
}

// A result tree fragment as markup; with a limit, the top-level nodes up to about that many
// bytes (a big fragment is not written out at every stop only to be cut).
QString fragmentMarkup(const xmlNode* fragment, qsizetype limit = -1)
{
    xml::detail::Owned<xmlBuffer> buffer(xmlBufferCreate());
    if (!buffer)
        return QString();
    for (const xmlNode* c = fragment->children; c; c = c->next) {
        // Tested before each node, not within one, so the markup can run past the limit by the
        // whole of the last node written. The caller still has to cut it.
        if (limit >= 0 && xmlBufferLength(buffer.get()) > limit)
            break;
        xmlNodeDump(buffer.get(), c->doc, const_cast<xmlNode*>(c), 0, 0);
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                             xmlBufferLength(buffer.get()));
}

// Fills v's kind and value from an evaluated value; whole gives the uncut value.
void describeValue(const xmlXPathObject* value, Variable* v, bool whole = false)
{
    if (!value) {
        v->kind = QString();
        v->value = QString();
        return;
    }
    QString s;
    switch (value->type) {
    // Node sets return early and so are neither cut nor given in full by whole: value holds the
    // full count, while nodes holds at most kListedNodes paths.
    case XPATH_NODESET: {
        v->kind = QStringLiteral("ノードセット");
        const int n = value->nodesetval ? value->nodesetval->nodeNr : 0;
        v->value = QStringLiteral("%1 個のノード").arg(n);
        for (int i = 0; i < n && i < kListedNodes; ++i)
            v->nodes << nodePath(value->nodesetval->nodeTab[i]);
        return;
    }
    case XPATH_XSLT_TREE:
        v->kind = QStringLiteral("結果ツリー");
        // The limit is in bytes but the cut is in UTF-16 units. One unit takes at most three bytes
        // of UTF-8, so markup that was broken off after 4 * kValueChars bytes is still longer than
        // kValueChars units, and cut flags it as shortened.
        if (value->nodesetval && value->nodesetval->nodeNr > 0)
            s = fragmentMarkup(value->nodesetval->nodeTab[0], whole ? -1 : 4 * kValueChars);
        break;
    case XPATH_BOOLEAN:
        v->kind = QStringLiteral("真偽値");
        s = value->boolval ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case XPATH_NUMBER: {
        v->kind = QStringLiteral("数値");
        // libxml2 allocates this string, so it needs an owner. Its cast writes numbers as XPath
        // does: 3 rather than 3.0, and NaN or Infinity by name.
        xml::detail::Owned<xmlChar> n(xmlXPathCastNumberToString(value->floatval));
        s = text(n.get());
        break;
    }
    case XPATH_STRING:
        v->kind = QStringLiteral("文字列");
        s = text(value->stringval);
        break;
    default:
        v->kind = QStringLiteral("その他");
        break;
    }
    if (whole) {
        v->value = s;
        v->cut = false;
    } else {
        v->value = cut(std::move(s), &v->cut);
    }
}

Variable variableOf(const xsltStackElem* e)
{
    Variable v;
    v.name = text(e->name);
    // comp can be null, and then the entry counts as a plain variable. A parameter is one either
    // by its declaration or by the with-param that passed it.
    v.parameter = e->comp
        && (e->comp->type == XSLT_FUNC_PARAM || e->comp->type == XSLT_FUNC_WITHPARAM);
    v.computed = e->computed != 0;
    // A top-level variable may be listed before the engine has worked it out. Its value pointer
    // isn't read then; a note stands in for the value and kind stays empty.
    if (v.computed)
        describeValue(e->value, &v);
    else
        v.value = QStringLiteral("（まだ計算されていません）");
    return v;
}

// The write callback libxml2 calls for outputSoFar. An exception must not travel through C code,
// so a failed allocation becomes -1, which the library takes as a write error.
int appendBytes(void* context, const char* bytes, int len) noexcept
{
    try {
        static_cast<QByteArray*>(context)->append(bytes, len);
    } catch (...) {
        return -1;
    }
    return len;
}

// An expression where the run stands, in place's frame (nullptr: among the top-level
// variables), with that frame's variables in scope. On the run's thread only.
Watch evaluateHere(const Session::Place* place, const Step& s, Run& run, const QString& expression,
                   int varsEnd = -1)
{
    Watch w;
    w.expression = expression;
    xsltTransformContext* ctxt = s.ctxt;
    xmlXPathContext* xp = ctxt->xpathCtxt;
    if (!xp) {
        // This kind is also the mark by which shouldStop recognises a failed condition, so the
        // text has to be the same in both places.
        w.kind = QStringLiteral("エラー");
        return w;
    }
    // The instruction only decides which namespace prefixes the expression can use. An outer frame
    // takes the one it last stood at, and falls back to the current instruction if it has none
    // yet.
    const xmlNode* inst = place && place->inst ? place->inst : s.instruction;
    xmlNode* node = const_cast<xmlNode*>(place ? place->node : s.node);
    // With no context node, as can be the case among the top-level variables, the expression is
    // evaluated from the source document, so absolute paths still work.
    if (!node)
        node = reinterpret_cast<xmlNode*>(ctxt->initialContextDoc);

    // Everything the evaluation changes goes back as it was: the engine goes on from here.
    struct Saved {
        xsltTransformContext* c;
        xmlXPathContext* x;
        xmlNode* node = x->node;
        xmlDoc* doc = x->doc;
        int size = x->contextSize, pos = x->proximityPosition;
        xmlNs** ns = x->namespaces;
        int nsNr = x->nsNr;
        int varsBase = c->varsBase, varsNr = c->varsNr;
        // A failing expression can make libxslt mark the whole transformation as failed. Putting
        // state back keeps a mistyped watch from ending the run.
        xsltTransformState state = c->state;
        xmlGenericErrorFunc error = c->error;
        void* errctx = c->errctx;
        xmlNode* cnode = c->node;
        ~Saved()
        {
            x->node = node;
            x->doc = doc;
            x->contextSize = size;
            x->proximityPosition = pos;
            x->namespaces = ns;
            x->nsNr = nsNr;
            c->varsBase = varsBase;
            c->varsNr = varsNr;
            c->state = state;
            c->error = error;
            c->errctx = errctx;
            c->node = cnode;
        }
    } saved {ctxt, xp};

    // Lookup covers the slots from varsBase up to varsNr. With frames based at 0 and 3 and five
    // variables on the stack, the outer frame is evaluated with varsNr = 3 and sees slots 0 to 2
    // only. The innermost frame comes with varsEnd = -1 and keeps the range, position and size the
    // engine has now, so position() and last() give the true values there; for an outer frame both
    // are set to 1.
    if (place && varsEnd >= 0) {
        // An outer frame: its variables end where the next frame's begin.
        ctxt->varsBase = run.frames()[place->frameIndex].varsBase;
        ctxt->varsNr = std::min(varsEnd, ctxt->varsNr);
        xp->contextSize = 1;
        xp->proximityPosition = 1;
    } else if (!place) {
        xp->contextSize = 1;
        xp->proximityPosition = 1;
    }
    xp->node = node;
    xp->doc = node->doc;
    ctxt->node = node;
    // libxml2 returns a new null-terminated array, or null where no namespace is in scope. Only
    // the array is freed, as the xmlNs entries belong to the document. Being declared after saved,
    // it is destroyed first, and saved then puts the engine's own array back in xp.
    std::unique_ptr<xmlNs*, void (*)(xmlNs**)> namespaces(
        xmlGetNsList(inst->doc, inst), [](xmlNs** p) { xmlFree(p); });
    int nsNr = 0;
    if (namespaces)
        while (namespaces.get()[nsNr])
            ++nsNr;
    xp->namespaces = namespaces.get();
    xp->nsNr = nsNr;

    xml::detail::ErrorScope scope;
    // Replaces the run's error handler for the time of the evaluation, so that the message can be
    // read from scope and shown with the watch. saved puts the old handler back on every way out.
    xsltSetTransformErrorFunc(ctxt, &scope, xml::detail::xsltTextHandler);
    const QByteArray utf8 = expression.toUtf8();
    xmlXPathCompExprPtr comp = xsltXPathCompile(ctxt->style, BAD_CAST utf8.constData());
    xml::detail::Owned<xmlXPathObject> value(comp ? xmlXPathCompiledEval(comp, xp) : nullptr);
    if (comp)
        xmlXPathFreeCompExpr(comp);
    const xml::detail::Message* error = scope.firstError();
    // Three cases end here: the expression doesn't compile, its evaluation gives no value, or it
    // gives one but reported an error on the way. The general text is used only when there is no
    // message.
    if (!value || error) {
        w.kind = QStringLiteral("エラー");
        w.value = error ? error->text : QStringLiteral("評価できません。");
        return w;
    }
    Variable v;
    describeValue(value.get(), &v);
    w.kind = v.kind;
    w.value = v.value;
    // The paths follow the count, as in "2 個のノード: /a/b[1], /a/b[2]". For a large set the count is
    // complete but the paths end after kListedNodes.
    if (value->type == XPATH_NODESET && !v.nodes.isEmpty())
        w.value += QStringLiteral(": ") + v.nodes.join(QStringLiteral(", "));
    return w;
}

}  // namespace

std::vector<qsizetype> instructionLines(const QByteArray& xslUtf8)
{
    std::vector<qsizetype> lines;
    xml::initEngine();
    xml::Document doc;
    if (!doc.loadXMLUtf8(xslUtf8, xml::ParseMode::Query))
        return lines;
    forEachInstruction(xmlDocGetRootElement(doc.handle()),
                       [&](const xmlNode* n) { lines.push_back(doc.lineOf(n)); });
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

namespace {

std::string startKey(qsizetype engineLine, const QByteArray& name)
{
    return std::to_string(engineLine) + ':' + name.toStdString();
}

}  // namespace

// Parses the stylesheet text once more to pair the line the engine gives for an element with the
// one the document class gives. If it doesn't parse, the map stays empty and Session::lineOf uses
// the engine's lines.
StartLines::StartLines(const QByteArray& xslUtf8)
{
    xml::initEngine();
    xml::Document doc;
    if (!doc.loadXMLUtf8(xslUtf8, xml::ParseMode::Query))
        return;
    const xmlNode* n = xmlDocGetRootElement(doc.handle());
    while (n) {
        // emplace keeps the entry already there, so of several elements with the same name and
        // engine line the first in document order decides.
        if (n->type == XML_ELEMENT_NODE)
            m_lines.emplace(startKey(xmlGetLineNo(n), qualifiedName(n).toUtf8()), doc.lineOf(n));
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        // Here the climb isn't bounded by the root: it goes on to the document node, which has
        // neither sibling nor parent, so n becomes null and ends the walk.
        while (n && !n->next)
            n = n->parent;
        if (n)
            n = n->next;
    }
}

qsizetype StartLines::of(qsizetype engineLine, const QByteArray& qualifiedName) const
{
    const auto it = m_lines.find(startKey(engineLine, qualifiedName));
    return it == m_lines.end() ? 0 : it->second;
}

qsizetype Session::lineOf(const xmlNode* instruction) const
{
    const qsizetype engine = xmlGetLineNo(instruction);
    // m_startLines is made from the main stylesheet's text alone. A node of an imported or
    // included module could match one of its keys by chance, so such nodes keep the engine's line.
    if (instruction->doc != m_mainStyle || m_startLines.empty()
        || instruction->type != XML_ELEMENT_NODE)
        return engine;
    const qsizetype start = m_startLines.of(engine, qualifiedName(instruction).toUtf8());
    return start > 0 ? start : engine;
}

qsizetype breakLine(const std::vector<qsizetype>& lines, qsizetype line)
{
    const auto it = std::lower_bound(lines.begin(), lines.end(), line);
    return it == lines.end() ? 0 : *it;
}

Session::Session(SourceLine sourceLine) : m_sourceLine(std::move(sourceLine)) { }

Session::~Session() = default;

// Only stores the list and raises the flag. Matching it with stylesheet nodes is left to the run's
// thread, which does it in its next step.
void Session::setBreakpoints(std::vector<Breakpoint> breakpoints)
{
    std::lock_guard lock(m_mutex);
    m_breakpoints = std::move(breakpoints);
    m_breakpointsChanged = true;
}

// Takes effect from the next stop, when describe copies the list; the stop already published keeps
// its rows.
void Session::setWatches(QStringList expressions)
{
    std::lock_guard lock(m_mutex);
    m_watches = std::move(expressions);
}

// To be called before the run starts: started reads the text once, and no lock guards it.
void Session::setStylesheetText(const QByteArray& xslUtf8)
{
    m_styleText = xslUtf8;
}

void Session::setStopAtStart(bool on)
{
    std::lock_guard lock(m_mutex);
    m_stopAtStart = on;
}

Session::State Session::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

bool Session::resume(Command command, qsizetype line)
{
    {
        std::lock_guard lock(m_mutex);
        // The state stays Stopped until the held thread wakes, so a pending command has to be
        // checked as well. Otherwise a second resume in that gap would overwrite the first.
        if (m_state != State::Stopped || m_command)
            return false;
        m_command = command;
        m_commandLine = line;
    }
    m_changed.notify_all();
    return true;
}

void Session::stop()
{
    m_stopRequested = true;
    m_changed.notify_all();
}

std::optional<Stop> Session::waitForStop(int afterSerial)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        // Pass the serial of the last stop seen to wait for a newer one. A stop with a command
        // pending is already being left and doesn't count. The end of the run also wakes the
        // waiter and gives nullopt.
        return (m_state == State::Stopped && m_serial > afterSerial && !m_command)
            || m_state == State::Ended;
    });
    if (m_state == State::Ended)
        return std::nullopt;
    return m_lastStop;
}

std::optional<Stop> Session::lastStop() const
{
    std::lock_guard lock(m_mutex);
    return m_lastStop;
}

// Blocks until the held thread has done the task, which is why callers may capture their locals by
// reference. When the run isn't stopped the task is dropped, and the caller's preset result
// stands. Don't call it from onStop on the run's thread: holdAt serves tasks only after onStop has
// returned, so it would wait for itself.
void Session::runOnEngine(std::function<void()> task)
{
    auto done = std::make_shared<bool>(false);
    std::unique_lock lock(m_mutex);
    if (m_state != State::Stopped)
        return;
    m_tasks.push_back([task = std::move(task), done, this] {
        task();
        // The lock is taken only after the task has run, as the waiter reads done under it. holdAt
        // sends the notification once the task returns.
        std::lock_guard l(m_mutex);
        *done = true;
    });
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return *done || m_state != State::Stopped; });
}

// ---- the engine side ----------------------------------------------------------------------

void Session::started(Run& run)
{
    m_run = &run;
    m_places.clear();
    m_mainStyle = run.context()->style ? run.context()->style->doc : nullptr;
    m_instructions.clear();
    m_modules.clear();
    // Has to be ready, like m_mainStyle, before the instructions are collected below, because
    // lineOf uses both.
    m_startLines = m_styleText.isEmpty() ? StartLines() : StartLines(m_styleText);
    if (m_mainStyle)
        forEachInstruction(xmlDocGetRootElement(const_cast<xmlDoc*>(m_mainStyle)),
                           [&](const xmlNode* n) { m_instructions.emplace_back(lineOf(n), n); });
    std::lock_guard lock(m_mutex);
    m_state = State::Running;
    m_mode = m_stopAtStart ? Mode::Into : Mode::Run;
    // The nodes found for an earlier run belong to its stylesheet, so the first step must resolve
    // the breakpoints afresh even if the list hasn't changed.
    m_breakpointsChanged = true;
}

namespace {

// A module's URL as a file path where it is one, so that "file:///a/b.xsl" and "/a/b.xsl"
// name the same module.
QString modulePath(const QString& url)
{
    const QUrl u(url);
    return QDir::cleanPath(u.isLocalFile() ? u.toLocalFile() : url);
}

bool isModule(const xmlDoc* doc, const QString& path)
{
    return doc && doc->URL && modulePath(text(doc->URL)) == path;
}

// The module with that path among the stylesheet's, its imports and includes.
const xmlDoc* findModule(const xsltStylesheet* style, const QString& path)
{
    // Looks at a stylesheet's own document, then those in its docList, then goes down into its
    // imports; next leads to the sibling imports of the same level. The first match is taken.
    for (; style; style = style->next) {
        if (isModule(style->doc, path))
            return style->doc;
        for (const xsltDocument* d = style->docList; d; d = d->next)
            if (isModule(d->doc, path))
                return d->doc;
        if (const xmlDoc* found = findModule(style->imports, path))
            return found;
    }
    return nullptr;
}

}  // namespace

// An empty file means the main stylesheet. Other modules are walked on first use and kept until
// the next run. A path that isn't found keeps its empty entry, so breakpoints in it match nothing
// and the search isn't repeated.
const std::vector<std::pair<qsizetype, const xmlNode*>>& Session::instructionsOf(const QString& file)
{
    if (file.isEmpty())
        return m_instructions;
    const QString path = modulePath(file);
    auto [it, added] = m_modules.try_emplace(path.toStdString());
    if (added && m_run && m_run->context()) {
        const xsltStylesheet* style = m_run->context()->style;
        if (const xmlDoc* doc = findModule(style, path))
            forEachInstruction(xmlDocGetRootElement(const_cast<xmlDoc*>(doc)),
                               [&](const xmlNode* n) {
                                   it->second.emplace_back(xmlGetLineNo(n), n);
                               });
    }
    return it->second;
}

void Session::resolveBreakpoints()
{
    std::vector<Breakpoint> all;
    {
        std::lock_guard lock(m_mutex);
        all = m_breakpoints;
        // Cleared in the same locked section as the copy. A list set while this one is being
        // resolved raises the flag again and is picked up by the next step.
        m_breakpointsChanged = false;
    }
    m_xslBreaks.clear();
    m_xslBreakNodes.clear();
    m_xmlBreaks.clear();
    for (const Breakpoint& b : all) {
        if (!b.enabled)
            continue;
        if (b.pane == Breakpoint::Pane::Xml) {
            m_xmlBreaks.push_back(b);
            continue;
        }
        // Start tags come in document order, so their lines never fall.
        const auto& instructions = instructionsOf(b.file);
        const auto it = std::find_if(instructions.begin(), instructions.end(),
                                     [&](const auto& i) { return i.first >= b.line; });
        if (it == instructions.end())
            continue;
        m_xslBreaks.push_back({it->second, b.condition});
        // The set is a quick test for shouldStop. m_xslBreaks keeps every entry, since several
        // breakpoints can fall on one instruction with different conditions.
        m_xslBreakNodes.insert(it->second);
    }
}

void Session::entered(const Frame& frame, Run& run)
{
    // The index comes from the address, so frame must be an element of run.frames() itself and not
    // a copy.
    const size_t index = size_t(&frame - run.frames().data());
    // A template call is one place with up to two frames. With the call at index 2, both indices
    // start at 2; a body that follows directly at 3 moves frameIndex to 3, where its variables
    // begin. Bodies at other indices belong to no new place.
    if (frame.kind == Frame::Kind::Call) {
        m_places.push_back(Place {index, index, nullptr, frame.node});
    } else if (frame.kind == Frame::Kind::Body && !m_places.empty()
               && m_places.back().callIndex + 1 == index) {
        m_places.back().frameIndex = index;
    }
}

void Session::left(const Frame&, Run& run)
{
    if (m_places.empty())
        return;
    Place& top = m_places.back();
    // Relies on being called while the leaving frame is still the last one in run.frames().
    const size_t index = run.frames().size() - 1;  // the frame that goes
    if (top.callIndex == index)
        m_places.pop_back();
    else if (top.frameIndex == index)
        top.frameIndex = top.callIndex;  // its body is done; the call is still there
}

void Session::ended(Run&)
{
    {
        std::lock_guard lock(m_mutex);
        m_state = State::Ended;
        m_tasks.clear();
    }
    m_run = nullptr;
    m_places.clear();
    m_changed.notify_all();
    // Called without the lock and after the state is set, so the handler can ask for state() and
    // gets Ended.
    if (onEnd)
        onEnd();
}

void Session::step(const Step& s, Run& run)
{
    if (m_mode == Mode::Ending)
        return;
    // A frame's place is where it calls from: the call, not the parameters given with it.
    if (s.kind != Step::Kind::TemplateCall && !m_places.empty()
        && !isXslt(s.instruction, "with-param")) {
        // When this template calls another, the entry stays as it is until control comes back.
        // describe reads it to show where each outer frame is waiting.
        m_places.back().inst = s.instruction;
        m_places.back().node = s.node;
    }
    if (m_stopRequested) {
        // From now on step returns at once, so nothing can stop again while the engine winds down.
        m_mode = Mode::Ending;
        if (run.control())
            run.control()->stop();
        else
            xml::detail::stopContext(s.ctxt);
        return;
    }
    if (m_breakpointsChanged)
        resolveBreakpoints();
    QString conditionError;
    if (shouldStop(s, run, &conditionError))
        holdAt(s, run, conditionError);
}

// Breakpoints are tested before the step mode, so they also stop a run that is stepping over,
// stepping out or going to a line.
bool Session::shouldStop(const Step& s, Run& run, QString* conditionError)
{
    if (s.kind == Step::Kind::TemplateCall)
        return false;
    const auto conditionHolds = [&](const QString& condition) {
        if (condition.trimmed().isEmpty())
            return true;
        const Watch w = evaluateHere(m_places.empty() ? nullptr : &m_places.back(), s, run,
                                     condition);
        if (w.kind == QStringLiteral("エラー")) {
            *conditionError = w.value;
            return true;  // a condition that cannot be evaluated stops, and says why
        }
        // The result is compared as text, so a comparison such as @id = 3 can hold, while a bare
        // number or node set never does; boolean(item) tests whether a node exists.
        return w.value == QStringLiteral("true");
    };
    if (!m_xslBreakNodes.empty() && m_xslBreakNodes.count(s.instruction)) {
        for (const Resolved& r : m_xslBreaks)
            if (r.inst == s.instruction && conditionHolds(r.condition))
                return true;
    }
    // A source line is tested only as a template starts on a node. Unlike a stylesheet breakpoint,
    // it must match exactly and isn't moved to a later line.
    if (!m_xmlBreaks.empty() && s.kind == Step::Kind::TemplateStart && s.node) {
        const qsizetype line = m_sourceLine ? m_sourceLine(s.node) : run.sourceLine(s.node);
        for (const Breakpoint& b : m_xmlBreaks)
            if (b.line == line && conditionHolds(b.condition))
                return true;
    }
    switch (m_mode) {
    case Mode::Run:
    case Mode::Ending:
        return false;
    case Mode::Into:
        return true;
    case Mode::Over:
        // templNr is the current template depth. After stepping over at depth 3, steps at depth 4
        // are passed and the next at 3 or less stops; stepping out at 3 waits for 2 or less.
        return s.ctxt->templNr <= m_stopTemplNr;
    case Mode::Out:
        return s.ctxt->templNr < m_stopTemplNr;
    case Mode::ToTarget:
        return s.instruction == m_target;
    }
    return false;
}

void Session::holdAt(const Step& s, Run& run, const QString& conditionError)
{
    // s belongs to the caller, so m_current may be used only while this call holds the run, which
    // is when tasks are carried out.
    m_current = &s;
    m_run = &run;
    // Done before locking because describe takes m_mutex itself to copy the watches.
    Stop stop = describe(s, run);
    stop.conditionError = conditionError;
    std::unique_lock lock(m_mutex);
    stop.serial = ++m_serial;
    m_lastStop = stop;
    // Cleared before the state turns to Stopped, so that only a command given for this stop can
    // end it.
    m_command.reset();
    m_state = State::Stopped;
    lock.unlock();
    m_changed.notify_all();
    // Called without the lock, so the handler may call resume; the command is then found by the
    // wait below, which returns at once.
    if (onStop)
        onStop(stop);
    lock.lock();
    for (;;) {
        m_changed.wait(lock, [&] { return m_command || m_stopRequested || !m_tasks.empty(); });
        // Tasks go before a command. The loop is left only with the queue empty, and the state
        // changes under the same lock, so a caller waiting in runOnEngine never misses its turn.
        if (!m_tasks.empty()) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // A task takes m_mutex itself to report that it is done, and may run for long, so it
            // is called unlocked.
            lock.unlock();
            task();
            m_changed.notify_all();
            lock.lock();
            continue;
        }
        break;
    }
    m_state = State::Running;
    if (m_stopRequested) {
        lock.unlock();
        m_changed.notify_all();
        m_mode = Mode::Ending;
        if (run.control())
            run.control()->stop();
        else
            xml::detail::stopContext(s.ctxt);
        return;
    }
    // Set for certain here: the loop ends with no tasks left, and a requested stop has returned
    // above.
    const Command command = *m_command;
    const qsizetype line = m_commandLine;
    m_command.reset();
    lock.unlock();
    m_changed.notify_all();
    // A stop among the top-level variables counts as depth 1 for stepping over, so that the
    // first template is the next stop after the last of them.
    const int depth = s.ctxt->templNr;
    switch (command) {
    case Command::Continue:
        m_mode = Mode::Run;
        break;
    case Command::StepInto:
        m_mode = Mode::Into;
        break;
    case Command::StepOver:
        m_mode = Mode::Over;
        m_stopTemplNr = s.kind == Step::Kind::Global ? std::max(depth, 1) : depth;
        break;
    case Command::StepOut:
        m_mode = Mode::Out;
        m_stopTemplNr = depth;
        break;
    case Command::RunToLine: {
        // Looks in the main stylesheet only, for the first instruction at or after the line. If
        // there is none, the run goes on as with Continue. The target lasts until the next stop,
        // even if a breakpoint comes first.
        const auto it = std::find_if(m_instructions.begin(), m_instructions.end(),
                                     [&](const auto& i) { return i.first >= line; });
        m_target = it == m_instructions.end() ? nullptr : it->second;
        m_mode = m_target ? Mode::ToTarget : Mode::Run;
        break;
    }
    }
}

Stop Session::describe(const Step& s, Run& run)
{
    xsltTransformContext* ctxt = s.ctxt;
    const xmlDoc* source = ctxt->initialContextDoc;
    // An empty file name stands for the main stylesheet, the same convention instructionsOf
    // follows.
    auto fileOf = [&](const xmlNode* n) {
        return !n || n->doc == m_mainStyle ? QString() : text(n->doc ? n->doc->URL : nullptr);
    };
    auto nodeLine = [&](const xmlNode* n) -> qsizetype {
        // Lines are given for nodes of the source document only; for others, such as those in a
        // result tree fragment, 0 means no line.
        if (!n || n->doc != source)
            return 0;
        return m_sourceLine ? m_sourceLine(n) : run.sourceLine(n);
    };
    Stop stop;
    stop.file = fileOf(s.instruction);
    stop.line = lineOf(s.instruction);
    stop.instruction = qualifiedName(s.instruction);
    stop.nodePath = nodePath(s.node);
    stop.nodeLine = nodeLine(s.node);
    stop.depth = int(m_places.size());
    const std::vector<Frame>& frames = run.frames();
    // Innermost first. A place whose frame has no template yet is left out, so there can be fewer
    // rows than depth says.
    for (size_t i = m_places.size(); i-- > 0;) {
        const Place& p = m_places[i];
        if (p.frameIndex >= frames.size() || !frames[p.frameIndex].templ)
            continue;
        const Frame& f = frames[p.frameIndex];
        StackFrame row;
        const xsltTemplate* t = f.templ;
        row.name = t->match ? text(t->match) : text(t->name);
        row.mode = text(f.mode);
        // The innermost row stands at the current instruction, an outer one at the last
        // instruction it reached, or at the template element if it reached none.
        const xmlNode* at = i + 1 == m_places.size() ? s.instruction : p.inst ? p.inst : t->elem;
        row.file = fileOf(at);
        row.line = lineOf(at);
        row.nodePath = nodePath(p.node);
        row.nodeLine = nodeLine(p.node);
        const int begin = f.varsBase;
        // A frame's variables end where the next one's begin. With bases 0 and 4 and six
        // variables, the outer row gets slots 0 to 3 and the inner one 4 and 5.
        const int end = i + 1 == m_places.size() ? ctxt->varsNr
                                                 : frames[m_places[i + 1].frameIndex].varsBase;
        for (int v = std::max(begin, 0); v < end && v < ctxt->varsNr; ++v)
            if (const xsltStackElem* e = ctxt->varsTab[v])
                row.variables.push_back(variableOf(e));
        stop.frames.push_back(std::move(row));
    }
    if (ctxt->globalVars) {
        xmlHashScan(
            ctxt->globalVars,
            [](void* payload, void* data, const xmlChar*) {
                static_cast<std::vector<Variable>*>(data)->push_back(
                    variableOf(static_cast<const xsltStackElem*>(payload)));
            },
            &stop.globals);
        // The hash table is scanned in no useful order; sorting keeps the list steady from stop to
        // stop.
        std::sort(stop.globals.begin(), stop.globals.end(),
                  [](const Variable& a, const Variable& b) { return a.name < b.name; });
    }
    QStringList watches;
    {
        std::lock_guard lock(m_mutex);
        watches = m_watches;
    }
    for (const QString& w : watches) {
        Watch row;
        row.expression = w;
        stop.watches.push_back(row);
    }
    for (Watch& w : stop.watches)
        w = evaluateHere(m_places.empty() ? nullptr : &m_places.back(), s, run, w.expression);
    return stop;
}

Watch Session::evaluate(const QString& expression, int frame)
{
    Watch w;
    w.expression = expression;
    w.kind = QStringLiteral("エラー");
    // The answer if the task never runs; it is overwritten only while the run is held.
    w.value = QStringLiteral("デバッグ実行が停止していません。");
    runOnEngine([&] {
        const int n = int(m_places.size());
        // Frames count from the innermost: with three places, 0 gives index 2 and 2 gives index 0.
        // Any number out of range is evaluated among the top-level variables instead.
        const int index = n - 1 - frame;
        if (index < 0 || index >= n) {
            w = evaluateHere(nullptr, *m_current, *m_run, expression);
            return;
        }
        const int end = index + 1 == n
            ? -1
            : m_run->frames()[m_places[size_t(index + 1)].frameIndex].varsBase;
        w = evaluateHere(&m_places[size_t(index)], *m_current, *m_run, expression, end);
    });
    return w;
}

// Gives nullopt when the run isn't held, when there is no main output yet, or when writing it
// fails.
std::optional<QByteArray> Session::outputSoFar()
{
    std::optional<QByteArray> out;
    runOnEngine([&] {
        xmlDoc* doc = m_run->mainOutput();
        if (!doc)
            return;
        QByteArray bytes;
        // No encoder: the text stays UTF-8 whatever encoding the output names.
        xml::detail::Owned<xmlOutputBuffer> buffer(
            xmlOutputBufferCreateIO(appendBytes, nullptr, &bytes, nullptr));
        if (!buffer || xsltSaveResultTo(buffer.get(), doc, m_current->ctxt->style) < 0)
            return;
        // The buffer writes into bytes, so it has to be gone before bytes is moved away.
        buffer.reset();
        out = std::move(bytes);
    });
    return out;
}

QString Session::wholeValue(int frame, const QString& name)
{
    QString out;
    runOnEngine([&] {
        xsltTransformContext* ctxt = m_current->ctxt;
        const xsltStackElem* found = nullptr;
        const int n = int(m_places.size());
        const int index = n - 1 - frame;
        if (frame >= 0 && index >= 0 && index < n) {
            const std::vector<Frame>& frames = m_run->frames();
            const Frame& f = frames[m_places[size_t(index)].frameIndex];
            const int end = index + 1 == n ? ctxt->varsNr
                                           : frames[m_places[size_t(index + 1)].frameIndex].varsBase;
            for (int v = std::max(f.varsBase, 0); v < end && v < ctxt->varsNr; ++v)
                if (ctxt->varsTab[v] && text(ctxt->varsTab[v]->name) == name)
                    found = ctxt->varsTab[v];
        } else if (ctxt->globalVars) {
            const QByteArray utf8 = name.toUtf8();
            found = static_cast<const xsltStackElem*>(
                xmlHashLookup2(ctxt->globalVars, BAD_CAST utf8.constData(), nullptr));
        }
        // A name that isn't found, or a variable not yet computed, gives an empty string. A node
        // set gives its listed paths, one to a line.
        if (found && found->computed) {
            Variable v;
            describeValue(found->value, &v, true);
            out = v.nodes.isEmpty() ? v.value : v.nodes.join(u'\n');
        }
    });
    return out;
}

}  // namespace debug
