/*
 * Rebuilds the sequence of template rules an XSLT run applied, including the built-in rules, for
 * which the engine calls no hook. When an xsl:apply-templates is about to run, step predicts which
 * nodes it will meet and which of them no rule matches; entered then walks that prediction up to
 * the node really called and writes the skipped built-in rows before the call's own. Lists are
 * kept per depth of open template frames, and flush writes what is left when an instruction, a
 * frame or the run ends. RunTrace refers to nodes, rules, names and modes by index, and ended
 * replaces the engine's pointers with plain values.
 */
#include "core/xml/RunTrace.h"

#include "core/xml/TemplateRules.h"
#include "core/xml/PointerMap_p.h"
#include "core/xml/TemplateNames_p.h"

#include <libxml/xpath.h>
#include <libxslt/imports.h>
#include <libxslt/pattern.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

namespace xml {

namespace {

// Compares the namespace URI and not the prefix, so the stylesheet may bind any prefix to XSLT.
bool isXslt(const xmlNode* n, const char* local)
{
    return n && n->type == XML_ELEMENT_NODE && n->ns
        && xmlStrEqual(n->ns->href, XSLT_NAMESPACE)
        && xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(local));
}

// A node counts as inside itself, which step relies on when it checks whether an
// xsl:apply-templates is still going on.
bool inside(const xmlNode* n, const xmlNode* ancestor)
{
    for (; n; n = n->parent)
        if (n == ancestor)
            return true;
    return false;
}

QString qname(const xmlNode* n)
{
    const QString local = detail::fromXml(n->name);
    return n->ns && n->ns->prefix ? detail::fromXml(n->ns->prefix) + u':' + local : local;
}

// Decides which siblings share one count in a path step such as item[3] or text()[2]. Text and
// CDATA sections count together, as XPath's text() takes both; elements need the same local name
// and namespace URI, whatever their prefixes; processing instructions need the same target.
bool sameKind(const xmlNode* a, const xmlNode* b)
{
    const auto text = [](const xmlNode* n) {
        return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
    };
    if (text(a) || text(b))
        return text(a) && text(b);
    if (a->type != b->type)
        return false;
    if (a->type == XML_ELEMENT_NODE)
        return xmlStrEqual(a->name, b->name)
            && (a->ns == b->ns || (a->ns && b->ns && xmlStrEqual(a->ns->href, b->ns->href)));
    if (a->type == XML_PI_NODE)
        return xmlStrEqual(a->name, b->name);
    return true;
}


}  // namespace

struct TraceRecorder::State {
    static constexpr quint32 kUnknown = UINT32_MAX;
    // Nodes of the run's source document carry their index in their own _private field while
    // the run goes on (nothing else of ours or the engine's uses a source node's _private): a
    // look-up in a map of every node met cost more than the rest of the trace. Other nodes
    // (other documents, namespace nodes) go through the map.
    const xmlDoc* source = nullptr;
    // Every node whose _private was set, so that untag can clear it again. The source document
    // must still be alive when that happens.
    std::vector<xmlNode*> tagged;
    detail::PointerMap<quint32> nodes;  // node -> RunTrace::nodes, for the others
    bool taggable(const xmlNode* n) const
    {
        // The type is tested first because a namespace node is an xmlNs, which has no doc field to
        // read. The last test keeps a node without a document from matching when source is null.
        return n->type != XML_NAMESPACE_DECL && n->type != XML_DOCUMENT_NODE
            && n->type != XML_HTML_DOCUMENT_NODE && n->doc == source && source;
    }
    quint32 known(const xmlNode* n)
    {
        if (taggable(n))
            return n->_private ? quint32(reinterpret_cast<std::uintptr_t>(n->_private) - 1)
                               : kUnknown;
        const quint32* found = nodes.find(n);
        return found ? *found : kUnknown;
    }
    void remember(const xmlNode* n, quint32 index)
    {
        if (taggable(n)) {
            auto* tag = const_cast<xmlNode*>(n);
            // One is added so that index 0 does not become a null pointer, which known reads as
            // not yet met: index 0 is stored as 1, index 41 as 42.
            tag->_private = reinterpret_cast<void*>(std::uintptr_t(index) + 1);
            tagged.push_back(tag);
        } else {
            nodes.insert(n, index);
        }
    }
    void untag()
    {
        for (xmlNode* n : tagged)
            n->_private = nullptr;
        tagged.clear();
    }
    ~State() { untag(); }
    // Names by the engine's own strings (one per name in a document's dictionary), with the
    // prefix's string beside it.
    std::map<std::pair<const xmlChar*, const xmlChar*>, quint32> names;
    std::unordered_map<const xsltTemplate*, quint32> ruleIndex;
    std::vector<const xsltTemplate*> rules;
    std::map<std::pair<const xmlChar*, const xmlChar*>, quint32> modeIndex;

