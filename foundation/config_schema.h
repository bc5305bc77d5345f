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

// The rows, searched first to last (the first match wins), ended by a row with id -1.
const SchemaRow* ConfigSchema();

// The number of rows before the end row.
int32_t ConfigSchemaSize();

}  // namespace kestrel
