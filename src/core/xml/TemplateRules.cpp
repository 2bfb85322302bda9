/*
 * Works out which template rules of a stylesheet match a node of a loaded document, and finds the
 * tree nodes that an address in the document's text stands for. build() compiles a copy of the
 * stylesheet, opens a transform context over the source document and turns each alternative of
 * each match pattern into a rule; matchesFor() tests those patterns, ranks the hits per mode and
 * sets the engine's own choice beside them. Both ask through one shared context, whose node, mode
 * and state they change, and they keep the source by pointer, so it must outlive the rules.
 * placeAtAddress() stands apart from this: it descends the tree by counting runs of children,
 * allowing for entity references that were replaced by their content.
 */
#include "core/xml/TemplateRules.h"

#include "core/xml/ContextGate_p.h"
#include "core/xml/EngineMessages_p.h"
#include "core/xml/EntityLoader_p.h"
#include "core/xml/TemplateNames_p.h"
#include "core/xml/XmlDocument_p.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>

#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/uri.h>
#include <libxml/valid.h>
#include <libxslt/imports.h>
#include <libxslt/keys.h>
#include <libxslt/pattern.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace xml {

using detail::ErrorScope;
using detail::fromXml;
using detail::Owned;

namespace {

// Every code unit from 0x80 up passes, so the halves of a surrogate pair count as name characters
// too.
bool isNameStart(QChar c)
{
    return c.isLetter() || c == u'_' || c.unicode() >= 0x80;
}
bool isNameChar(QChar c)
{
    return isNameStart(c) || c.isDigit() || c == u'-' || c == u'.';
}
bool isNCName(QStringView s)
{
    // The emptiness test has to come first, because front() needs at least one character.
    if (s.isEmpty() || !isNameStart(s.front()))
        return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return isNameChar(c); });
}
bool isQName(QStringView s)
{
    // Splitting at the first colon is enough to refuse a second one: "a:b:c" leaves "b:c" on the
    // right, and isNCName() does not accept a colon.
    const qsizetype colon = s.indexOf(u':');
    if (colon < 0)
        return isNCName(s);
    return isNCName(s.left(colon)) && isNCName(s.mid(colon + 1));
}

// The pattern without white space outside its literals: a single step reads the same either
// way, and the axis and node test can then be compared as text.
QString withoutBlanks(const QString& s)
{
    QString out;
    out.reserve(s.size());
    // A null quote means the scan is outside a literal; otherwise it holds the character that will
    // close it. So processing-instruction( 'a b' ) loses its outer blanks but keeps the one inside
    // the quotes.
    QChar quote;
    for (QChar c : s) {
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
        } else if (!c.isSpace()) {
            out += c;
        }
    }
    return out;
}

// Whether s holds c outside brackets, parentheses and literals.
bool hasTopLevel(const QString& s, QChar wanted)
{
    // An opening bracket is compared before the depth grows, so it can itself be the wanted
    // character. In "a[b/c]" a search for '[' succeeds, while one for '/' fails because the slash
    // lies at depth 1.
    int depth = 0;
    QChar quote;
    for (QChar c : s) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'[' || c == u'(') {
            if (c == wanted && depth == 0)
                return true;
            ++depth;
        } else if (c == u']' || c == u')') {
            --depth;
        } else if (c == wanted && depth == 0) {
            return true;
        }
    }
    return false;
}

// The elements of a copy and of its original, in step: the copy's nodes get the original's
// true lines (the parser's own stop at 65,535 and give an element the line its tag ends on).
void noteLines(const xmlNode* copy, const xmlNode* original, const Document& doc,
               std::unordered_map<const xmlNode*, qsizetype>& lines)
{
    // The pairing rests on both trees having the same shape, so this has to run before anything is
    // removed from the copy. Nodes other than elements are stepped over in both lists but get no
    // entry.
    while (copy && original) {
        if (copy->type == XML_ELEMENT_NODE) {
            lines.emplace(copy, doc.lineOf(original));
            noteLines(copy->children, original->children, doc, lines);
        }
        copy = copy->next;
        original = original->next;
    }
}

// Takes the place of the context's error handler, so messages raised through that context while
// patterns are tested or keys computed are dropped.
void silentText(void*, const char*, ...) noexcept { }