    // A node that templates are about to be applied to: builtIn is set when no rule matches it,
    // and depth is the one its row will show.
    struct Expected {
        const xmlNode* node;
        bool builtIn;
        quint16 depth;
    };
    struct Pending {
        const xmlNode* caller = nullptr;  // the xsl:apply-templates
        std::vector<Expected> list;       // from head on: still to come
        size_t head = 0;
        bool sorted = false;
        quint32 mode = 0;
        bool empty() const { return head == list.size(); }
        const Expected& front() const { return list[head]; }
        // Kept for the next one at this depth: its room is reused.
        void reset()
        {
            caller = nullptr;
            list.clear();
            head = 0;
            sorted = false;
            mode = 0;
        }
    };
    // Per template frame open (index: frames open when the instruction ran).
    std::vector<Pending> pending;
    std::vector<TraceRow::Kind> callerKind;
    std::vector<quint16> shown;  // the depth shown for the rows inside each open frame
    xsltTransformContext* ctxt = nullptr;
    const hooks::Run* run = nullptr;
    // The line of a source node: the parser's own where it is true, the text's beyond 65,535
    // (a look-up in a table of every node: too slow for each of a million rows).
    quint32 lineOf(const xmlNode* n) const
    {
        // The parser's line is 16 bits wide and stops at 65,535. A line of 1200 is taken as it is;
        // at 65,535 the run is asked, and the parser's figure stays as the fallback if the run
        // knows no line.
        const long parsed = xmlGetLineNo(n);
        if (parsed > 0 && parsed < 65535)
            return quint32(parsed);
        const qsizetype line = run ? run->sourceLine(n) : 0;
        return quint32(line > 0 ? line : std::max(parsed, 0L));
    }
    // Modes in which a rule without a predicate takes every kind of node an
    // xsl:apply-templates can meet below the document: no built-in rule runs there.
    std::set<std::pair<const xmlChar*, const xmlChar*>> covered;

    // Collects, per mode, the node kinds that some rule takes unconditionally. Only the bare
    // patterns below count; one with a predicate or a name adds nothing, so a mode is left out
    // when in doubt, which costs time but loses no rows. For example, node() gives 1 + 2 + 8 + 16
    // = 27, and @* adds 4 to reach 31, so a mode with both is covered.
    void findCoveredModes()
    {
        enum : unsigned { Element = 1, Text = 2, Attribute = 4, Comment = 8, Pi = 16, All = 31 };
        std::map<std::pair<const xmlChar*, const xmlChar*>, unsigned> kinds;
        for (xsltStylesheet* s = ctxt->style; s; s = xsltNextImport(s))
            for (xsltTemplate* t = s->templates; t; t = t->next) {
                if (!t->match)
                    continue;
                unsigned& k = kinds[{t->mode, t->modeURI}];
                for (QString a : patternAlternatives(detail::fromXml(t->match))) {
                    a.remove(u' ').remove(u'\t').remove(u'\n').remove(u'\r');
                    a.replace(QLatin1String("child::"), QString());
                    a.replace(QLatin1String("attribute::"), QLatin1String("@"));
                    if (a == QLatin1String("node()"))
                        k |= Element | Text | Comment | Pi;
                    else if (a == QLatin1String("*"))
                        k |= Element;
                    else if (a == QLatin1String("text()"))
                        k |= Text;
                    else if (a == QLatin1String("@*") || a == QLatin1String("@node()"))
                        k |= Attribute;
                    else if (a == QLatin1String("comment()"))
                        k |= Comment;
                    else if (a == QLatin1String("processing-instruction()"))
                        k |= Pi;
                }
            }
        for (const auto& [mode, k] : kinds)
            if (k == All)
                covered.insert(mode);
    }

