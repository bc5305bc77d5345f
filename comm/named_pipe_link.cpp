#include "comm/named_pipe_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/config_manager.h"
#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "foundation/system_query.h"
#include "platform/lan/named_pipe.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kCommandPipeId = 43;
constexpr int32_t kAlertPipeId = 44;

// An over-long message is read whole and dropped, so the pipe stays in step: it is never a
// reason to connect again.
constexpr AlertPump::Rule kPipeAlerts = {"Alert pipe", "an over-long message", "was closed", 0,
                                         AlertPump::kReopensBeforeLoss};

// Items of the alert registration.
constexpr int32_t kRegisterComputer = 2006;
constexpr int32_t kRegisterKind = 2007;
constexpr int32_t kRegisterArgument = 2008;

std::string Configured(int32_t id, const char* fallback) {
    std::string value = fallback;
    if (ConfigManager* config = ConfigManager::Instance()) {
        (void)config->GetById(id, value);  // a missing key gives the schema default
    }
    return value;
}

}  // namespace

PipeAddress::PipeAddress(const char* hostName) {
    SetStatus(Code(Resolve(hostName)));
}

Status PipeAddress::Resolve() {
    // A copy: Resolve takes the name it is given as the new host text.
    std::string host = Host() != nullptr ? Host() : "";
    return Resolve(host.c_str());
}

Status PipeAddress::Resolve(const char* hostName) {
    std::string name = hostName != nullptr ? hostName : "";
    SetHost(name.c_str());
    SetAddress((Prefix(name) + CommandPipeName()).c_str());
    return Status::kOk;
}

std::string PipeAddress::Prefix(std::string_view hostName) {
    std::string computer;
    (void)ComputerName(computer);  // an unreadable name leaves it empty: every host is remote
    if (computer.size() > 15) {
        computer.resize(15);
    }
    if (hostName.empty() || hostName == computer) {
        return "\\\\.";
    }
    return "\\\\" + std::string(hostName);
}

std::string PipeAddress::CommandPipeName() {
    return Configured(kCommandPipeId, "\\PIPE\\SERVRCON");
}

std::string PipeAddress::AlertPipeName() {
    return Configured(kAlertPipeId, "\\PIPE\\ALERTS");
}

// ---------------------------------------------------------------------------------------------

PipeChannel::PipeChannel(std::string path) : path_(std::move(path)) {
    SetState(kClosed);
}

PipeChannel::~PipeChannel() {
    (void)Close();  // always 0
}

Status PipeChannel::Connect() {
    (void)Close();  // always 0
    for (;;) {
        platform::UniqueFd fd;
        int32_t error = platform::OpenPipe(path_, fd);
        if (error == 0) {
            socketTimeoutMs_ = 0;  // a new connection has none
            fd_.store(fd.Release());
            SetState(kOpen);
            return Status::kOk;
        }
        if (error != platform::kErrorPipeBusy || !platform::WaitNamedPipe(path_, kBusyWaitMs)) {
            return Status::kCannotOpen;
        }
    }
}

Status PipeChannel::Write(const char* text) {
    int fd = fd_.load();
    if (fd < 0 || text == nullptr) {
        return Status::kWriteFailed;
    }
    return platform::PipeWrite(fd, text, std::strlen(text)) == 0 ? Status::kOk
                                                                 : Status::kWriteFailed;
}

Status PipeChannel::Read(char* buffer, uint16_t& length, int32_t) {
    return Receive(buffer, length, -1) == 0 ? Status::kOk : Status::kReadFailed;
}

int32_t PipeChannel::Receive(char* buffer, uint16_t& length, int32_t timeoutMs) {
    std::size_t capacity = std::min<std::size_t>(length, kMaxRead);
    std::size_t room = length;
    length = 0;
    int fd = fd_.load();
    if (fd < 0 || buffer == nullptr) {
        return platform::kErrorBrokenPipe;
    }
    int32_t wait = timeoutMs < 0 ? std::max(readTimeoutMs_, 0) : timeoutMs;
    bool waiting = timeoutMs != 0;
    // The wait is the connection's receive time-out, changed only when another is asked for,
    // so that a reply costs the one receive.
    if (waiting && wait != socketTimeoutMs_) {
        if (!platform::SetPipeReadTimeout(fd, wait)) {
            return platform::kErrorBrokenPipe;
        }
        socketTimeoutMs_ = wait;
    }
    std::size_t got = 0;
    int32_t error = platform::PipeReceive(fd, buffer, capacity, got, waiting);
    if (error != 0) {
        return error;
    }
    if (got < room) {
        buffer[got] = '\0';
    }
    length = static_cast<uint16_t>(got);
    return 0;
}

