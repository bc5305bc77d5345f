#include "comm/named_pipe_finder.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "comm/message.h"
#include "foundation/config_manager.h"
#include "foundation/status.h"
#include "foundation/system_query.h"
#include "platform/config/path.h"

namespace kestrel {
namespace {

constexpr int32_t kServersMailslotId = 41;
constexpr int32_t kCreateReadTimeoutMs = 2000;
constexpr std::size_t kMaxHostName = 127;

}  // namespace

Status CreateReplyMailslot(const std::string& name, uint32_t maxMessage, MailslotHandle& out) {
    return platform::Mailslot::Create(name, maxMessage, kCreateReadTimeoutMs, out) == 0
               ? Status::kOk
               : Status::kMailslotCreateFailed;
}

Status WriteMailslot(const std::string& name, const char* text, uint16_t length) {
    if (!platform::ParseMailslotName(name)) {
        return Status::kMailslotOpenFailed;
    }
    if (text == nullptr) {
        return Status::kMailslotWriteFailed;
    }
    return platform::WriteMailslot(name, text, length) == 0 ? Status::kOk
                                                            : Status::kMailslotWriteFailed;
}

Status ReadMailslot(MailslotHandle& slot, char* buffer, uint16_t& length, int32_t& count,
                    int32_t timeoutMs) {
    std::size_t capacity = length;
    length = 0;
    count = 0;
    if (slot == nullptr || buffer == nullptr) {
        return Status::kMailslotReadFailed;
    }
    slot->SetReadTimeout(timeoutMs);
    std::size_t got = 0;
    int32_t error = slot->Read(buffer, capacity, got);
    if (error == platform::kErrorSemTimeout) {
        return Status::kTimeout;
    }
    if (error != 0) {
        return Status::kMailslotReadFailed;
    }
    length = static_cast<uint16_t>(got);
    count = static_cast<int32_t>(got);
    return Status::kOk;
}

Status CloseMailslot(MailslotHandle& slot) {
    if (slot == nullptr) {
        return Status::kMailslotCloseFailed;
    }
    slot.reset();
    return Status::kOk;
}

void NetComputerName(std::string& out) {
    (void)ComputerName(out);  // an unreadable name is empty
    if (out.size() > 63) {
        out.resize(63);
    }
}

Status ServiceRunning(const char* service) {
    if (OsKind() != 2 || service == nullptr) {
        return Status::kServiceNotRunning;
    }
    int32_t state = 0;
    if (platform::InterrogateService(service, state) != 0 || state != 4) {
        return Status::kServiceNotRunning;
    }
    return Status::kOk;
}

std::string ReplyMailslotName(int32_t processId) {
    char name[32];
    std::snprintf(name, sizeof name, "\\mailslot\\%08d", processId);
    return name;
}

// ---------------------------------------------------------------------------------------------

NamedPipeFinder::~NamedPipeFinder() {
    (void)Stop();  // waits without limit; fails only for an event never made
}

Status NamedPipeFinder::Start() {
    if (ServiceRunning("LanmanWorkstation") != Status::kOk) {
        return Status::kServiceNotRunning;
    }
    return StartThread(std::make_unique<NamedPipeFinderThread>(*this));
}

Status NamedPipeFinder::WriteQuery(const std::string& name, const std::string& text) {
    return WriteMailslot(name, text.c_str(), static_cast<uint16_t>(text.size()));
}

Status NamedPipeFinder::ReadReply(MailslotHandle& slot, char* buffer, uint16_t& length,
                                  int32_t& count, int32_t timeoutMs) {
    return ReadMailslot(slot, buffer, length, count, timeoutMs);
}

Status NamedPipeFinder::Stop() {
    if (auto* thread = dynamic_cast<NamedPipeFinderThread*>(RunningThread())) {
        // The stop first, so that the thread, woken from its read, sees it.
        (void)thread->StopEvent().Set();  // fails only for an event never made
        thread->CancelReads();
    }
    return UpsServerFinder::Stop();
}

void NamedPipeFinder::OnReply(const char* text, const char* transport, const char*) {
    DecodedReply reply = DecodeReply(text);
    if (reply.item == nullptr) {
        return;
    }
    const MessageItem& item = *reply.item;
    const std::string& value = item.ValueText();
    std::string name = "Unknown Host";
    if (value.size() > 2 && value.compare(0, 2, "\\\\") == 0 && value[2] != '\\') {
        name = value.substr(2, std::min(value.find('\\', 2) - 2, kMaxHostName));
        // Anyone may answer: a name becomes a pipe and a share path only when it is a plain
        // host name ("." would be this computer's own pipes).
        if (!platform::IsPlainHostName(name)) {
            return;
        }
    }
    KeepRecord(MakeRecord(item, name, transport, value.c_str()), true);
}

// ---------------------------------------------------------------------------------------------

NamedPipeFinderThread::NamedPipeFinderThread(NamedPipeFinder& finder) : finder_(finder) {
    SetName(NamedPipeFinder::kThreadName);
}

void NamedPipeFinderThread::CancelReads() {
    std::lock_guard lock(slotMutex_);
    cancelled_ = true;
    if (slot_ != nullptr) {
        slot_->Cancel();
    }
}

void NamedPipeFinderThread::Run() {
    std::string slotName = ReplyMailslotName(static_cast<int32_t>(getpid()));
    MailslotHandle slot;
    if (CreateReplyMailslot("\\\\." + slotName, NamedPipeFinder::kMaxMessage, slot) !=
        Status::kOk) {
        SignalExited();
        return;
    }
    {
        std::lock_guard lock(slotMutex_);
        slot_ = std::move(slot);
        if (cancelled_) {
            slot_->Cancel();
        }
    }
    std::string computer;
    NetComputerName(computer);
    std::string text = DiscoveryQueryText(finder_.Codec(), "\\\\" + computer + slotName);
    std::string servers = "\\MAILSLOT\\BINDERY";
    if (ConfigManager* config = ConfigManager::Instance()) {
        (void)config->GetById(kServersMailslotId, servers);  // a missing key gives the default
    }
    std::string broadcast = "\\\\*" + servers;
    // A computer name the codec refuses leaves nothing to ask.
    while (!text.empty() && !StopRequested()) {
        Pass(broadcast, text);
        Sleep(finder_.PauseMs());
    }
    {
        std::lock_guard lock(slotMutex_);
        (void)CloseMailslot(slot_);  // always 0: the slot is there
    }
    SignalExited();
}

void NamedPipeFinderThread::Pass(const std::string& broadcast, const std::string& query) {
    // A failed write gets the pause too: retrying at once would only spin.
    if (finder_.WriteQuery(broadcast, query) != Status::kOk) {
        return;
    }
    // Only this thread changes slot_, so it reads it without the lock.
    ReadDiscoveryAnswers(
        *this, finder_, NamedPipeFinder::kReplyCapacity, NamedPipeFinder::kQuietWaits,
        [this](char* buffer, int32_t capacity, int32_t& received, std::optional<std::string>&,
               int32_t& waits) {
            auto length = static_cast<uint16_t>(capacity);
            // The read waits that are left in one read: an answer ends it as soon as it comes,
            // and a quiet pass lasts as long as its reads one after another would.
            int64_t wait = int64_t{std::max(waits, 1)} * finder_.ReadWaitMs();
            return finder_.ReadReply(slot_, buffer, length, received,
                                     static_cast<int32_t>(std::min<int64_t>(wait, INT32_MAX)));
        },
        [this](const char* text, const char*) {
            finder_.OnReply(text, NamedPipeFinder::kTransport, nullptr);
        });
}

}  // namespace kestrel
