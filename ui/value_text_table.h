#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/status.h"

namespace kestrel {

// The stored-value / shown-text pairs of a list (up to 100), texts of any length.
class ValueTextTable {
  public:
    static constexpr int32_t kMaxPairs = 100;
    static constexpr Status kTableFull = Status::kTableFull;

    // 0, or kTableFull (and nothing stored) when the 100 pairs are used.
    Status Add(std::string_view value, std::string_view text);
    // The shown text of a stored value; else the stored value of a shown text; else the text
    // itself. Case-sensitive.
    std::string Map(std::string_view text) const;
    int32_t Count() const { return static_cast<int32_t>(pairs_.size()); }

  private:
    struct Pair {
        std::string value;
        std::string text;
    };
    std::vector<Pair> pairs_;
};

}  // namespace kestrel
