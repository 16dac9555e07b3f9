#pragma once
// The recognised-text cache: per recognition source ("picture:" or "ink:" and an
// id), the digest of the content the text was read from and the text itself.

#include <string>
#include <unordered_map>

namespace pimo::store {

struct RecognizedText {
    std::string digest;
    std::string text;  // lines joined by line feeds; empty when nothing was read

    friend bool operator==(const RecognizedText&, const RecognizedText&) = default;
};

// Source key to what was read from it.
using RecognizedTexts = std::unordered_map<std::string, RecognizedText>;

}  // namespace pimo::store