    // Whether an xsl:apply-templates may select a node no rule of its mode takes. A select
    // that could reach the document node (which no pattern of a child step matches) is
    // always looked at.
    std::unordered_map<const xsltStylePreComp*, bool> mayMeet;
    const xsltStylePreComp* lastComp = nullptr;
    bool lastMayMeet = true;
    bool mayMeetBuiltIn(const xsltStylePreComp* comp)
    {
        // The test for null keeps a missing comp from matching the initial lastComp; it goes
        // through the map and comes out as true.
        if (comp && comp == lastComp)
            return lastMayMeet;
        const auto [it, fresh] = mayMeet.try_emplace(comp, false);
        if (fresh)
            it->second = mayMeetBuiltInAt(comp);
        lastComp = comp;
        lastMayMeet = it->second;
        return it->second;
    }
    bool mayMeetBuiltInAt(const xsltStylePreComp* comp) const
    {
        // False lets step skip evaluating the select a second time, so it may be returned only
        // when no built-in rule can run. The tests below search the expression's text: a hit that
        // means nothing, such as an element named parent-id, merely costs an evaluation.
        if (!comp || !covered.count({comp->mode, comp->modeURI}))
            return true;
        if (!comp->select)
            return false;
        const QByteArray select(reinterpret_cast<const char*>(comp->select));
        return select.trimmed().startsWith('/') || select.contains("..")
            || select.contains("ancestor") || select.contains("parent")
            || select.contains("document") || select.contains('$') || select.contains("id(")
            || select.contains("key(");
    }

    // Gives each mode an index into RunTrace::modes by the addresses of its name and URI strings,
    // not by their text. The first mode registered gets index 0, which started reserves for the
    // default mode.
    quint32 modeOf(const xmlChar* mode, const xmlChar* uri, RunTrace& t)
    {
        const auto [it, fresh] = modeIndex.try_emplace(std::make_pair(mode, uri), quint32(t.modes.size()));
        if (fresh)
            t.modes.push_back(detail::expandedName(mode, uri));
        return it->second;
    }

    const xsltTemplate* lastRule = nullptr;
    quint32 lastRuleIndex = 0;
    // Indexes follow the order of first use. ended fills RunTrace::rules by walking the rules
    // vector in that same order, so neither may be reordered alone.
    quint32 ruleOf(const xsltTemplate* templ)
    {
        if (templ == lastRule)
            return lastRuleIndex;
        lastRule = templ;
        const auto [it, fresh] = ruleIndex.try_emplace(templ, quint32(rules.size()));
        if (fresh)
            rules.push_back(templ);
        lastRuleIndex = it->second;
        return it->second;
    }

    // Returns the index of a node, adding it and its unknown ancestors when it is new. A parent
    // has to be added before its child, because add looks up the parent's index and an attribute
    // takes its line from its element. For a new c in /a/b/c with only the document and a known,
    // the chain is c, b and is added as b, c.
    quint32 nodeOf(const xmlNode* n, RunTrace& t)
    {
        if (const quint32 k = known(n); k != kUnknown)
            return k;
        // The ancestors first, from the top down; n itself was just looked for.
        std::vector<const xmlNode*>& chain = m_chain;
        chain.clear();
        chain.push_back(n);
        if (n->type != XML_DOCUMENT_NODE && n->type != XML_HTML_DOCUMENT_NODE)
            for (const xmlNode* c = n->parent; c && known(c) == kUnknown; c = c->parent) {
                chain.push_back(c);
                if (c->type == XML_DOCUMENT_NODE || c->type == XML_HTML_DOCUMENT_NODE)
                    break;
            }
        for (auto c = chain.rbegin(); c != chain.rend(); ++c)
            add(*c, t);
        return known(n);
    }
    std::vector<const xmlNode*> m_chain;

