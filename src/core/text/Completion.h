// What the completion list of the stylesheet pane offers at the caret. Everything is decided on
// a bounded window of text around the caret, so that the cost does not grow with the text.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace completion {

enum class Context {
    Content,      // between tags
    ElementName,  // after "<"
    ClosingTag,   // after "</"
    Attribute,    // inside a start tag, between attributes
    Expression,   // inside an expression or pattern attribute of an XSLT element
    Other,        // a comment, CDATA, another attribute's value, ...
};

// The element and attribute names of the XML pane's document, attributes as "@name", sorted.
struct DocumentNames {
    QStringList elements;
    QStringList attributes;
};

struct Place {
    Context context = Context::Content;
    // The word in front of the caret that the list narrows by and that a choice replaces.
    QString typed;
    // The start tag's element (Attribute, Expression) and the attribute holding the caret
    // (Expression).
    QString element;
    QString attribute;
    // Attributes the start tag has already, in front of and behind the caret.
    QStringList present;
    // After "</": the element open at the caret, empty when the window does not show it.
    QString openElement;
};

// How much text in front of the caret the decision reads (UTF-16 units).
constexpr qsizetype kWindowBefore = qsizetype(1) << 18;
// How much behind it (the rest of a start tag).
constexpr qsizetype kWindowAfter = 4096;
// How much of the text's start the namespace prefix is read from.
constexpr qsizetype kHeadLength = 8192;

// The prefix the stylesheet binds to the XSLT namespace, read from its start; "xsl" when it
// binds none, "" when that is the default namespace.
QString xsltPrefix(QStringView head);

// before: the text in front of the caret, ending at it (a window of kWindowBefore is enough);
// after: the text behind it.
Place placeAt(QStringView before, QStringView after, QStringView prefix);

// The candidates of the place, sorted; names may be null.
QStringList candidates(const Place& place, QStringView prefix, const DocumentNames* names);

// Whether the list opens on its own after the last character of `before` was typed.
bool opensOnTyping(const Place& place, QStringView before);

// The element names and attribute names ("@name") of a document's text (UTF-8), in one
// streaming pass that tolerates a text that does not parse, at most `cap` distinct names.
DocumentNames collectNames(QByteArrayView utf8, qsizetype cap = 5000);

}  // namespace completion
