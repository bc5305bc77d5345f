#pragma once

// The attribute codes and values the console acts on, beyond those of the client, and the
// configuration ids it uses (the list is console_codes.def).

#include <cstdint>
#include <string_view>

#include "foundation/attribute_codes.h"

namespace kestrel {

namespace console_code {
#define KESTREL_CONSOLE_CODE(name, code) inline constexpr int32_t name = code;
#define KESTREL_CONSOLE_VALUE(name, value) inline constexpr int32_t name = value;
#include "console/rules/console_codes.def"
}  // namespace console_code

namespace console_setting {
#define KESTREL_CONSOLE_SETTING(name, id) inline constexpr int32_t name = id;
#include "console/rules/console_codes.def"
}  // namespace console_setting

// The constant's name of an attribute code of the console's list or the client's, for logs and
// test failures; the empty text for a code neither holds. Both lists are cases of one switch,
// so a code declared in both does not compile.
constexpr std::string_view ConsoleCodeName(int32_t code) {
    switch (code) {
#define KESTREL_ATTRIBUTE(name, code) \
    case code:                        \
        return #name;
#include "foundation/attribute_codes.def"
#define KESTREL_CONSOLE_CODE(name, code) \
    case code:                           \
        return #name;
#include "console/rules/console_codes.def"
        default:
            return {};
    }
}

}  // namespace kestrel
