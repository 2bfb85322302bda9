#include "core/xml/OutputMap.h"

#include "core/xml/PointerMap_p.h"
#include "core/xml/StylesheetText_p.h"
#include "core/xml/TemplateNames_p.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace xml {

namespace {

bool isText(const xmlNode* n)
{
    return n && (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE);
}

bool isXslt(const xmlNode* n, const char* local)
{
    return n && n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, XSLT_NAMESPACE)
        && xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(local));
}

QByteArray qnameOf(const xmlNode* n)
{
    QByteArray name(reinterpret_cast<const char*>(n->name));
    if (n->ns && n->ns->prefix)
        name = QByteArray(reinterpret_cast<const char*>(n->ns->prefix)) + ':' + name;
    return name;
}

}  // namespace

qsizetype OutputMap::lineIn(const OutputSource& source, const QString& stylesheet)
{
    if (source.text.isEmpty() || source.line <= 0)
        return source.line;
    const QString wanted = source.text.section(u'\n', 0, 0).trimmed();
    if (wanted.isEmpty())
        return source.line;
    const QStringList lines = stylesheet.split(u'\n');
    const qsizetype last = source.lineAfter > source.line ? source.lineAfter : source.line + 50;
    for (qsizetype l = source.line; l <= last && l <= lines.size(); ++l) {
        QString line = lines[l - 1];
        line.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&apos;"), QLatin1String("'"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        if (line.contains(wanted))
            return l;
    }
    return source.line;
}

const OutputRun* OutputMap::at(qsizetype offset) const
{
    const auto it = std::upper_bound(runs.begin(), runs.end(), offset,
                                     [](qsizetype o, const OutputRun& r) { return o < qsizetype(r.start); });
    return it == runs.begin() ? nullptr : &*(it - 1);
}

// A piece of the result tree in its order, with what wrote it.
struct RecordedOutput {
    enum class Kind : quint8 { Start, End, Text, Comment, Pi };
    struct Piece {
        quint32 from;  // into the text node's content
        quint32 source;
        quint32 line;
    };
    struct Item {
        Kind kind;
        quint32 name = 0;                    // element or PI: into names
        qsizetype textFrom = 0, textTo = 0;  // in texts, for Text
        quint32 piecesFrom = 0, piecesTo = 0;  // in pieces; Text: by from; others: one
    };
    std::vector<Item> items;
    std::vector<Piece> pieces;
    std::vector<QByteArray> names;
    QByteArray texts;
    std::vector<OutputSource> sources;
};

struct OutputRecorder::State {
    xsltTransformContext* ctxt = nullptr;
    const hooks::Run* run = nullptr;
    const xmlChar* mainUrl = nullptr;
    detail::PointerMap<quint32> sourceIndex;
    std::vector<OutputSource> sources;
    quint32 builtIn = 0;
    struct Current {
        const xmlNode* inst = nullptr;
        const xmlNode* node = nullptr;
    };
    std::vector<Current> stack;  // one per open frame, the outermost first
    // Where the output ended at the last boundary.
    xmlNode* frontier = nullptr;
    qsizetype frontierLength = 0;
    // Every piece written, in the result's order (a node's own pieces one after the other).
    struct Noted {
        const xmlNode* node;
        RecordedOutput::Piece piece;
    };
    std::vector<Noted> noted;
    std::map<std::pair<const xmlChar*, const xmlChar*>, quint32> nameIndex;

    qsizetype lengthOf(const xmlNode* text) const
    {
        if (ctxt->lasttext && text->content == ctxt->lasttext)
            return ctxt->lasttuse;
        return text->content ? qsizetype(std::strlen(reinterpret_cast<const char*>(text->content)))
                             : 0;
    }

