// A seam for tests: makes one of the functions that the engine calls back throw, so that a test
// can show the exception ends at that function's edge and the call fails with a message.
#pragma once

namespace xml::testing {

enum class Callback {
    None,
    EntityLoader,    // external entities and DTDs
    DocumentLoader,  // document(), xsl:import, xsl:include
    NodeSet,         // msxsl:node-set
    ErrorHandler,    // libxml2's structured errors
    XsltText,        // libxslt's text messages
};

// Until called again with Callback::None, every call of that callback throws, on any thread.
void throwInCallback(Callback which);

}  // namespace xml::testing