// Neither output pointer may be null. The name comes back empty for text, comments and documents,
// which nodeLabel() relies on to leave it out.
void nameNode(const xmlNode* node, QString* kind, QString* name)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
        *kind = QStringLiteral("要素");
        break;
    case XML_ATTRIBUTE_NODE:
        *kind = QStringLiteral("属性");
        break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        *kind = QStringLiteral("テキスト");
        break;
    case XML_COMMENT_NODE:
        *kind = QStringLiteral("コメント");
        break;
    case XML_PI_NODE:
        *kind = QStringLiteral("処理命令");
        break;
    default:
        *kind = QStringLiteral("ドキュメント");
        break;
    }
    name->clear();
    // Reading an attribute through xmlNode works here because xmlAttr has the same leading fields,
    // up to and including ns.
    if (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) {
        *name = node->ns && node->ns->prefix
            ? fromXml(node->ns->prefix) + QLatin1Char(':') + fromXml(node->name)
            : fromXml(node->name);
    } else if (node->type == XML_PI_NODE) {
        *name = fromXml(node->name);
    }
}

}  // namespace

std::vector<QString> patternAlternatives(const QString& pattern)
{
    // Split as the engine splits: at '|' outside brackets and literals.
    std::vector<QString> out;
    int level = 0;
    QChar quote;
    qsizetype start = 0;
    // The loop runs one step past the end and sees a made-up '|' there, which flushes the last
    // alternative. "a | b[c|d]" gives "a" at the first bar, skips the bar at level 1, and gives
    // "b[c|d]" at the end.
    for (qsizetype i = 0; i <= pattern.size(); ++i) {
        const QChar c = i < pattern.size() ? pattern.at(i) : QChar(u'|');
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            // At the end position the scan falls through even inside an unclosed literal, so the
            // remaining text is still returned.
            if (i < pattern.size())
                continue;
        }
        if (c == u'\'' || c == u'"')
            quote = c;
        else if (c == u'[')
            ++level;
        else if (c == u']')
            --level;
        else if (c == u'|' && (level == 0 || i == pattern.size())) {
            const QString alt = pattern.mid(start, i - start).trimmed();
            if (!alt.isEmpty())
                out.push_back(alt);
            start = i + 1;
        }
    }
    return out;
}

// Expects a single alternative as patternAlternatives() returns it. The tests run from special to
// general, and whatever none of them recognises, such as id('x'), ends at 0.5.
double defaultPriority(const QString& alternative)
{
    const QString s = withoutBlanks(alternative);
    if (s.isEmpty() || hasTopLevel(s, u'/') || hasTopLevel(s, u'['))
        return 0.5;
    // This is a view into s, so s must stay alive and unchanged while it is in use. At most one
    // axis prefix is cut: "child::item" and "@item" both leave "item".
    QStringView test(s);
    if (test.startsWith(u"child::"))
        test = test.mid(7);
    else if (test.startsWith(u"attribute::"))
        test = test.mid(11);
    else if (test.startsWith(u'@'))
        test = test.mid(1);
    if (test == u"*" || test == u"node()" || test == u"text()" || test == u"comment()"
        || test == u"processing-instruction()")
        return -0.5;
    if (test.startsWith(u"processing-instruction(") && test.endsWith(u')')) {
        // 23 is the length of "processing-instruction(", and chopped(1) takes off the closing
        // parenthesis. For processing-instruction('x') this leaves 'x' with its quotes, and the
        // priority is 0.
        const QStringView literal = test.mid(23).chopped(1);
        // The length test keeps a lone quote from serving as both the opening and the closing one.
        if (literal.size() >= 2 && (literal.front() == u'\'' || literal.front() == u'"')
            && literal.back() == literal.front())
            return 0;
        return 0.5;
    }
    // For "p:*" the last two characters go and "p" is left to be checked as a prefix.
    if (test.endsWith(u":*") && isNCName(test.chopped(2)))
        return -0.25;
    if (isQName(test))
        return 0;
    return 0.5;
}

// The vectors go in step: patterns[i] and ruleMode[i] belong to rules[i], and modeKeys[j] belongs
// to modes[j]. An entry added to one without its partner would make matchesFor() read the wrong
// rule or mode.
struct TemplateRules::Impl {
    Document stylesheetText;  // the pane's text as parsed, for the true lines
    Owned<xsltStylesheet> style;
    Owned<xsltTransformContext> ctxt;
    std::vector<TemplateRule> rules;
    std::vector<xsltCompMatch*> patterns;  // one per rule, compiled against ctxt
    std::vector<QString> modes;
    // The engine's spelling of each mode (dictionary strings of the stylesheet).
    std::vector<std::pair<const xmlChar*, const xmlChar*>> modeKeys;
    std::vector<int> ruleMode;  // index into modes per rule
    bool usesKeys = false;
    // Stays at -1 as long as no key tables have been made.
    double keyTablesMs = -1;
    // Borrowed from the caller of build(); matchesFor() asks it for line numbers.
    const Document* source = nullptr;

