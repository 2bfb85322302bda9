// What the files of the document facade share: the document's own state and the writer.
#pragma once

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlEngine_p.h"

#include <algorithm>
#include <vector>

namespace xml {

// Nodes of a document outside its tree (created, removed, replaced by setText): each the top
// of a detached subtree, freed together with the document.
struct NodeStore {
    std::vector<xmlNode*> detached;
    void keep(xmlNode* n) { detached.push_back(n); }
    void forget(xmlNode* n)
    {
        detached.erase(std::remove(detached.begin(), detached.end(), n), detached.end());
    }
};

struct Document::Impl {
    detail::Owned<xmlDoc> doc;  // never null: an empty document is a document without a root
    ParseError error;
    EngineMessages notes;  // of the last parse
    bool hasDeclaration = false;
    QByteArray declaredEncoding;  // as the declaration spells it; empty when it names none
    QByteArray url;               // file URL, percent-encoded; empty when none
    NodeStore nodes;
    detail::LineTable lines;  // filled for ParseMode::Query

    Impl() { reset(); }
    ~Impl() { release(); }

    void release();
    void reset();
    void adopt(xmlDoc* parsed);
};

namespace detail {

// The whole document, or node alone, in encoding, after prefix; error, when given, says why
// that failed.
QByteArray serialise(xmlDoc* doc, xmlNode* node, const char* encoding, int options,
                     bool keepCarriageReturns, QString* error = nullptr,
                     const QByteArray& prefix = {});

constexpr int kSaveOptions = XML_SAVE_AS_XML | XML_SAVE_NO_XHTML;

// How many elements Document::loadText lets end between two writes of what the parse has
// completed; a document with fewer is written whole, as xmlUtf8() writes it.
extern int g_textSliceElements;

}  // namespace detail

}  // namespace xml
