// The node of an XML text that a caret stands on, read from the markup alone.
#pragma once

#include <QByteArray>

#include <vector>

namespace editing {

// Child indexes from the document down, as the parsed tree holds the nodes: at the top
// elements, comments and processing instructions; inside an element also each run of text
// (character data and CDATA sections between two other children). Then, on a start tag's
// attribute, its name as written.
struct NodeAddress {
    std::vector<qsizetype> path;  // empty: the document itself
    QByteArray attribute;
    bool operator==(const NodeAddress&) const = default;
};

// The node holding the character after the caret: utf8 is the text with LF breaks (what the
// parser reads), selStart counts UTF-16 units in front of the caret with a line break as two
// (the panes' SelStart). Outside the root element (prolog, DOCTYPE, white space at the top) it
// is the document.
NodeAddress nodeAddressAt(const QByteArray& utf8, qsizetype selStart);
// The same for the caret's byte offset in utf8 (what the editing component counts in).
NodeAddress nodeAddressAtByte(const QByteArray& utf8, qsizetype at);

// The byte offset in utf8 (LF breaks) of SelStart's place.
qsizetype byteOffsetOf(const QByteArray& utf8, qsizetype selStart);

}  // namespace editing