    // The patterns are freed first, while the context and the stylesheet they were compiled
    // against still exist. Entries can be null where an alternative did not compile.
    ~Impl()
    {
        for (xsltCompMatch* p : patterns)
            if (p)
                xsltFreeCompMatchList(p);
        patterns.clear();
        ctxt.reset();  // before the stylesheet it refers to
    }
};

TemplateRules::TemplateRules() : d(std::make_unique<Impl>()) { }
TemplateRules::~TemplateRules() = default;

const std::vector<TemplateRule>& TemplateRules::rules() const
{
    return d->rules;
}

const std::vector<QString>& TemplateRules::modes() const
{
    return d->modes;
}

bool TemplateRules::usesKeys() const
{
    return d->usesKeys;
}

double TemplateRules::keyTablesMs() const
{
    return d->keyTablesMs;
}

// Returns null on failure and puts the reason in error, which may itself be null. The order
// matters: lines are recorded before the compile, rules are collected before the key tables are
// considered, and rules get their mode index once the set of modes is complete.
std::unique_ptr<TemplateRules> TemplateRules::build(const Document& source,
                                                    const QByteArray& xslUtf8,
                                                    const QString& xslPath, QString* error)
{
    initEngine();
    // Returning nullptr lets each failure be reported and left in one statement.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return nullptr;
    };
    if (!source.handle() || !xmlDocGetRootElement(source.handle()))
        return fail(QStringLiteral("XMLが読み込めません。"));
    std::unique_ptr<TemplateRules> result(new TemplateRules);
    Impl& d = *result->d;
    d.source = &source;
    // Must be in place before the compile, since the failure texts below are built from the
    // messages it holds.
    ErrorScope scope;
    if (!xslPath.isEmpty())
        d.stylesheetText.setUrl(xslPath);
    if (!d.stylesheetText.loadXMLUtf8(xslUtf8, ParseMode::Query))
        return fail(QStringLiteral("XSLが読み込めません。") + d.stylesheetText.parseError().reason);
    // The engine takes the tree it compiles over: it gets a copy, as for a run.
    Owned<xmlDoc> copy(xmlCopyDoc(d.stylesheetText.handle(), 1));
    if (!copy)
        return fail(QStringLiteral("out of memory"));
    // Relative imports and includes need a base, and the current directory serves when the text
    // has no URL.
    if (!copy->URL) {
        QByteArray url = QUrl::fromLocalFile(QDir::currentPath()).toEncoded();
        // Resolving a relative reference replaces everything after the last slash: "b.xsl" against
        // "/w/" gives "/w/b.xsl", but against "/w" it gives "/b.xsl".
        if (!url.endsWith('/'))
            url += '/';
        // The document frees its URL with libxml's own allocator, so the string has to come from
        // there too.
        copy->URL = xmlStrdup(detail::toXml(url));
    }
    const QByteArray mainUrl(reinterpret_cast<const char*>(copy->URL));
    const xmlChar* copyUrl = nullptr;  // the compiled stylesheet's own, once it has it
    std::unordered_map<const xmlNode*, qsizetype> lines;
    // Done before the compile, because the engine removes nodes from the tree it compiles and the
    // two trees would then no longer run in step.
    noteLines(copy->children, d.stylesheetText.handle()->children, d.stylesheetText, lines);
    // Only lent at this point: when the compile fails, the copy is still ours to free, and its URL
    // can still be read for the message.
    d.style.reset(xsltParseStylesheetDoc(copy.get()));
    if (!d.style) {
        const QString why = describeTransform(detail::messagesOf(scope.messages(), fromXml(copy->URL), EngineMessage::Stage::Transform));
        return fail(why.isEmpty() ? QStringLiteral("The stylesheet is not a valid XSLT stylesheet.")
                                  : why);
    }
    // From here the stylesheet owns the tree and frees it; keeping it here as well would free it
    // twice.
    copy.release();
    copyUrl = d.style->doc ? d.style->doc->URL : nullptr;
    // A stylesheet can come back although errors were counted. They are fatal here unless it runs
    // in forwards-compatible mode.
    if (!d.style->forwards_compatible && d.style->errors > 0) {
        const QString why = describeTransform(detail::messagesOf(scope.messages(), QString::fromUtf8(mainUrl), EngineMessage::Stage::Transform));
        return fail(why.isEmpty() ? QStringLiteral("The stylesheet is not a valid XSLT stylesheet.")
                                  : why);
    }
    d.ctxt.reset(detail::newTransformContext(d.style.get(), source.handle(),
                                             detail::hasElementOrder(source.handle())));
    if (!d.ctxt)
        return fail(QStringLiteral("out of memory"));
    xsltSetCtxtSecurityPrefs(detail::securityPrefs(), d.ctxt.get());
    xsltSetTransformErrorFunc(d.ctxt.get(), nullptr, silentText);

    bool keyInPatterns = false;  // as the first step or in a predicate
    // The import tree in the order the engine searches it: highest precedence first.
    std::vector<xsltStylesheet*> cascade;
    for (xsltStylesheet* s = d.style.get(); s; s = xsltNextImport(s))
        cascade.push_back(s);
    // The map removes duplicates and sorts by name. The default mode is put in beforehand under
    // the empty name, so it is always index 0, even when no rule uses it.
    std::map<QString, std::pair<const xmlChar*, const xmlChar*>> modes;
    modes.emplace(QString(), std::pair<const xmlChar*, const xmlChar*>(nullptr, nullptr));
    for (size_t level = 0; level < cascade.size(); ++level) {
        std::vector<xsltTemplate*> templates;
        for (xsltTemplate* t = cascade[level]->templates; t; t = t->next)
            templates.push_back(t);
        std::reverse(templates.begin(), templates.end());  // the list is newest first
        for (xsltTemplate* t : templates) {
            // A template without a pattern can only be called by name, so it yields no rule and
            // its mode is not listed.
            if (!t->match)
                continue;
            const QString match = fromXml(t->match);
            const QString mode = detail::expandedName(t->mode, t->modeURI);
            modes.emplace(mode, std::make_pair(t->mode, t->modeURI));
            // Each alternative becomes a rule of its own, because its default priority can differ
            // from the others': "a|node()" gives 0 and -0.5. Both rules share one engineTemplate,
            // by which they are recognised as the same template later.
            for (const QString& alternative : patternAlternatives(match)) {
                TemplateRule rule;
                rule.module = QDir::toNativeSeparators(detail::moduleOf(t, copyUrl));
                // The map knows just the elements of the main stylesheet. A template from an
                // imported or included module is not found there and gets the parser's line
                // number.
                const auto known = lines.find(t->elem);
                rule.line = known != lines.end() ? known->second
                                                 : (t->elem ? xmlGetLineNo(t->elem) : 0);
                rule.pattern = alternative;
                rule.match = match;
                rule.name = detail::expandedName(t->name, t->nameURI);
                rule.mode = mode;
                rule.priorityGiven = t->priority != XSLT_PAT_NO_PRIORITY;
                rule.priority = rule.priorityGiven ? double(t->priority)
                                                   : defaultPriority(alternative);
                // Larger means stronger: with three stylesheets in the cascade, levels 0, 1 and 2
                // get precedence 3, 2 and 1.
                rule.precedence = int(cascade.size() - level);
                rule.position = t->position;
                rule.engineTemplate = t;
                const QByteArray text = alternative.toUtf8();
                // The template element is passed so that prefixes in the pattern resolve through
                // the namespace declarations in scope there.
                xsltCompMatch* compiled =
                    xsltCompilePattern(detail::toXml(text), t->elem ? t->elem->doc : nullptr,
                                       t->elem, cascade[level], d.ctxt.get());
                // The word boundary keeps out names such as "monkey(", and blanks before the
                // parenthesis are allowed.
                static const QRegularExpression keyCall(QStringLiteral("\\bkey\\s*\\("));
                if (alternative.contains(keyCall))
                    keyInPatterns = true;
                d.rules.push_back(std::move(rule));
                // Stored even when null, so that the index still fits the rule just added;
                // matchesFor() skips such an entry.
                d.patterns.push_back(compiled);
            }
        }
    }
    // A run counts the key declarations before it starts; without the count the engine makes
    // no key table, and a key() pattern would match nothing. The tables are made here, once,
    // rather than by whichever question comes first.
    d.ctxt->nbKeys = 0;
    d.ctxt->hasTemplKeyPatterns = 0;
    for (xsltStylesheet* s : cascade) {
        for (auto* k = static_cast<xsltKeyDef*>(s->keys); k; k = k->next)
            ++d.ctxt->nbKeys;
        if (s->keyMatch)
            d.ctxt->hasTemplKeyPatterns = 1;
    }
    // Building the tables can be costly on a large document, so it is done when a pattern calls
    // key() and a declaration exists for it to use.
    d.usesKeys = keyInPatterns && d.ctxt->nbKeys > 0;
    if (d.usesKeys) {
        QElapsedTimer t;
        t.start();
        d.ctxt->node = reinterpret_cast<xmlNode*>(source.handle());
        xsltInitAllDocKeys(d.ctxt.get());
        // An error while evaluating a key expression can leave the context stopped, and later
        // questions use the same context.
        d.ctxt->state = XSLT_STATE_OK;
        d.keyTablesMs = double(t.nsecsElapsed()) / 1e6;
    }
    // One pass over the sorted map fills both vectors, which gives them the same order.
    for (const auto& [name, key] : modes) {
        d.modes.push_back(name);
        d.modeKeys.push_back(key);
    }
    d.ruleMode.reserve(d.rules.size());
    // The search cannot miss, because each rule's mode was put into the map when the rule was
    // made.
    for (const TemplateRule& r : d.rules)
        d.ruleMode.push_back(int(std::find(d.modes.begin(), d.modes.end(), r.mode)
                                 - d.modes.begin()));
    return result;
}

