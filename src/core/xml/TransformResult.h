// What a transformation is given and what it returns.
#pragma once

#include "core/xml/EngineJob.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace xml {

// A value given to a top-level xsl:param of the stylesheet.
struct StylesheetParam {
    QString name;  // QName as the stylesheet writes it; its prefix bound on the root element
    QString value;
    // false: value is a string, passed as it stands; true: an XPath expression, evaluated
    // against the source document (a bad one fails the transformation).
    bool xpath = false;
};

// How a transformation is run.
struct TransformOptions {
    // When set, the output's XML declaration or HTML meta charset names this encoding instead
    // of the stylesheet's own: the encoding the result is saved in.
    QByteArray outputEncoding;
    // When set, the transformation can be stopped through it.
    JobControl* control = nullptr;
    // When set, the engine objects of the run are handed over in TransformResult::leftovers
    // instead of being freed before transformNode returns.
    bool keepLeftovers = false;
    // Top-level parameters set for this run; the others keep their defaults.
    std::vector<StylesheetParam> params;
};

// An XPath string literal whose value is value, whatever quotes it holds: 'v', "v", or
// concat() of pieces where it holds both.
QString xpathStringLiteral(const QString& value);

// Outcome of a transformation.
// How the engine serialised a result: xsl:output's method, or html when the stylesheet names
// none and the result's root is an html element in no namespace. Xhtml: XML whose root is the
// XHTML namespace's html element (this engine writes a method of "xhtml" as html).
enum class OutputMethod { Xml, Html, Xhtml, Text };

struct TransformResult {
    bool ok = false;
    QString output;            // the serialised result (only when ok)
    OutputMethod method = OutputMethod::Xml;  // how output was serialised (only when ok)
    QString description;       // the engine's messages for this run, in order (only when !ok)
    bool stopped = false;      // stopped through TransformOptions::control (then !ok)
    bool outOfMemory = false;  // an allocation failed (then !ok)
    Leftovers leftovers;       // with TransformOptions::keepLeftovers
};

}  // namespace xml