    quint32 sourceOf(const xmlNode* inst)
    {
        // Whatever runs between the steps of an xsl:apply-templates is a built-in rule's.
        if (inst == lastInst)
            return lastSource;
        lastInst = inst;
        lastSource = sourceOfNew(inst);
        return lastSource;
    }
    const xmlNode* lastInst = nullptr;
    quint32 lastSource = 0;
    quint32 sourceOfNew(const xmlNode* inst)
    {
        if (!inst)
            return builtIn;
        if (const quint32* known = sourceIndex.find(inst))
            return *known;
        if (isXslt(inst, "apply-templates") || isXslt(inst, "apply-imports")) {
            sourceIndex.insert(inst, builtIn);
            return builtIn;
        }
        const quint32 index = quint32(sources.size());
        sourceIndex.insert(inst, index);
        {
            OutputSource s;
            s.module = detail::moduleOfNode(inst, mainUrl);
            s.line = xmlGetLineNo(inst);
            if (detail::fromXslText(inst)) {
                s.instruction = QStringLiteral("xsl:text");
            } else if (inst->type == XML_TEXT_NODE || inst->type == XML_CDATA_SECTION_NODE) {
                // Literal text: the compiled stylesheet keeps no line for it.
                s.instruction = QStringLiteral("テキスト");
                s.line = textLine(inst);
                s.text = detail::fromXml(inst->content).trimmed().left(40);
                for (const xmlNode* n = inst->next; n; n = n->next)
                    if (n->type == XML_ELEMENT_NODE) {
                        s.lineAfter = xmlGetLineNo(n);
                        break;
                    }
                if (s.lineAfter <= 0 && inst->parent && inst->parent->type == XML_ELEMENT_NODE
                    && inst->parent->next)
                    s.lineAfter = xmlGetLineNo(inst->parent->next);
            } else if (isXslt(inst, "text")) {
                s.instruction = QStringLiteral("xsl:text");
            }
            else if (inst->ns && xmlStrEqual(inst->ns->href, XSLT_NAMESPACE))
                s.instruction = QStringLiteral("xsl:") + detail::fromXml(inst->name);
            else
                s.instruction = QString::fromUtf8(qnameOf(inst));
            sources.push_back(std::move(s));
        }
        return index;
    }

    // A literal text's line, which the compiled stylesheet does not keep: counted from the
    // element before it (or around it) to the text's first character that is not white space.
    static qsizetype textLine(const xmlNode* text)
    {
        const xmlNode* before = text->prev && text->prev->type == XML_ELEMENT_NODE ? text->prev
                                                                                   : text->parent;
        qsizetype line = before ? xmlGetLineNo(before) : 0;
        if (line <= 0)
            return 0;
        for (const xmlChar* c = text->content; c && *c && (*c == ' ' || *c == '\t' || *c == '\n'
                                                            || *c == '\r'); ++c)
            if (*c == '\n')
                ++line;
        return line;
    }

    // The parser's line where it is true, the text's table only beyond 65,535.
    const xmlNode* lastLineNode = nullptr;
    quint32 lastLine = 0;
    quint32 lineOf(const xmlNode* n)
    {
        if (n != lastLineNode) {
            lastLineNode = n;
            lastLine = lineOfNew(n);
        }
        return lastLine;
    }
    quint32 lineOfNew(const xmlNode* n) const
    {
        if (!n)
            return 0;
        const long parsed = xmlGetLineNo(n);
        if (parsed > 0 && parsed < 65535)
            return quint32(parsed);
        const qsizetype line = run ? run->sourceLine(n) : 0;
        return quint32(line > 0 ? line : std::max(parsed, 0L));
    }

    void note(const xmlNode* n, quint32 from, quint32 source, quint32 line)
    {
        noted.push_back({n, {from, source, line}});
    }

    void noteTree(const xmlNode* n, quint32 source, quint32 line)
    {
        for (; n; n = n->next) {
            note(n, 0, source, line);
            if (n->type == XML_ELEMENT_NODE)
                noteTree(n->children, source, line);
        }
    }

    // The result is built in document order: whatever is written goes after the deepest last
    // node, as it stood at the last boundary (an engine's local insertion point, not the
    // context's, follows the literal result elements).
    static xmlNode* deepestLast(xmlDoc* output)
    {
        xmlNode* n = reinterpret_cast<xmlNode*>(output);
        while (n && n->last && (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE
                                || n->type == XML_HTML_DOCUMENT_NODE))
            n = n->last;
        return n;
    }
    static xmlNode* following(xmlNode* n)
    {
        for (; n; n = n->parent) {
            if (n->next)
                return n->next;
            if (n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE)
                return nullptr;
        }
        return nullptr;
    }