    quint32 nameOf(const xmlNode* n, RunTrace& t)
    {
        // A processing instruction has a target and no namespace, so its prefix counts as null.
        const xmlChar* prefix = n->type != XML_PI_NODE && n->ns ? n->ns->prefix : nullptr;
        const auto [it, fresh] = names.try_emplace(std::make_pair(n->name, prefix), quint32(t.names.size()));
        if (fresh)
            t.names.push_back(n->type == XML_PI_NODE ? detail::fromXml(n->name) : qname(n));
        return it->second;
    }

    void add(const xmlNode* n, RunTrace& t)
    {
        using Type = TraceNode::Type;
        TraceNode node;
        const quint32 index = quint32(t.nodes.size());
        const bool document = n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
        const quint32 parent = n->parent && !document ? known(n->parent) : kUnknown;
        // A node without a known parent points to itself; pathOf stops climbing there.
        node.parent = parent != kUnknown ? parent : index;
        switch (n->type) {
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE: node.type = Type::Document; break;
        case XML_ELEMENT_NODE: node.type = Type::Element; break;
        case XML_ATTRIBUTE_NODE: node.type = Type::Attribute; break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE: node.type = Type::Text; break;
        case XML_COMMENT_NODE: node.type = Type::Comment; break;
        case XML_PI_NODE: node.type = Type::Pi; break;
        default: break;
        }
        if (node.type == Type::Element || node.type == Type::Attribute || node.type == Type::Pi)
            node.name = nameOf(n, t);
        if (n->type == XML_ATTRIBUTE_NODE) {
            // Its element's, which was met first.
            node.line = parent != kUnknown ? t.nodes[parent].line : n->parent ? lineOf(n->parent) : 0;
        } else if (!document) {
            // Counted back to the nearest sibling of the same kind already known.
            quint32 before = 0;
            // If the first of three like siblings is known at position 1 and the third is added
            // now, the second makes before 1, the first adds its position to make 2, and the third
            // gets position 3. Stopping at a known sibling avoids walking back to the first one
            // each time.
            for (const xmlNode* p = n->prev; p; p = p->prev) {
                if (!sameKind(p, n))
                    continue;
                if (const quint32 k = known(p); k != kUnknown) {
                    before += t.nodes[k].position;
                    break;
                }
                ++before;
            }
            node.position = before + 1;
            node.line = lineOf(n);
        }
        // The index was taken from the size of t.nodes, so nothing may be appended to it between
        // there and the push below.
        remember(n, index);
        t.nodes.push_back(node);
    }

    void record(RunTrace& t, TraceRow::Kind kind, quint16 depth, const xmlNode* node,
              const xsltTemplate* templ, quint32 mode)
    {
        // Counted before the limit is checked, so total also tells how many rows were dropped.
        // Beyond kMaxRows no nodes or rules are registered either.
        ++t.total;
        if (qsizetype(t.rows.size()) >= RunTrace::kMaxRows)
            return;
        TraceRow r;
        r.kind = kind;
        r.depth = depth;
        r.node = nodeOf(node, t);
        // A built-in row gets 0 as well, which is also a real rule's index, so readers must check
        // kind before they use rule.
        r.rule = templ ? ruleOf(templ) : 0;
        r.mode = mode;
        t.rows.push_back(r);
    }

    // Ends the list of one level: the built-in rules still to come are written and the list is
    // emptied. Entries with a rule are passed over, because entered writes a row for the call
    // itself. On a list already emptied it writes nothing, so it may be called more than once.
    void flush(size_t level, RunTrace& t)
    {
        if (level >= pending.size())
            return;
        Pending& p = pending[level];
        for (size_t i = p.head; i < p.list.size(); ++i)
            if (p.list[i].builtIn)
                record(t, TraceRow::Kind::BuiltIn, p.list[i].depth, p.list[i].node, nullptr, p.mode);
        p.reset();
    }

