// Places in an XML text read from the markup alone, without parsing: fast on a big pane and
// usable while the text is not well-formed.
#pragma once

#include <QString>

namespace editing {

// The absolute path of the element at pos (SelStart): "/a/b[2]/c", names with their prefixes
// as written, a position wherever an element has a sibling of the same name. The element at
// pos is the one whose start or end tag holds the character after the caret, else the one
// whose content holds the caret. Empty outside the root element.
QString elementPathAt(const QString& text, qsizetype pos);

}  // namespace editing
