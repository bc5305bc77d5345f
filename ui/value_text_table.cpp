/*
 * Translates between stored values and their shown texts by scanning the pairs in the order they
 * were added.
 */
#include "ui/value_text_table.h"

namespace kestrel {

Status ValueTextTable::Add(std::string_view value, std::string_view text) {
    if (Count() >= kMaxPairs) {
        return kTableFull;
    }
    pairs_.push_back(Pair{std::string(value), std::string(text)});
    return Status::kOk;
}

std::string ValueTextTable::Map(std::string_view text) const {
    for (const Pair& p : pairs_) {
        if (p.value == text) {
            return p.text;
        }
    }
    // Texts are tried only after no value matched; among duplicates the earliest pair wins.
    for (const Pair& p : pairs_) {
        if (p.text == text) {
            return p.value;
        }
    }
    return std::string(text);
}

}  // namespace kestrel