// Lends the context the mode asked for, lets the engine search, then puts the previous mode back.
// Null means a null node, a mode index out of range, or no matching rule. The template returned
// belongs to the stylesheet and must not be freed.
_xsltTemplate* TemplateRules::engineChoice(_xmlNode* node, int mode)
{
    if (!node || mode < 0 || mode >= int(d->modes.size()))
        return nullptr;
    xsltTransformContext* c = d->ctxt.get();
    ErrorScope scope;
    const xmlChar* savedMode = c->mode;
    const xmlChar* savedUri = c->modeURI;
    // The engine compares mode names by address, as interned strings, so it has to be given its
    // own pointers; an equal name converted back from QString would not match.
    c->mode = d->modeKeys[size_t(mode)].first;
    c->modeURI = d->modeKeys[size_t(mode)].second;
    c->node = node;
    // The null stylesheet argument starts the search at the main stylesheet instead of below a
    // given import.
    xsltTemplate* t = xsltGetTemplate(c, node, nullptr);
    c->mode = savedMode;
    c->modeURI = savedUri;
    c->state = XSLT_STATE_OK;
    return t;
}

// The node must belong to the source document given to build(). Matching and ranking are done here
// to show every candidate, and engineChoice() is asked separately, so winner and enginePick are
// found independently of each other.
NodeMatches TemplateRules::matchesFor(_xmlNode* node)
{
    NodeMatches out;
    if (!node)
        return out;
    out.found = true;
    nameNode(node, &out.kind, &out.name);
    out.line = d->source->lineOf(node);
    xsltTransformContext* c = d->ctxt.get();
    ErrorScope scope;
    c->node = node;
    std::vector<std::vector<int>> perMode(d->modes.size());
    for (size_t i = 0; i < d->rules.size(); ++i) {
        xsltCompMatch* p = d->patterns[i];
        // The patterns were compiled without a mode, so the test ignores modes and ruleMode
        // decides the list. Anything but 1, including the engine's -1 for an error, counts as no
        // match.
        if (p && xsltTestCompMatchList(c, node, p) == 1)
            perMode[size_t(d->ruleMode[i])].push_back(int(i));
    }
    c->state = XSLT_STATE_OK;
    // Import precedence outranks priority, however high: a rule at precedence 2 with priority -0.5
    // beats one at precedence 1 with priority 10.
    const auto better = [this](int a, int b) {
        const TemplateRule& x = d->rules[size_t(a)];
        const TemplateRule& y = d->rules[size_t(b)];
        if (x.precedence != y.precedence)
            return x.precedence > y.precedence;
        // Compared as the engine keeps them, in single precision.
        if (float(x.priority) != float(y.priority))
            return float(x.priority) > float(y.priority);
        return x.position > y.position;  // the last one in the stylesheet
    };
    for (size_t m = 0; m < d->modes.size(); ++m) {
        ModeMatches mm;
        mm.mode = d->modes[m];
        mm.matches = std::move(perMode[m]);
        // Alternatives of one template with a given priority tie on all three criteria; the stable
        // sort keeps them in the order they have in the pattern.
        std::stable_sort(mm.matches.begin(), mm.matches.end(), better);
        if (!mm.matches.empty()) {
            mm.winner = mm.matches.front();
            const TemplateRule& w = d->rules[size_t(mm.winner)];
            for (int other : mm.matches) {
                const TemplateRule& o = d->rules[size_t(other)];
                // Two alternatives of the same template are no conflict, since the same body runs
                // either way. A conflict means that position alone decided between different
                // templates.
                if (o.engineTemplate != w.engineTemplate && o.precedence == w.precedence
                    && float(o.priority) == float(w.priority))
                    mm.conflict = true;
            }
        }
        // Asked even when the list is empty, so that a choice the tests above did not foresee
        // still shows.
        if (xsltTemplate* picked = engineChoice(node, int(m))) {
            const auto among = std::find_if(mm.matches.begin(), mm.matches.end(), [&](int r) {
                return d->rules[size_t(r)].engineTemplate == picked;
            });
            // The matches are already ranked, so this is the strongest matching alternative of the
            // chosen template.
            if (among != mm.matches.end()) {
                mm.enginePick = *among;
            } else {
                // None of the template's alternatives matched above, so its first rule stands for
                // it.
                for (size_t r = 0; r < d->rules.size(); ++r)
                    if (d->rules[r].engineTemplate == picked) {
                        mm.enginePick = int(r);
                        break;
                    }
            }
        }
        // Modes without a match are added too, which keeps the indices the same as in modes().
        out.modes.push_back(std::move(mm));
    }
    return out;
}