int32_t PipeChannel::WaitReadable(int32_t timeoutMs) {
    return platform::WaitPipeReadable(fd_.load(), timeoutMs);
}

Status PipeChannel::Close() {
    int fd = fd_.exchange(-1);
    if (fd >= 0) {
        platform::PipeShutdown(fd);
        platform::UniqueFd closing(fd);
    }
    SetState(kClosed);
    return Status::kOk;
}

void PipeChannel::Cancel() {
    platform::PipeShutdown(fd_.load());
}

// ---------------------------------------------------------------------------------------------

NamedPipeLink::NamedPipeLink(Observable* owner, std::string_view hostName)
    : ServerLink(owner, hostName), alerts_(*this, *this, kPipeAlerts) {
    SetAddress(true);
    // The link's own Notify sees the 207 updates its failed requests make.
    (void)ServerLink::Register(kCommState, this);  // a new link holds no observer yet
}

bool NamedPipeLink::IsLocal() {
    return PipeAddress::Prefix(HostName()) == "\\\\.";
}

void NamedPipeLink::SetAddress(bool build) {
    address_.reset();
    if (build) {
        address_ = std::make_unique<PipeAddress>(HostName().c_str());
    }
}

Status NamedPipeLink::OpenChannel(ChannelKind kind) {
    if (kind == ChannelKind::kCommand) {
        std::string path =
            address_ != nullptr && address_->Address() != nullptr ? address_->Address() : "";
        auto channel = std::make_unique<PipeChannel>(path);
        channel->SetReadTimeout(commandReadTimeoutMs_);
        SetCommandChannel(std::move(channel));
    } else {
        SetAlertChannel(std::make_unique<PipeChannel>(PipeAddress::Prefix(HostName()) +
                                                      PipeAddress::AlertPipeName()));
    }
    return Status::kOk;
}

Status NamedPipeLink::StartAlerts() {
    PipeChannel* command = CommandPipe();
    if (command == nullptr) {
        return Status::kWriteFailed;
    }
    Status result = command->Connect();
    if (result == Status::kCannotOpen) {
        ReportError("Unable to open connection with server");
        return result;
    }
    if (result != Status::kOk) {
        return result;
    }
    // A thread that cannot start leaves the link without alerts; its requests still work.
    (void)StartThread(LinkThread::kAlert, std::make_unique<PipeAlertThread>(this));
    return RegisterAlerts();
}

Status NamedPipeLink::StartPolling() {
    if (!CanStartThread(LinkThread::kPoll)) {
        return Status::kOk;
    }
    return StartThread(LinkThread::kPoll, std::make_unique<PipePollThread>(this));
}

Status NamedPipeLink::RegisterAlerts() {
    WrenCodec* codec = Codec();
    if (codec == nullptr) {
        return Status::kNoCodec;
    }
    std::string computer;
    (void)ComputerName(computer);  // an unreadable name is sent empty
    Message message(message_type::kGet);
    message.SetId(1);
    // Get items always go into a Get message.
    (void)message.AddItem(
        std::make_unique<MessageItem>(message_type::kGet, kRegisterComputer, computer));
    (void)message.AddItem(
        std::make_unique<MessageItem>(message_type::kGet, kRegisterKind, "GetSetAlert"));
    (void)message.AddItem(
        std::make_unique<MessageItem>(message_type::kGet, kRegisterArgument, "N/A"));
    Status result = codec->Encode(&message);
    if (result != Status::kOk || message.FirstTransaction() == nullptr) {
        return result != Status::kOk ? result : Status::kWriteFailed;
    }
    MutexLock lock(LinkMutex());
    PipeChannel* command = CommandPipe();
    if (!lock.Held() || command == nullptr) {
        return Status::kWriteFailed;
    }
    result = command->Write(FitPrefix(message.FirstTransaction()->RequestText()).c_str());
    if (result != Status::kOk) {
        return result;
    }
    auto length = static_cast<uint16_t>(reply_.size());
    result = command->Read(reply_.data(), length, -1);
    if (result == Status::kOk && length > 0) {
        // Read and thrown away: it changes nothing of the link.
        (void)codec->DecodeNew(std::string_view(reply_.data(), length));
    }
    return result;
}

Status NamedPipeLink::Send(Transaction* transaction) {
    PipeChannel* command = CommandPipe();
    if (command == nullptr) {
        transaction->SetStatus(status::kLinkBusy);
        return Status::kWriteFailed;
    }
    transaction->ClearReply();
    Status result = command->Write(FitPrefix(transaction->RequestText()).c_str());
    if (result == Status::kOk) {
        result = ReadPipeReply(*command, *transaction);
    }
    transaction->SetStatus(result != Status::kOk ? status::kLinkBusy : 0);
    if (result != Status::kOk) {
        ReportLost();
    }
    return result;
}

