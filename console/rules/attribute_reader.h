#pragma once

// How the console's rules read attributes, without knowing who answers.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel {

// Reads one attribute: the read's result (0 when read) and its text (emptied first by the
// reader).
using AttributeReader = std::function<int32_t(int32_t code, std::string& text)>;
// Reads the attributes of a group in one message: the reply's values.
using GroupReader = std::function<std::vector<std::string>(const std::vector<int32_t>& codes)>;

}  // namespace kestrel