namespace {

// Directly under the document other nodes, such as the DTD, take no place in the count.
bool countsAtTop(const xmlNode* n)
{
    return n->type == XML_ELEMENT_NODE || n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE;
}
bool isText(const xmlNode* n)
{
    return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
}
QByteArray qualifiedName(const xmlAttr* a)
{
    QByteArray name;
    if (a->ns && a->ns->prefix)
        name = QByteArray(reinterpret_cast<const char*>(a->ns->prefix)) + ':';
    name += reinterpret_cast<const char*>(a->name);
    return name;
}

}  // namespace

namespace {

// The child of parent that opens run `wanted` (see nodeAtAddress).
xmlNode* childRun(xmlNode* parent, qsizetype wanted)
{
    // Neighbouring text and CDATA nodes make one run, numbered from 0. With the children text,
    // CDATA, element b and text, b is run 1 and the last text is run 2. A negative or too large
    // number gives null.
    const bool top = parent->type == XML_DOCUMENT_NODE || parent->type == XML_HTML_DOCUMENT_NODE;
    qsizetype index = -1;
    bool inText = false;
    for (xmlNode* c = parent->children; c; c = c->next) {
        if (top && !countsAtTop(c))
            continue;
        if (isText(c)) {
            if (inText)
                continue;
            inText = true;
        } else {
            inText = false;
        }
        if (++index == wanted)
            return c;
    }
    return nullptr;
}

// Compares the name with its prefix. Namespace declarations are not found this way, because libxml
// keeps them apart from the attributes.
xmlAttr* attributeNamed(xmlNode* element, const QByteArray& name)
{
    for (xmlAttr* a = element->properties; a; a = a->next)
        if (qualifiedName(a) == name)
            return a;
    return nullptr;
}

// The file an entity's or a DTD's URI names: a local path, or what the catalog maps it to (the
// parser never reads the network, so an installed copy is what it read).
QString fileOfUri(const xmlChar* uri)
{
    if (!uri)
        return QString();
    const QByteArray text(reinterpret_cast<const char*>(uri));
    const QUrl u = QUrl::fromEncoded(text);
    if (u.isLocalFile())
        return u.toLocalFile();
    // An empty scheme means a plain or relative path, and a single letter is a Windows drive, as
    // in "C:/x.dtd"; both are returned as they are.
    if (u.scheme().size() <= 1)
        return QString::fromUtf8(text);
    const QString installed = detail::catalogFile(u.toString());
    return installed.isEmpty() ? u.toString() : installed;
}

// The runs a level's children as written stand for in the tree, once each reference is
// replaced by the entity's content (text beside text is one run).
struct Runs {
    qsizetype count = 0;
    bool inText = false;
    void add(bool text)
    {
        if (text && inText)
            return;
        inText = text;
        ++count;
    }
    void add(const editing::WrittenRuns& w)
    {
        // An empty stretch must leave inText alone, so that the text on either side of it still
        // counts as one run.
        if (w.runs == 0)
            return;
        // A stretch that starts with text right after text shares its first run: three such runs
        // add two.
        count += w.startsWithText && inText ? w.runs - 1 : w.runs;
        inText = w.endsWithText;
    }
};

// By default last lies before first, which means no runs at all; an unknown or empty entity ends
// up the same way.
struct Expansion {
    qsizetype first = 0;  // the runs the node as written stands for
    qsizetype last = -1;
    bool joinsBefore = false;  // a reference's first run goes on from the text before it
    bool endsInText = false;
    xmlEntity* entity = nullptr;  // when it is a reference
};

// between holds the stretches around the references, so entities[k - 1] stands before between[k].
// out is overwritten on the way and finally describes the last reference or the last run written
// after it. For "ab&e;" with e holding "cd" and an element, the text is run 0 and the element run
// 1, so first is 0, last is 1 and joinsBefore is set.
Expansion expand(xmlDoc* doc, const editing::WrittenChildren& w)
{
    Runs runs;
    Expansion out;
    for (size_t k = 0; k < w.between.size(); ++k) {
        if (k > 0) {
            // The reference before this stretch.
            const QByteArray& name = w.entities[k - 1];
            xmlEntity* entity =
                xmlGetDocEntity(doc, reinterpret_cast<const xmlChar*>(name.constData()));
            const qsizetype before = runs.count;
            const bool textBefore = runs.inText;
            bool firstText = false;
            bool firstChild = true;
            for (const xmlNode* c = entity ? entity->children : nullptr; c; c = c->next) {
                if (firstChild)
                    firstText = isText(c);
                firstChild = false;
                runs.add(isText(c));
                // Ends at the entity's own last child, even if the sibling chain goes on.
                if (c == entity->last)
                    break;
            }
            out.joinsBefore = textBefore && firstText;
            // When the entity's text merges with the text before it, its first run is the one
            // already counted, hence one less.
            out.first = out.joinsBefore ? before - 1 : before;
            out.last = runs.count - 1;
            out.endsInText = runs.inText;
            out.entity = entity;
        }
        // Something written after the reference means the address is not that reference, so its
        // details are cleared and the latest run is taken.
        if (w.between[k].runs > 0) {
            runs.add(w.between[k]);
            out = Expansion();
            out.first = out.last = runs.count - 1;
        }
    }
    return out;
}

NodeOrigin entityOrigin(const xmlEntity* entity, const xmlNode* node)
{
    NodeOrigin o;
    o.kind = NodeOrigin::Kind::Entity;
    o.entity = fromXml(entity->name);
    // An internal entity has no file of its own, so file and line are filled in for external ones
    // alone. A line of 0 means the parser recorded none for the node.
    if (entity->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY) {
        o.file = fileOfUri(entity->URI);
        // Inside the entity the parser counted the entity's own lines.
        o.line = node->type == XML_ELEMENT_NODE || node->line > 0 ? qsizetype(xmlGetLineNo(node))
                                                                   : 0;
    }
    return o;
}

// The attribute declaration that gave an element's attribute its value, and where it is.
NodeOrigin dtdDefaultOrigin(xmlDoc* doc, const xmlNode* element, const xmlAttr* attribute)
{
    NodeOrigin o;
    o.kind = NodeOrigin::Kind::DtdDefault;
    const xmlChar* prefix = attribute->ns ? attribute->ns->prefix : nullptr;
    // A DTD knows elements by their names as written, prefix included, so "p:item" is looked up in
    // full. The qualified bytes have to live as long as elementName points into them.
    const xmlChar* elementName = element->name;
    QByteArray qualified;
    if (element->ns && element->ns->prefix) {
        qualified = QByteArray(reinterpret_cast<const char*>(element->ns->prefix)) + ':'
            + reinterpret_cast<const char*>(element->name);
        elementName = reinterpret_cast<const xmlChar*>(qualified.constData());
    }
    o.element = fromXml(elementName);
    // The internal subset is asked first because its declarations take precedence over the
    // external ones. An empty file in the result stands for it.
    if (doc->intSubset && xmlGetDtdQAttrDesc(doc->intSubset, elementName, attribute->name, prefix))
        return o;  // the pane's own DOCTYPE
    if (doc->extSubset && doc->extSubset->SystemID) {
        // A relative system identifier is resolved against the document's URL; if that fails, it
        // is used as it stands.
        Owned<xmlChar> uri(xmlBuildURI(doc->extSubset->SystemID, doc->URL));
        o.file = fileOfUri(uri ? uri.get() : doc->extSubset->SystemID);
    }
    // The declaration may also have come from a file pulled in by a parameter entity, so those
    // files are listed as candidates, not as a definite place.
    for (xmlDtd* dtd : {doc->intSubset, doc->extSubset}) {
        if (!dtd || !dtd->pentities)
            continue;
        // The callback has to be free of captures to pass as a C function pointer, so the result
        // travels through the data argument.
        xmlHashScan(static_cast<xmlHashTable*>(dtd->pentities),
                    [](void* payload, void* data, const xmlChar*) {
                        const auto* e = static_cast<const xmlEntity*>(payload);
                        if (e->etype == XML_EXTERNAL_PARAMETER_ENTITY && e->URI)
                            static_cast<NodeOrigin*>(data)->modules.push_back(fileOfUri(e->URI));
                    },
                    &o);
    }
    // unique() drops neighbours only, and a hash scan has no useful order, so the list is sorted
    // first.
    std::sort(o.modules.begin(), o.modules.end());
    o.modules.erase(std::unique(o.modules.begin(), o.modules.end()), o.modules.end());
    return o;
}

}  // namespace