Status NamedPipeLink::ReadPipeReply(PipeChannel& command, Transaction& transaction) {
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(commandReadTimeoutMs_, 0));
    int32_t wait = -1;  // the channel's own
    for (;;) {
        auto length = static_cast<uint16_t>(reply_.size());
        if (command.Receive(reply_.data(), length, wait) != 0 || length == 0) {
            return Status::kReadFailed;
        }
        std::string_view text(reply_.data(), length);
        // A server that answers what cannot be read is not talking to us.
        if (!HeaderReadable(text)) {
            return Status::kReadFailed;
        }
        if (AnswersRequest(transaction.RequestText(), text)) {
            transaction.SetReply(std::string(text));
            return Status::kOk;
        }
        // A late answer to an earlier request, or one to nobody: dropped, the reply may still
        // come within the time-out.
        if (PollWaitEvent().IsSet() != 0) {
            return Status::kReadFailed;
        }
        if (commandReadTimeoutMs_ > 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) {
                return Status::kReadFailed;
            }
            wait = static_cast<int32_t>(left);
        }
    }
}

bool NamedPipeLink::AwaitAlerts(Thread& thread, bool) {
    PipeChannel* pipe = AlertPipe();
    if (pipe == nullptr) {
        (void)thread.Sleep(kAlertWaitMs);
        return false;
    }
    alertWaitError_ = pipe->WaitReadable(alertWaitMs_);
    return alertWaitError_ != platform::kErrorSemTimeout;
}

AlertPump::Received NamedPipeLink::ReceiveAlert(std::string& text) {
    PipeChannel* pipe = AlertPipe();
    if (pipe == nullptr) {
        return AlertPump::Received::kNothing;
    }
    // A wait that ended on the end of the pipe says so here.
    int32_t error = std::exchange(alertWaitError_, 0);
    auto length = static_cast<uint16_t>(alert_.size());
    if (error == 0) {
        error = pipe->Receive(alert_.data(), length, 0);
    }
    if (error == platform::kErrorSemTimeout) {
        return AlertPump::Received::kNothing;  // all taken
    }
    if (error == platform::kErrorMoreData) {
        // Gone whole: the pipe stays in step, and the next message is read.
        return AlertPump::Received::kMalformed;
    }
    if (error != 0) {
        return AlertPump::Received::kClosed;
    }
    text.assign(alert_.data(), length);
    return AlertPump::Received::kMessage;
}

void NamedPipeLink::DeliverAlert(std::string_view text) {
    (void)DispatchAlertText(text);  // an alert has nobody to answer to
}

Status NamedPipeLink::ReconnectAlerts() {
    PipeChannel* pipe = AlertPipe();
    if (pipe == nullptr) {
        return Status::kCannotOpen;
    }
    Status result = pipe->Connect();
    if (result == Status::kOk && Stopping()) {
        pipe->Cancel();  // a stop that came meanwhile still ends the waits on the new one
    }
    return result;
}

Status NamedPipeLink::DispatchAlertText(std::string_view text) {
    return DeliverMessage(text);
}

void NamedPipeLink::Shutdown() {
    // The threads are told to stop before their reads are ended, so that a thread woken by
    // the end of its read sees the request and reads no more.
    ServerLink::Shutdown();
    // Not under the link mutex: a poll thread blocked in its read holds it.
    for (PipeChannel* pipe : {CommandPipe(), AlertPipe()}) {
        if (pipe != nullptr) {
            pipe->Cancel();
        }
    }
}

std::string NamedPipeLink::FitPrefix(std::string_view text) {
    std::size_t digits = std::min(text.find('|'), text.size());
    if (digits > 3) {
        return std::string(text.substr(digits - 3));
    }
    return std::string(3 - digits, '0') + std::string(text);
}

// ---------------------------------------------------------------------------------------------

PipePollThread::PipePollThread(ServerLink* link) : PollingThread(link) {
    SetName("NRV NP Poll");
}

PipeAlertThread::PipeAlertThread(NamedPipeLink* link) : link_(link) {
    SetName("NRV NP Alert");
    if (PipeChannel* pipe = link->AlertPipe()) {
        (void)pipe->Connect();  // a pipe that did not open fails each read: no alerts
    }
}

void PipeAlertThread::Run() {
    link_->Alerts().Run(*this);
    SignalExited();
}

}  // namespace kestrel
