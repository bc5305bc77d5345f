// The registry file of any text: no crash, no leak, no read past the text, and
// - rewriting it unchanged gives a file that reads as the same keys and values, and rewriting
//   that again gives the same file;
// - a value set in a key reads back as set, beside everything else as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/config/registry.h"
#include "platform/config/registry_form.h"

namespace form = kestrel::platform::registry_form;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    form::Document document = form::Parse(text);
    std::string again = form::Serialise(document, document.keys);
    form::Document reread = form::Parse(again);
    Check(reread.keys == document.keys);
    Check(form::Serialise(reread, reread.keys) == again);

    // A changed value: the input's last bytes as a string, set in the first key (or a new one).
    form::KeyMap changed = document.keys;
    std::string path =
        changed.empty() ? "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fuzz" : changed.begin()->second.path;
    form::Key& key = changed[kestrel::platform::Upper(path)];
    key.path = path;
    form::Value value;
    value.name = "Fuzz";
    value.type = size % 2 == 0 ? kestrel::platform::kRegSz : kestrel::platform::kRegBinary;
    value.data = std::string(text.substr(size - std::min<std::size_t>(size, 16)));
    if (value.type == kestrel::platform::kRegSz) {
        value.data += '\0';
    }
    if (form::Value* old = key.Find(value.name)) {
        *old = value;
    } else {
        key.values.push_back(value);
    }
    Check(form::Parse(form::Serialise(document, changed)).keys == changed);
    return 0;
}