    // A built-in rule copies the text of the source's text nodes, in their order, below the
    // node that was current at the xsl:apply-templates: the text it wrote is matched against
    // them, so that each piece names its own text node. The walk goes on from the text matched
    // last while the apply-templates is the same one.
    const xmlNode* builtInContext = nullptr;
    const xmlNode* builtInCursor = nullptr;
    static const xmlNode* nextInTree(const xmlNode* n, const xmlNode* root)
    {
        if ((n->type == XML_ELEMENT_NODE || n == root) && n->children)
            return n->children;
        for (; n && n != root; n = n->parent)
            if (n->next)
                return n->next;
        return nullptr;
    }
    void noteText(const xmlNode* text, qsizetype from, qsizetype to, quint32 source, quint32 line,
                  const xmlNode* context)
    {
        if (source != builtIn || !context || !text->content) {
            note(text, quint32(from), source, line);
            return;
        }
        if (context != builtInContext) {
            builtInContext = context;
            builtInCursor = context;
        }
        const char* bytes = reinterpret_cast<const char*>(text->content);
        while (from < to) {
            // Text the built-in rule did not write (a rule took it, or it was not selected)
            // is passed over, a few nodes at most.
            const xmlNode* found = nullptr;
            qsizetype length = 0;
            int looked = 0;
            for (const xmlNode* c = nextInTree(builtInCursor, context); c && looked < 64;
                 c = nextInTree(c, context)) {
                if (!isText(c) || !c->content)
                    continue;
                ++looked;
                length = qsizetype(std::strlen(reinterpret_cast<const char*>(c->content)));
                if (length > 0 && length <= to - from
                    && std::memcmp(bytes + from, c->content, size_t(length)) == 0) {
                    found = c;
                    break;
                }
            }
            if (!found) {
                note(text, quint32(from), source, line);
                return;
            }
            note(text, quint32(from), source, lineOf(found));
            builtInCursor = found;
            from += length;
        }
    }

    // What was written since the last boundary belongs to the instruction that ran then, but
    // for the stylesheet's literal text just before the next instruction (literal text runs
    // without a step of its own): its copy ends what was written, and is the text's.
    void boundary(const xmlNode* literal = nullptr)
    {
        xmlDoc* output = run ? run->mainOutput() : nullptr;
        if (!output)
            return;
        if (frontier) {
            const Current cur = stack.empty() ? Current() : stack.back();
            quint32 source = 0, line = 0;
            bool known = false;
            const auto who = [&] {
                if (!known) {
                    source = sourceOf(cur.inst);
                    line = lineOf(cur.node);
                    known = true;
                }
            };
            const xmlNode* lastText = nullptr;  // the text written last, and where its piece began
            qsizetype lastFrom = 0;
            if (isText(frontier)) {
                const qsizetype length = lengthOf(frontier);
                if (length > frontierLength) {
                    who();
                    noteText(frontier, frontierLength, length, source, line, cur.node);
                    lastText = frontier;
                    lastFrom = frontierLength;
                }
            }
            xmlNode* n = frontier == reinterpret_cast<xmlNode*>(output) ? output->children
                : frontier->type == XML_ELEMENT_NODE && frontier->children ? frontier->children
                                                                           : following(frontier);
            xmlNode* walked = nullptr;
            for (; n; ) {
                who();
                if (isText(n))
                    noteText(n, 0, lengthOf(n), source, line, cur.node);
                else
                    note(n, 0, source, line);
                if (isText(n)) {
                    lastText = n;
                    lastFrom = 0;
                }
                walked = n;
                n = n->type == XML_ELEMENT_NODE && n->children ? n->children : following(n);
            }
            // The last node of a walk in document order is the new deepest last node.
            if (walked)
                frontier = walked;
            // Literal text and xsl:text run without a step: those just before the next
            // instruction end what was written, the last one last.
            qsizetype end = lastText ? lengthOf(lastText) : 0;
            for (const xmlNode* silent = literal; silent && lastText; silent = silent->prev) {
                const xmlNode* text = silent;
                if (isXslt(silent, "text"))
                    text = silent->children;
                else if (silent->type != XML_TEXT_NODE)
                    break;
                if (!text || !text->content)
                    break;
                const qsizetype own = qsizetype(std::strlen(reinterpret_cast<const char*>(text->content)));
                const char* content = reinterpret_cast<const char*>(lastText->content);
                if (own == 0 || end - lastFrom < own
                    || std::memcmp(content + end - own, text->content, size_t(own)) != 0)
                    break;
                end -= own;
                note(lastText, quint32(end), sourceOf(silent), line);
            }
        }
        if (!frontier)
            frontier = deepestLast(output);
        frontierLength = isText(frontier) ? lengthOf(frontier) : 0;
    }

