// Mailslot datagrams and the names of pipes and mailslots, of any bytes: no crash, no leak, no
// read past the text, and
// - a datagram that parses is made again from its parts byte for byte, and the parts of a
//   datagram made from parts come back as they were;
// - a pipe name that parses gives a host and a name of the allowed characters only, and its
//   socket lies in the pipe directory, one level per part: no name reaches another directory;
// - a mailslot name that parses has no separator but "\" and a target that is "*" or a host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/config/path.h"
#include "platform/config/settings.h"
#include "platform/lan/mailslot.h"
#include "platform/lan/named_pipe.h"

namespace platform = kestrel::platform;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool PipeChars(std::string_view text) {
    for (char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == '$')) {
            return false;
        }
    }
    return !text.empty();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A world of its own: the pipe directory is only named, never made.
    static char root[] = "/tmp/kestrel-fuzz-XXXXXX";
    Check(mkdtemp(root) != nullptr);
    setenv("KESTREL_ROOT", root, 1);
    setenv("KESTREL_COMPUTERNAME", "OSPREY", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (std::optional<platform::MailslotMessage> message = platform::ParseMailslotDatagram(text)) {
        Check(platform::MailslotDatagram(message->target, message->name, message->data) == text);
    }
    // The input cut in three parts (without the NULs that end the first two).
    std::size_t a = size / 3;
    std::size_t b = 2 * size / 3;
    std::string target(text.substr(0, a));
    std::string name(text.substr(a, b - a));
    if (target.find('\0') == std::string::npos && name.find('\0') == std::string::npos) {
        std::string_view rest = text.substr(b);
        std::optional<platform::MailslotMessage> parsed =
            platform::ParseMailslotDatagram(platform::MailslotDatagram(target, name, rest));
        Check(parsed && parsed->target == target && parsed->name == name && parsed->data == rest);
    }

    if (std::optional<platform::PipeName> pipe = platform::ParsePipeName(text)) {
        Check(pipe->host.find("..") == std::string::npos && pipe->host != ".");
        Check(pipe->host.find_first_of("/\\") == std::string::npos && !pipe->host.empty());
        Check(PipeChars(pipe->name) && pipe->name != "." && pipe->name != "..");
        std::optional<std::string> socket = platform::PipeSocketPath(text);
        Check(socket.has_value());
        std::string directory = platform::JoinPath(platform::RootDirectory(), "pipe");
        Check(*socket == directory + "/" + pipe->host + "/" + pipe->name);
    }
    if (std::optional<platform::MailslotName> slot = platform::ParseMailslotName(text)) {
        Check(slot->name.find('/') == std::string::npos);
        Check(slot->target == "*" ||
              (!slot->target.empty() && slot->target.find_first_of("/\\") == std::string::npos));
    }
    return 0;
}
