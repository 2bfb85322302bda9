// The node of an XML text that a caret stands on, read from the markup alone.
#pragma once

#include <QByteArray>

#include <memory>
#include <vector>

namespace editing {

// Child indexes from the document down, as the parsed tree holds the nodes: at the top
// elements, comments and processing instructions; inside an element also each run of text
// (character data and CDATA sections between two other children). Then, on a start tag's
// attribute, its name as written.
// Children as written between two references to entities, as runs: text beside text is one.
struct WrittenRuns {
    qsizetype runs = 0;
    bool startsWithText = false;
    bool endsWithText = false;
    bool operator==(const WrittenRuns&) const = default;
};

// An element whose content refers to a general entity (&name;) holds, in the tree, what the
// reference stands for, which the markup does not tell: such a level of the path keeps its
// children as written, so that the tree's index can be found. Its size grows with the
// references, not with the children.
struct WrittenChildren {
    size_t level = 0;  // the index into path this stands for
    // The children before the first reference, then after each reference (one more than
    // entities). The node path names is the last run of the last of them, or, when that one is
    // empty, the last reference.
    std::vector<WrittenRuns> between = std::vector<WrittenRuns>(1);
    std::vector<QByteArray> entities;
    bool operator==(const WrittenChildren&) const = default;
};

struct NodeAddress {
    std::vector<qsizetype> path;  // empty: the document itself
    QByteArray attribute;
    std::vector<WrittenChildren> written;
    QByteArray entity;         // the caret is on a reference to this general entity
    bool textFollows = false;  // text goes on right after that reference
    // The caret is in the element's start tag, which has these attributes written (a default
    // from the DTD is not).
    bool onStartTag = false;
    std::vector<QByteArray> attributesWritten;
    bool operator==(const NodeAddress& o) const
    {
        return path == o.path && attribute == o.attribute && written == o.written
            && entity == o.entity;
    }
};

// The node holding the character after the caret: utf8 is the text with LF breaks (what the
// parser reads), selStart counts UTF-16 units in front of the caret with a line break as two
// (the panes' SelStart). Outside the root element (prolog, DOCTYPE, white space at the top) it
// is the document.
NodeAddress nodeAddressAt(const QByteArray& utf8, qsizetype selStart);
// The same for the caret's byte offset in utf8 (what the editing component counts in).
NodeAddress nodeAddressAtByte(const QByteArray& utf8, qsizetype at);

// Marks taken on one pass over a text, so that the address of a caret far into it is read
// from the nearest mark before it instead of from the start. Valid for that text only.
class CaretIndex {
public:
    CaretIndex();
    ~CaretIndex();
    CaretIndex(CaretIndex&&) noexcept;
    CaretIndex& operator=(CaretIndex&&) noexcept;
    // One pass over utf8, a mark about every `every` bytes.
    static CaretIndex build(const QByteArray& utf8, qsizetype every = 256 * 1024);
    bool isEmpty() const;
    qsizetype textSize() const;
    // nodeAddressAtByte(utf8, at) for the text it was built for.
    NodeAddress addressAt(const QByteArray& utf8, qsizetype at) const;

    struct Mark;

private:
    std::vector<Mark> m_marks;
    qsizetype m_size = -1;
};

// The byte offset in utf8 (LF breaks) of SelStart's place.
qsizetype byteOffsetOf(const QByteArray& utf8, qsizetype selStart);

}  // namespace editing