    xsltTemplate* ruleFor(xmlNode* node, const xmlChar* mode, const xmlChar* uri)
    {
        // xsltGetTemplate matches in the context's current mode, so the mode asked about is set
        // for the look-up and the engine's own is put back before it goes on.
        const xmlChar* savedMode = ctxt->mode;
        const xmlChar* savedUri = ctxt->modeURI;
        ctxt->mode = mode;
        ctxt->modeURI = uri;
        xsltTemplate* t = xsltGetTemplate(ctxt, node, nullptr);
        ctxt->mode = savedMode;
        ctxt->modeURI = savedUri;
        return t;
    }

    // What applying templates to node will do: a rule's call, or the built-in rule, which
    // applies templates to the children in the same mode without a hook.
    void expect(xmlNode* node, quint16 depth, const xmlChar* mode, const xmlChar* uri,
                std::vector<Expected>& into)
    {
        if (node->type == XML_NAMESPACE_DECL)
            return;
        // The prediction stops at a node with a rule, since what happens below it depends on that
        // rule's own instructions.
        if (ruleFor(node, mode, uri)) {
            into.push_back({node, false, depth});
            return;
        }
        into.push_back({node, true, depth});
        // Only elements and documents pass templates on to their children; the built-in rule does
        // not reach attributes. An unmatched element at depth 0 with one text child that is
        // unmatched too gives two entries, at depths 0 and 1, in document order.
        if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE
            || node->type == XML_HTML_DOCUMENT_NODE)
            for (xmlNode* c = node->children; c; c = c->next)
                if (c->type != XML_DTD_NODE)
                    expect(c, quint16(depth + 1), mode, uri, into);
    }

    // The nodes an xsl:apply-templates selects, evaluated as the engine is about to.
    std::vector<xmlNode*> m_selected;
    // The list returned is m_selected itself and is overwritten by the next call, so it has to be
    // used up before then.
    const std::vector<xmlNode*>& selected(xmlNode* inst, xmlNode* node)
    {
        std::vector<xmlNode*>& out = m_selected;
        out.clear();
        auto* comp = static_cast<xsltStylePreComp*>(inst->psvi);
        // Without a compiled select the instruction takes the children of the current node.
        if (!comp || !comp->comp) {
            for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
                if (c->type != XML_DTD_NODE && c->type != XML_ENTITY_DECL)
                    out.push_back(c);
            return out;
        }
        xmlXPathContext* xp = ctxt->xpathCtxt;
        // This is the engine's own XPath context in the middle of a run. Each field changed here
        // or by the evaluation is saved first and restored afterwards, or the engine's next
        // expressions would see the wrong node, namespaces or position.
        xmlNode* savedNode = xp->node;
        xmlDoc* savedDoc = xp->doc;
        xmlNs** savedNs = xp->namespaces;
        const int savedNsNr = xp->nsNr;
        const int savedSize = xp->contextSize;
        const int savedPosition = xp->proximityPosition;
        xp->node = node;
        if (node && node->doc)
            xp->doc = node->doc;
        xp->namespaces = comp->nsList;
        xp->nsNr = comp->nsNr;
        xmlXPathObject* r = xmlXPathCompiledEval(comp->comp, xp);
        xp->node = savedNode;
        xp->doc = savedDoc;
        xp->namespaces = savedNs;
        xp->nsNr = savedNsNr;
        xp->contextSize = savedSize;
        xp->proximityPosition = savedPosition;
        // A failed evaluation, or a result that is no node-set, leaves the list empty.
        if (r && r->type == XPATH_NODESET && r->nodesetval)
            for (int i = 0; i < r->nodesetval->nodeNr; ++i)
                out.push_back(r->nodesetval->nodeTab[i]);
        xmlXPathFreeObject(r);
        return out;
    }

    // The depth for rows written at the present level, 0 while no template frame is open.
    quint16 base() const { return shown.empty() ? 0 : shown.back(); }

    // What an instruction is, remembered for the few met last (comparing its namespace and
    // name at every step cost more than the step's own work).
    enum class Inst : quint8 { Other, ApplyTemplates, CallTemplate, ApplyImports };
    struct KnownInst {
        const xmlNode* node = nullptr;
        Inst kind = Inst::Other;
    };
    KnownInst insts[64];
    // Each instruction has one slot, chosen by its address, and a later one with the same slot
    // replaces it. Addresses 0x1000 and 0x1400 both shift and mask to slot 0. The full pointer is
    // compared, so sharing a slot costs a new look at the name but does not give a wrong kind.
    Inst instOf(const xmlNode* n)
    {
        KnownInst& k = insts[(reinterpret_cast<std::uintptr_t>(n) >> 4) & 63];
        if (k.node != n) {
            k.node = n;
            k.kind = isXslt(n, "apply-templates") ? Inst::ApplyTemplates
                : isXslt(n, "call-template")      ? Inst::CallTemplate
                : isXslt(n, "apply-imports")      ? Inst::ApplyImports
                                                  : Inst::Other;
        }
        return k.kind;
    }
};