    size_t next = 0;  // into noted, while collecting

    quint32 nameOf(const xmlNode* n, RecordedOutput& out)
    {
        const xmlChar* prefix = n->type == XML_ELEMENT_NODE && n->ns ? n->ns->prefix : nullptr;
        const auto [it, fresh] =
            nameIndex.try_emplace(std::make_pair(n->name, prefix), quint32(out.names.size()));
        if (fresh)
            out.names.push_back(qnameOf(n));
        return it->second;
    }

    // The node's pieces, which were noted in the result's order.
    void piecesOf(const xmlNode* n, RecordedOutput::Item& item, RecordedOutput& out)
    {
        item.piecesFrom = quint32(out.pieces.size());
        // Nodes noted but not kept (merged into the text before them) are passed over; a look
        // a few pieces ahead, so that a node nothing was noted for costs nothing.
        for (size_t ahead = next; ahead < noted.size() && ahead < next + 8; ++ahead)
            if (noted[ahead].node == n) {
                next = ahead;
                break;
            }
        while (next < noted.size() && noted[next].node == n)
            out.pieces.push_back(noted[next++].piece);
        if (out.pieces.size() == item.piecesFrom)
            out.pieces.push_back({0, builtIn, 0});
        // Nearly always one piece, or a few in order: an insertion sort, which allocates nothing.
        for (size_t i = item.piecesFrom + 1; i < out.pieces.size(); ++i)
            for (size_t j = i; j > item.piecesFrom && out.pieces[j].from < out.pieces[j - 1].from; --j)
                std::swap(out.pieces[j], out.pieces[j - 1]);
        item.piecesTo = quint32(out.pieces.size());
    }

    void collect(const xmlNode* n, RecordedOutput& out)
    {
        using Kind = RecordedOutput::Kind;
        for (; n; n = n->next) {
            RecordedOutput::Item item {Kind::Text};
            switch (n->type) {
            case XML_ELEMENT_NODE: {
                item.kind = Kind::Start;
                item.name = nameOf(n, out);
                piecesOf(n, item, out);
                const RecordedOutput::Item start = item;
                out.items.push_back(start);
                collect(n->children, out);
                RecordedOutput::Item end = start;
                end.kind = Kind::End;
                out.items.push_back(end);
                break;
            }
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                item.textFrom = out.texts.size();
                out.texts += reinterpret_cast<const char*>(n->content ? n->content : BAD_CAST "");
                item.textTo = out.texts.size();
                piecesOf(n, item, out);
                out.items.push_back(item);
                break;
            case XML_COMMENT_NODE:
                item.kind = Kind::Comment;
                piecesOf(n, item, out);
                out.items.push_back(item);
                break;
            case XML_PI_NODE:
                item.kind = Kind::Pi;
                item.name = nameOf(n, out);
                piecesOf(n, item, out);
                out.items.push_back(item);
                break;
            default:
                break;
            }
        }
    }
};

OutputRecorder::OutputRecorder() : d(std::make_unique<State>()) { }
OutputRecorder::~OutputRecorder() = default;

