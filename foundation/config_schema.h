#pragma once

#include <cstdint>

namespace kestrel {

// One row of the built-in configuration schema: the setting's configuration id (not an
// attribute code), where it lies in KESTREL.INI and the text that applies while the file holds
// no value.
struct SchemaRow {
    int32_t id;
    const char* section;
    const char* key;
    const char* defaultValue;
};

// Configuration ids that more than one place asks for.
namespace config_id {
// The Communication switches of the transports ("Yes" in any case is on).
inline constexpr int32_t kRpc = 253;
inline constexpr int32_t kTcpIp = 254;
inline constexpr int32_t kIpxSpx = 255;
}  // namespace config_id

// The rows, searched first to last (the first match wins), ended by a row with id -1.
const SchemaRow* ConfigSchema();

// The number of rows before the end row.
int32_t ConfigSchemaSize();

}  // namespace kestrel