TraceRecorder::TraceRecorder() : d(std::make_unique<State>()) { }
TraceRecorder::~TraceRecorder() = default;

void TraceRecorder::started(hooks::Run& run)
{
    d->ctxt = run.context();
    d->run = &run;
    if (d->ctxt && d->ctxt->document)
        d->source = d->ctxt->document->doc;
    if (d->ctxt)
        d->findCoveredModes();
    // Makes the default mode index 0, the value an unused Pending holds; the list predicted below
    // is written with it.
    d->modeOf(nullptr, nullptr, m_trace);
    d->pending.resize(1);
    d->callerKind.assign(1, TraceRow::Kind::Rule);
    // The run starts by applying templates to the document: built-in rules from there on run
    // without a hook too.
    if (d->ctxt && d->ctxt->document && d->ctxt->document->doc)
        d->expect(reinterpret_cast<xmlNode*>(d->ctxt->document->doc), 0, nullptr, nullptr,
                  d->pending[0].list);
}

void TraceRecorder::step(const hooks::Step& s, hooks::Run&)
{
    if (s.kind != hooks::Step::Kind::Instruction || !s.instruction)
        return;
    // The number of open frames selects the list, so an instruction works on the list of the
    // template that it runs in.
    const size_t level = d->shown.size();
    if (d->pending.size() <= level) {
        d->pending.resize(level + 1);
        d->callerKind.resize(level + 1, TraceRow::Kind::Rule);
    }
    State::Pending& p = d->pending[level];
    if (p.caller && !inside(s.instruction, p.caller))
        d->flush(level, m_trace);  // the apply-templates is over
    const State::Inst inst = d->instOf(s.instruction);
    if (inst == State::Inst::ApplyTemplates) {
        d->callerKind[level] = TraceRow::Kind::Rule;
        // An xsl:apply-templates that runs again, say in an xsl:for-each, counts as inside itself
        // and passes the check above, so its former list is closed here. This must come before p
        // is filled, because flush also resets p.
        d->flush(level, m_trace);
        auto* comp = static_cast<xsltStylePreComp*>(s.instruction->psvi);
        const xmlChar* mode = comp ? comp->mode : nullptr;
        const xmlChar* uri = comp ? comp->modeURI : nullptr;
        p.caller = s.instruction;
        p.mode = d->modeOf(mode, uri, m_trace);
        p.sorted = false;
        // With an xsl:sort the calls come in another order than the prediction. entered then
        // leaves the list alone, and its built-in rows are written together when the list is
        // flushed.
        for (const xmlNode* c = s.instruction->children; c; c = c->next)
            if (isXslt(c, "sort"))
                p.sorted = true;
        // When no built-in rule can run, the list stays empty and the calls get their rows at the
        // base depth.
        if (d->mayMeetBuiltIn(comp))
            for (xmlNode* n : d->selected(s.instruction, s.node))
                d->expect(n, d->base(), mode, uri, p.list);
    } else if (inst == State::Inst::CallTemplate) {
        // Remembered until the frame opens, as entered takes the kind of its row from here.
        d->callerKind[level] = TraceRow::Kind::CallTemplate;
    } else if (inst == State::Inst::ApplyImports) {
        d->callerKind[level] = TraceRow::Kind::ApplyImports;
    }
}