void OutputRecorder::started(hooks::Run& run)
{
    d->ctxt = run.context();
    d->run = &run;
    d->mainUrl = d->ctxt && d->ctxt->style && d->ctxt->style->doc ? d->ctxt->style->doc->URL
                                                                 : nullptr;
    OutputSource builtIn;
    builtIn.builtIn = true;
    builtIn.instruction = QStringLiteral("組み込みテンプレート");
    d->sources.push_back(builtIn);
    d->builtIn = 0;
    d->stack.emplace_back();
}

void OutputRecorder::step(const hooks::Step& s, hooks::Run&)
{
    // A template's own stops change nothing here: until its first instruction what is written
    // is its caller's, and the next boundary finds the same.
    if (s.kind == hooks::Step::Kind::TemplateCall || s.kind == hooks::Step::Kind::TemplateStart)
        return;

    d->boundary(s.kind == hooks::Step::Kind::Instruction && s.instruction ? s.instruction->prev
                                                                          : nullptr);
    if (s.kind == hooks::Step::Kind::Instruction && !d->stack.empty())
        d->stack.back() = {s.instruction, s.node};
}

void OutputRecorder::entered(const hooks::Frame& f, hooks::Run&)
{
    if (f.kind != hooks::Frame::Kind::Call)
        return;
    // Until its first instruction, the frame's output is its caller's: what was written since
    // the last boundary is the caller's current instruction's at the next one too.
    d->stack.push_back(d->stack.empty() ? State::Current() : d->stack.back());
}

void OutputRecorder::left(const hooks::Frame& f, hooks::Run&)
{
    if (f.kind != hooks::Frame::Kind::Call || !f.filled)
        return;
    // A template's text after its last instruction.
    d->boundary(f.templ && f.templ->elem ? f.templ->elem->last : nullptr);
    if (d->stack.size() > 1)
        d->stack.pop_back();
}

void OutputRecorder::ended(hooks::Run& run)
{
    d->boundary();
    m_recorded = std::make_unique<RecordedOutput>();
    // About one piece a node, and an element gives two items.
    m_recorded->items.reserve(d->noted.size() * 2);
    m_recorded->pieces.reserve(d->noted.size() + 16);
    if (xmlDoc* output = run.mainOutput())
        d->collect(output->children, *m_recorded);
    m_recorded->sources = std::move(d->sources);
    d = std::make_unique<State>();  // nothing of the engine's is held past the run
}