// nodes and origins are filled in pairs and have the same length. An address that leads nowhere
// gives an empty place, and an empty path gives the document itself.
NodePlace placeAtAddress(const Document& document, const editing::NodeAddress& address)
{
    NodePlace place;
    xmlDoc* d = document.handle();
    if (!d)
        return place;
    // Works because xmlDoc begins with the same fields as xmlNode, including type and children.
    xmlNode* cur = reinterpret_cast<xmlNode*>(d);
    Expansion last;
    for (size_t level = 0; level < address.path.size(); ++level) {
        const auto written = std::find_if(address.written.begin(), address.written.end(),
                                          [level](const editing::WrittenChildren& w) {
                                              return w.level == level;
                                          });
        // The index in the path holds unless this level has a written form with references; then
        // the run is computed from the expansion.
        qsizetype wanted = address.path[level];
        last = Expansion();
        if (written != address.written.end()) {
            last = expand(d, *written);
            wanted = last.first;
        }
        xmlNode* found = childRun(cur, wanted);
        if (!found)
            return place;
        // Only the last level can name the reference itself; on the levels above, the address just
        // passes through what the entity brought in.
        const bool atReference = level + 1 == address.path.size() && !address.entity.isEmpty();
        if (!atReference) {
            cur = found;
            continue;
        }
        // What the reference brings in: its elements, comments, instructions and the text that
        // is its own; only text that runs on into the pane's when there is nothing else.
        if (!last.entity || last.last < last.first)
            return place;
        std::vector<xmlNode*> all;
        std::vector<xmlNode*> own;
        // From the first run on, one node a run (the first of a run of text).
        xmlNode* n = found;
        // After a text run the remaining nodes of that run are skipped, so n stands on the first
        // node of the next run each time.
        for (qsizetype run = last.first; run <= last.last && n; ++run) {
            if (run > last.first) {
                const bool text = isText(n);
                n = n->next;
                while (n && text && isText(n))
                    n = n->next;
                if (!n)
                    break;
            }
            all.push_back(n);
            // For "ab&e;cd" with e holding "x", an element and "y", the tree has "abx", the
            // element and "ycd". Both texts are shared with their surroundings, so the element
            // alone is the entity's own.
            const bool joined = isText(n)
                && ((run == last.first && last.joinsBefore)
                    || (run == last.last && last.endsInText && address.textFollows));
            if (!joined)
                own.push_back(n);
        }
        const std::vector<xmlNode*>& nodes = own.empty() ? all : own;
        const auto element = std::find_if(nodes.begin(), nodes.end(), [](const xmlNode* n) {
            return n->type == XML_ELEMENT_NODE;
        });
        // An index into the list of nodes: the first element, or 0 when there is none.
        place.preferred = element != nodes.end() ? size_t(element - nodes.begin()) : 0;
        for (xmlNode* n : nodes) {
            place.nodes.push_back(n);
            place.origins.push_back(entityOrigin(last.entity, n));
        }
        return place;
    }
    if (!address.attribute.isEmpty()) {
        if (cur->type != XML_ELEMENT_NODE)
            return place;
        xmlAttr* a = attributeNamed(cur, address.attribute);
        if (!a)
            return place;
        place.nodes.push_back(reinterpret_cast<xmlNode*>(a));
        // A default origin marks a node that is written in the document's own text.
        place.origins.emplace_back();
        return place;
    }
    place.nodes.push_back(cur);
    place.origins.emplace_back();
    // An attribute of the tree that is missing among the written ones was supplied by a DTD
    // default. These follow the element, which stays at the front of the list.
    if (address.onStartTag && cur->type == XML_ELEMENT_NODE) {
        for (xmlAttr* a = cur->properties; a; a = a->next) {
            if (std::find(address.attributesWritten.begin(), address.attributesWritten.end(),
                          qualifiedName(a))
                != address.attributesWritten.end())
                continue;
            place.nodes.push_back(reinterpret_cast<xmlNode*>(a));
            place.origins.push_back(dtdDefaultOrigin(d, cur, a));
        }
    }
    return place;
}

// The node must not be null. An element "item" gives "要素 item", while a text node gives its kind
// alone.
QString nodeLabel(const _xmlNode* node)
{
    QString kind;
    QString name;
    nameNode(node, &kind, &name);
    return name.isEmpty() ? kind : kind + QLatin1Char(' ') + name;
}

// Without written forms in the address, the path counts runs as they are in the tree. With an
// attribute name the result is really an xmlAttr, so its type has to be checked before fields
// specific to xmlNode are used.
_xmlNode* nodeAtAddress(const Document& doc, const std::vector<qsizetype>& path,
                        const QByteArray& attribute)
{
    editing::NodeAddress address;
    address.path = path;
    address.attribute = attribute;
    const NodePlace place = placeAtAddress(doc, address);
    return place.nodes.empty() ? nullptr : place.nodes.front();
}

}  // namespace xml