void TraceRecorder::entered(const hooks::Frame& f, hooks::Run&)
{
    if (f.kind != hooks::Frame::Kind::Call || !f.templ)
        return;
    const size_t level = d->shown.size();
    if (d->pending.size() <= level) {
        d->pending.resize(level + 1);
        d->callerKind.resize(level + 1, TraceRow::Kind::Rule);
    }
    const TraceRow::Kind kind = d->callerKind[level];
    quint16 depth = d->base();
    State::Pending& p = d->pending[level];
    // Suppose the list holds the document, a root element and a text node, all built-in, at depths
    // 0, 1 and 2, then an item with a rule at depth 2. A call on the item writes the first three
    // rows, then takes depth 2 for its own. If the node is not in the list, the whole list is used
    // up and the base depth stays.
    if (kind == TraceRow::Kind::Rule && !p.sorted) {
        // The built-in rules that ran before this call, then the call itself.
        while (!p.empty() && p.front().node != f.node) {
            const State::Expected e = p.front();
            ++p.head;
            if (e.builtIn)
                d->record(m_trace, TraceRow::Kind::BuiltIn, e.depth, e.node, nullptr, p.mode);
        }
        if (!p.empty()) {
            depth = p.front().depth;
            ++p.head;
        }
    }
    d->record(m_trace, kind, depth, f.node, f.templ, d->modeOf(f.mode, f.modeURI, m_trace));
    // Rows inside this template show one level deeper than its call. left removes this entry
    // again.
    d->shown.push_back(quint16(depth + 1));
    const size_t inner = d->shown.size();
    // This resize may move the elements, so the reference p above must not be used from here on.
    if (d->pending.size() <= inner) {
        d->pending.resize(inner + 1);
        d->callerKind.resize(inner + 1, TraceRow::Kind::Rule);
    }
    // The slot may still hold what an earlier template at the same depth left behind.
    d->pending[inner].reset();
    d->callerKind[inner] = TraceRow::Kind::Rule;
}

void TraceRecorder::left(const hooks::Frame& f, hooks::Run&)
{
    // A call that ran no instruction never opened a frame here, so popping for it would remove its
    // caller's depth.
    if (f.kind != hooks::Frame::Kind::Call || !f.templ || !f.filled || d->shown.empty())
        return;
    // The closing frame's own level: its last xsl:apply-templates may still have built-in rows to
    // write, and they belong before anything its caller does next.
    d->flush(d->shown.size(), m_trace);
    d->shown.pop_back();
}

void TraceRecorder::ended(hooks::Run&)
{
    // From the innermost level outwards, so that rows pending in frames still open come before
    // those of their callers.
    for (size_t level = d->pending.size(); level-- > 0;)
        d->flush(level, m_trace);
    const xmlChar* mainUrl =
        d->ctxt && d->ctxt->style && d->ctxt->style->doc ? d->ctxt->style->doc->URL : nullptr;
    for (const xsltTemplate* t : d->rules) {
        TraceRule r;
        r.line = t->elem ? xmlGetLineNo(t->elem) : 0;
        r.module = detail::moduleOf(t, mainUrl);
        r.match = detail::fromXml(t->match);
        r.name = detail::expandedName(t->name, t->nameURI);
        r.mode = detail::expandedName(t->mode, t->modeURI);
        // An explicit priority is taken as given. Otherwise the default is worked out for a single
        // pattern only: in a union such as a|b[1] each alternative has its own default, 0 and 0.5,
        // so no one value holds for the rule and it stays unknown.
        if (t->priority != XSLT_PAT_NO_PRIORITY) {
            r.priority = double(t->priority);
            r.priorityKnown = true;
        } else if (t->match && patternAlternatives(r.match).size() == 1) {
            r.priority = defaultPriority(r.match);
            r.priorityKnown = true;
        }
        m_trace.rules.push_back(std::move(r));
    }
    // The old state's destructor clears the _private tags, so this has to run while the source
    // document exists, and after the loop above, which still reads the engine's templates.
    d = std::make_unique<State>();  // nothing of the engine's is held past the run
}

