// Deterministic auction-style test documents.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// An auction site document of about targetBytes bytes (UTF-8, tab-indented, CR-free): people,
// items with long descriptions in six regions, categories, open and closed auctions, the text
// a mix of Japanese and ASCII. The same target always gives the same bytes.
std::string generateAuction(std::size_t targetBytes);

}  // namespace bench