OutputMap OutputRecorder::map(const QByteArray& out, OutputMethod method)
{
    OutputMap m;
    if (!m_recorded)
        return m;
    const RecordedOutput& r = *m_recorded;
    m.sources = r.sources;
    const char* s = out.constData();
    const qsizetype n = out.size();
    qsizetype at = 0;
    const bool markup = method != OutputMethod::Text;
    const auto add = [&](qsizetype pos, const RecordedOutput::Piece& p) {
        if (!m.runs.empty() && m.runs.back().start == quint32(pos))
            m.runs.back() = {quint32(pos), p.source, p.line, 0};
        else
            m.runs.push_back({quint32(pos), p.source, p.line, 0});
    };
    // Past a tag that starts at i, its literals skipped whole.
    const auto tagEnd = [&](qsizetype i) {
        char quote = 0;
        for (; i < n; ++i) {
            if (quote) {
                if (s[i] == quote)
                    quote = 0;
            } else if (s[i] == '"' || s[i] == '\'') {
                quote = s[i];
            } else if (s[i] == '>') {
                return i + 1;
            }
        }
        return n;
    };
    const auto nameEnds = [&](qsizetype i) {
        return i >= n || s[i] == ' ' || s[i] == '>' || s[i] == '/' || s[i] == '\t' || s[i] == '\n'
            || s[i] == '\r';
    };
    // "<name" and "</name" for every name, made once.
    std::vector<QByteArray> starts, ends;
    for (const QByteArray& name : r.names) {
        starts.push_back('<' + name);
        ends.push_back("</" + name);
    }
    bool lost = false;
    for (const RecordedOutput::Item& item : r.items) {
        if (lost)
            break;
        using Kind = RecordedOutput::Kind;
        if (item.kind == Kind::Start || item.kind == Kind::End) {
            if (!markup)
                continue;
            const QByteArray& open = item.kind == Kind::Start ? starts[item.name] : ends[item.name];
            qsizetype pos = at;
            if (item.kind == Kind::End) {
                // An empty element's tag closed itself, or HTML gives it no end tag.
                qsizetype p = at;
                while (p < n && (s[p] == ' ' || s[p] == '\n' || s[p] == '\r' || s[p] == '\t'))
                    ++p;
                if (!(p + open.size() <= n
                      && std::memcmp(s + p, open.constData(), size_t(open.size())) == 0
                      && nameEnds(p + open.size())))
                    continue;
                pos = p;
            } else {
                for (pos = out.indexOf(open, at); pos >= 0 && !nameEnds(pos + open.size());
                     pos = out.indexOf(open, pos + 1)) { }
                if (pos < 0) {
                    lost = true;
                    break;
                }
            }
            add(pos, r.pieces[item.piecesFrom]);
            at = tagEnd(pos);
            continue;
        }
        if (item.kind == Kind::Comment || item.kind == Kind::Pi) {
            if (!markup)
                continue;
            const QByteArray open =
                item.kind == Kind::Comment ? QByteArray("<!--") : "<?" + r.names[item.name];
            const qsizetype pos = out.indexOf(open, at);
            if (pos < 0) {
                lost = true;
                break;
            }
            add(pos, r.pieces[item.piecesFrom]);
            const qsizetype end = out.indexOf(item.kind == Kind::Comment ? "-->" : ">", pos);
            at = end < 0 ? n : end + (item.kind == Kind::Comment ? 3 : 1);
            continue;
        }
        // Text: character by character, each written as itself or as a reference.
        const char* t = r.texts.constData() + item.textFrom;
        const qsizetype length = item.textTo - item.textFrom;
        size_t piece = item.piecesFrom;
        // Most text is written as it is: found whole right where the output goes on.
        if (length > 0 && at + length <= n && std::memcmp(s + at, t, size_t(length)) == 0
            && (!markup || !std::memchr(t, '&', size_t(length)))) {
            for (; piece < item.piecesTo; ++piece)
                add(at + qsizetype(r.pieces[piece].from), r.pieces[piece]);
            at += length;
            continue;
        }
        for (qsizetype i = 0; i < length && !lost;) {
            qsizetype width = 1;
            const unsigned char lead = static_cast<unsigned char>(t[i]);
            if (lead >= 0xF0)
                width = 4;
            else if (lead >= 0xE0)
                width = 3;
            else if (lead >= 0xC0)
                width = 2;
            width = std::min(width, length - i);
            // Where this character starts in the output.
            qsizetype pos = -1;
            for (qsizetype p = at; p < n;) {
                // In markup a '&' is always a reference: the text's own '&' is written as one.
                if (markup && s[p] == '&') {
                    const qsizetype semi = out.indexOf(';', p);
                    if (semi > p && semi - p <= 12) {
                        pos = p;
                        at = semi + 1;
                        break;
                    }
                }
                if (p + width <= n && std::memcmp(s + p, t + i, size_t(width)) == 0) {
                    pos = p;
                    at = p + width;
                    break;
                }
                if (i > 0)
                    break;  // inside a text nothing else comes between its characters
                // Before a text: markup the tree does not hold (a declaration, a meta element)
                // or the serialiser's indentation.
                p = markup && s[p] == '<' ? tagEnd(p) : p + 1;
            }
            if (pos < 0) {
                lost = true;
                break;
            }
            while (piece < item.piecesTo && r.pieces[piece].from <= quint32(i)) {
                add(pos, r.pieces[piece]);
                ++piece;
            }
            i += width;
        }
    }
    m.complete = !lost;
    m.runs.shrink_to_fit();  // kept for as long as the output is shown
    m_recorded.reset();
    return m;
}

}  // namespace xml
