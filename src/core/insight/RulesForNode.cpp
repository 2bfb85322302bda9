#include "core/insight/RulesForNode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <cctype>
#include <map>
#include <memory>
#include <mutex>

namespace insight {

namespace {

// Only the worker thread touches it, as it does the document the rules refer to.
struct RuleContext {
    std::shared_ptr<xml::Document> doc;  // the context points into it: it goes last
    size_t xslHash = 0;
    qsizetype xslSize = 0;
    QString xslPath;
    std::unique_ptr<xml::TemplateRules> rules;
    ~RuleContext() { rules.reset(); }
};

RuleContext*& ruleContext()
{
    static RuleContext* c = nullptr;
    return c;
}

void dropOnWorker()
{
    transform::TransformJob job([](xml::JobControl&) {
        delete ruleContext();
        ruleContext() = nullptr;
    });
    job.letRun();
}

void registerExit()
{
    static std::once_flag once;
    // Queued before the worker ends, so that the context goes on the thread that made it.
    std::call_once(once, [] { qAddPostRoutine(dropOnWorker); });
}

// The line of the first attribute-list declaration for element in text; 0: none. The
// declaration may also come through a parameter entity, which this does not follow.
qsizetype attlistLine(const QByteArray& text, const QString& element)
{
    const QByteArray name = element.toUtf8();
    qsizetype at = 0;
    while ((at = text.indexOf("<!ATTLIST", at)) >= 0) {
        qsizetype p = at + 9;
        const qsizetype blanks = p;
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text.at(p))))
            ++p;
        if (p > blanks && text.mid(p, name.size()) == name
            && (p + name.size() >= text.size()
                || std::isspace(static_cast<unsigned char>(text.at(p + name.size())))))
            return text.left(at).count('\n') + 1;
        at = p;
    }
    return 0;
}

// Where each default's declaration is: in the pane's DOCTYPE or in the DTD's file.
void findDeclarations(RulesAnswer& a, const QByteArray& paneText)
{
    std::map<QString, QByteArray> files;
    auto locate = [&](xml::NodeOrigin& o) {
        if (o.kind != xml::NodeOrigin::Kind::DtdDefault || o.element.isEmpty())
            return;
        if (o.file.isEmpty()) {
            const qsizetype end = paneText.indexOf("]>");
            o.line = attlistLine(end >= 0 ? paneText.left(end) : paneText, o.element);
            return;
        }
        auto lineIn = [&](const QString& file) {
            auto known = files.find(file);
            if (known == files.end()) {
                QFile f(file);
                known = files.emplace(file, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray())
                            .first;
            }
            return attlistLine(known->second, o.element);
        };
        o.line = lineIn(o.file);
        // Else in one of the modules the DTD brings in through parameter entities.
        for (const QString& module : o.modules) {
            if (o.line > 0)
                break;
            if ((o.line = lineIn(module)) > 0)
                o.file = module;
        }
    };
    for (NodeChoice& c : a.choices)
        locate(c.origin);
    locate(a.origin);
}

}  // namespace

RulesAnswer rulesForNode(QByteArray xmlUtf8, quint64 xmlGeneration, const QByteArray& xslUtf8,
                         const QString& xslPath, const editing::NodeAddress& address,
                         int choice, const QString& xmlPath)
{
    registerExit();
    auto answer = std::make_shared<RulesAnswer>();
    const QByteArray paneText = xmlUtf8;  // shared, not copied
    transform::TransformJob job(
        std::move(xmlUtf8), xmlGeneration,
        [=](const transform::Source& source, xml::JobControl&) {
            RulesAnswer& a = *answer;
            if (!source.parsed) {
                a.error = QStringLiteral("XMLが読み込めません。") + source.doc->parseError().reason;
                return;
            }
            RuleContext*& c = ruleContext();
            const size_t hash = qHash(xslUtf8, 0x72756c6573);
            if (c && (c->doc != source.doc || c->xslHash != hash || c->xslSize != xslUtf8.size()
                      || c->xslPath != xslPath)) {
                delete c;
                c = nullptr;
            }
            if (!c) {
                QElapsedTimer t;
                t.start();
                auto fresh = std::make_unique<RuleContext>();
                fresh->doc = source.doc;
                fresh->xslHash = hash;
                fresh->xslSize = xslUtf8.size();
                fresh->xslPath = xslPath;
                fresh->rules = xml::TemplateRules::build(*source.doc, xslUtf8, xslPath, &a.error);
                a.contextMs = double(t.nsecsElapsed()) / 1e6;
                if (!fresh->rules)
                    return;
                a.keyTablesMs = fresh->rules->keyTablesMs();
                c = fresh.release();
            }
            QElapsedTimer t;
            t.start();
            const xml::NodePlace place = xml::placeAtAddress(*source.doc, address);
            if (place.nodes.empty()) {
                // A reference to an entity that did not load, or to an empty one.
                a.error = address.entity.isEmpty()
                    ? QStringLiteral("この位置のノードが見つかりません。")
                    : QStringLiteral("参照 &%1; が持ち込むノードはありません。")
                          .arg(QString::fromUtf8(address.entity));
                return;
            }
            a.chosen = choice >= 0 && size_t(choice) < place.nodes.size() ? choice
                                                                          : int(place.preferred);
            for (size_t i = 0; i < place.nodes.size(); ++i)
                a.choices.push_back({xml::nodeLabel(place.nodes[i]), place.origins[i]});
            a.origin = place.origins[size_t(a.chosen)];
            _xmlNode* node = place.nodes[size_t(a.chosen)];
            a.node = c->rules->matchesFor(node);
            a.matchMs = double(t.nsecsElapsed()) / 1e6;
            a.rules = c->rules->rules();
            a.modes = c->rules->modes();
            a.ok = true;
        },
        xmlPath);
    // The question itself takes milliseconds; only a new context (its first key() tables)
    // takes longer, and the engine cannot be stopped inside it.
    job.result();
    findDeclarations(*answer, paneText);
    return std::move(*answer);
}

void forgetRuleContext()
{
    dropOnWorker();
}

QString describeMatch(const xml::ModeMatches& mode, const std::vector<xml::TemplateRule>& rules,
                      int rule)
{
    QStringList words;
    if (rule == mode.winner)
        words << QStringLiteral("適用");
    if (mode.conflict && mode.winner >= 0) {
        const xml::TemplateRule& w = rules[size_t(mode.winner)];
        const xml::TemplateRule& r = rules[size_t(rule)];
        if (r.precedence == w.precedence && float(r.priority) == float(w.priority))
            words << QStringLiteral("競合");
    }
    if (rule == mode.enginePick && (mode.conflict || !mode.agrees()))
        words << QStringLiteral("エンジンの選択");
    return words.join(QLatin1Char(' '));
}

}  // namespace insight