// Gives one step of an XPath, with the position counted among siblings of the same kind. The
// document gives an empty string, and an attribute has no position because its name is unique in
// its element. node must be a valid index into nodes.
QString RunTrace::stepOf(quint32 node) const
{
    const TraceNode& n = nodes[node];
    const QString index = u'[' + QString::number(n.position) + u']';
    const QString name = n.name < names.size() ? names[n.name] : QString();
    switch (n.type) {
    case TraceNode::Type::Document: return QString();
    case TraceNode::Type::Element: return name + index;
    case TraceNode::Type::Attribute: return u'@' + name;
    case TraceNode::Type::Text: return QStringLiteral("text()") + index;
    case TraceNode::Type::Comment: return QStringLiteral("comment()") + index;
    case TraceNode::Type::Pi:
        return QStringLiteral("processing-instruction('") + name + QStringLiteral("')") + index;
    case TraceNode::Type::Other: break;
    }
    return QStringLiteral("node()");
}

// Climbs from the node to its top and puts each step in front, giving for example /a[1]/b[2]/@id.
// The document adds no step, so its own path is a single slash.
QString RunTrace::pathOf(quint32 node) const
{
    QStringList steps;
    for (quint32 n = node; n < nodes.size();) {
        const TraceNode& t = nodes[n];
        if (t.type != TraceNode::Type::Document)
            steps.prepend(stepOf(n));  // a node of a tree without a document stops at its top
        // A top node is its own parent; without this check the loop would not end.
        if (t.parent == n)
            break;
        n = t.parent;
    }
    return u'/' + steps.join(u'/');
}

QByteArray RunTrace::toTsv() const
{
    // A tab or line break inside a cell would shift the columns or split the row, so each becomes
    // a space.
    const auto clean = [](QString s) {
        s.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
        return s;
    };
    QByteArray out = "深さ\t種類\tノード\tノードの行\tテンプレート\tモード\t行\tモジュール\n";
    for (const TraceRow& r : rows) {
        const bool builtIn = r.kind == TraceRow::Kind::BuiltIn;
        // Built-in rows carry rule index 0 without meaning that rule, so they are given none and
        // their rule cells stay empty.
        const TraceRule* rule = builtIn || r.rule >= rules.size() ? nullptr : &rules[r.rule];
        QString kind;
        switch (r.kind) {
        case TraceRow::Kind::Rule: kind = QStringLiteral("適用"); break;
        case TraceRow::Kind::BuiltIn: kind = QStringLiteral("組み込みテンプレート"); break;
        case TraceRow::Kind::CallTemplate: kind = QStringLiteral("xsl:call-template"); break;
        case TraceRow::Kind::ApplyImports: kind = QStringLiteral("xsl:apply-imports"); break;
        }
        // A template that has only a name, without a match pattern, is shown by that name.
        const QString what = !rule ? QString() : rule->match.isEmpty() ? rule->name : rule->match;
        const QStringList cells = {QString::number(r.depth), kind, pathOf(r.node),
                                   QString::number(nodes[r.node].line), clean(what),
                                   r.mode < modes.size() ? modes[r.mode] : QString(),
                                   rule ? QString::number(rule->line) : QString(),
                                   rule ? rule->module : QString()};
        out += cells.join(u'\t').toUtf8();
        out += '\n';
    }
    return out;
}

qsizetype RunTrace::bytes() const
{
    // Counts the room reserved, not just the elements in use, as that is what the vectors hold.
    qsizetype b = qsizetype(rows.capacity() * sizeof(TraceRow)
                            + nodes.capacity() * sizeof(TraceNode)
                            + rules.capacity() * sizeof(TraceRule));
    for (const QString& n : names)
        b += n.capacity() * 2;
    return b;
}

}  // namespace xml
