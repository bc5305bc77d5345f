#include "comm/server_link.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "comm/socket_endpoint.h"
#include "comm/wren_codec.h"
#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "foundation/timer_service.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;

// The most digits a length prefix has (65534), and the fewest a sender writes.
constexpr std::size_t kMaxPrefixDigits = 5;
constexpr std::size_t kMinPrefixDigits = 3;
// The longest single wait while the rest of a message is awaited: keeps a stopping link quick.
constexpr int32_t kRestSliceMs = 250;
constexpr int kAlertsPerCheck = 64;
// Malformed messages in a row after which the alert connection is made anew, and new alert
// connections in a row, none of which brought a whole message, after which it is given up.
constexpr int32_t kAlertFailuresBeforeReopen = 4;
constexpr int32_t kAlertReopensBeforeLoss = 3;

enum class Frame { kWhole, kNeedMore, kBad };

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Looks at a message starting at data[0]: its length prefix (`total`, 0 while unknown) and,
// once it is all there, its end. A message always ends with the "|" of its last field: one
// that does not was framed by a wrong prefix. `strict` asks for the sender's three digits at
// least, where a message start is sought among other bytes.
Frame CheckFrame(std::string_view data, bool strict, std::size_t& total) {
    total = 0;
    std::size_t bar = data.substr(0, kMaxPrefixDigits + 1).find('|');
    std::size_t digits =
        bar == std::string_view::npos ? std::min(data.size(), kMaxPrefixDigits + 1) : bar;
    for (std::size_t i = 0; i < digits; ++i) {
        if (!IsDigit(data[i])) {
            return Frame::kBad;
        }
    }
    if (bar == std::string_view::npos) {
        return data.size() > kMaxPrefixDigits ? Frame::kBad : Frame::kNeedMore;
    }
    if (bar == 0 || (strict && bar < kMinPrefixDigits)) {
        return Frame::kBad;
    }
    uint32_t announced = 0;
    std::from_chars(data.data(), data.data() + bar, announced);
    if (announced > MessageBuffer::kMaxMessage || announced <= bar) {
        return Frame::kBad;
    }
    total = announced;
    if (data.size() < total) {
        return Frame::kNeedMore;
    }
    return data[total - 1] == '|' ? Frame::kWhole : Frame::kBad;
}

// After a bad message start: drops the bytes up to the next place where a message may begin
// (or all of them), so that the stream is read in step again from there.
void SkipToNextFrame(MessageBuffer& buffer) {
    buffer.resyncing = true;
    std::string_view data = buffer.pending;
    std::size_t total = 0;
    for (std::size_t at = 1; at < data.size(); ++at) {
        if (IsDigit(data[at]) && CheckFrame(data.substr(at), true, total) != Frame::kBad) {
            buffer.pending.erase(0, at);
            return;
        }
    }
    buffer.pending.clear();
}

int64_t MillisecondsUntil(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

bool ReadInt(std::string_view text, int32_t& out) {
    if (text.empty()) {
        return false;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// The sequence id of a text's header: `readable` false when the header cannot be read,
// `present` false for types 4 to 7, which carry none.
struct HeaderIdField {
    bool readable = false;
    bool present = false;
    int32_t id = 0;
};

HeaderIdField HeaderId(std::string_view text) {
    // Length, version, community, type, then the id (after "ServerName" for type 3): the first
    // six "|"-ended fields at most, cut in one pass.
    constexpr std::size_t kFields = 6;
    std::array<std::string_view, kFields> fields;
    std::size_t count = 0;
    for (std::size_t start = 0; count < kFields; ++count) {
        std::size_t bar = text.find('|', start);
        if (bar == std::string_view::npos) {
            break;
        }
        fields[count] = text.substr(start, bar - start);
        start = bar + 1;
    }
    HeaderIdField result;
    int32_t type = 0;
    if (count < 4 || !ReadInt(fields[3], type)) {
        return result;
    }
    if (type >= 4 && type <= 7) {
        result.readable = true;
        return result;
    }
    std::size_t idField = type == message_type::kServerName ? 5 : 4;
    if (count <= idField || !ReadInt(fields[idField], result.id)) {
        return result;
    }
    result.readable = result.present = true;
    return result;
}

void Pause(int32_t milliseconds) {
    if (TimerService* timers = TimerService::Instance()) {
        timers->Sleep(milliseconds);
    } else if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    } else {
        std::this_thread::yield();
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

AttributeSource::AttributeSource(Observable* owner) : owner_(owner) {}

AttributeSource::~AttributeSource() {
    alertQueue_.ClearAndDelete();
}

// ---------------------------------------------------------------------------------------------

ServerLink::ServerLink(Observable* owner, std::string_view hostName)
    : AttributeSource(owner), hostName_(hostName) {
    (void)ServerLink::CreateCodec();  // always 0
}

ServerLink::~ServerLink() {
    // Only a constructor that failed after starting a thread leaves one running here.
    StopThreads();
    pollList_.ClearAndDelete();
    currentPoll_ = nullptr;
}

int32_t ServerLink::CreateCodec() {
    codec_ = std::make_unique<WrenCodec>();
    return 0;
}

int32_t ServerLink::Notify(AttributeUpdate* update) {
    if (update == nullptr || update->Code() != kCommState || update->GetValue() == nullptr) {
        return 0;
    }
    std::string_view value = update->GetValue();
    int32_t state = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), state);
    if (error != std::errc() || end != value.data() + value.size()) {
        return 0;
    }
    if (state == kCommunicating) {
        SetLinkState(kLinkCommunicating);
        SetBusy(false);
        // Communicating again: a new loss is worth a new report.
        lostReported_.store(false);
    } else if (state == kCommLost) {
        SetLinkState(kLinkLost);
        SetBusy(true);
    } else if (IsNoCommunication(state)) {
        SetLinkState(kLinkNoCommunication);
    }
    return 0;
}

int32_t ServerLink::Register(int32_t code, Observable* observer) {
    // No lock of the link is held while the registry is changed or counted: observer lists
    // call their observers under their own lock, and an observer may make requests here.
    int32_t result = Observable::Register(code, observer);
    if (result == 0) {
        SyncPollItem(code);
    }
    return result;
}

int32_t ServerLink::Unregister(int32_t code, Observable* observer) {
    int32_t result = Observable::Unregister(code, observer);
    SyncPollItem(code);
    return result;
}

void ServerLink::SyncPollItem(int32_t code) {
    if (codec_ == nullptr || !codec_->IsValid(code)) {
        return;
    }
    // The count is read outside the link mutex; a registration that raced with this one is
    // caught by reading it again after the edit.
    for (;;) {
        ObserverRegistry* registry = Registry();
        bool wanted = registry != nullptr && registry->CountFor(code) > 0;
        {
            MutexLock lock(mutex_);
            if (!lock.Held()) {
                return;
            }
            auto it = std::find(polledCodes_.begin(), polledCodes_.end(), code);
            bool polled = it != polledCodes_.end();
            if (wanted && !polled) {
                bool polling = currentPoll_ != nullptr;
                polledCodes_.push_back(code);
                // A new registration starts polling again, also after a failed poll.
                if (RebuildPollMessage(true) != 0) {
                    polledCodes_.pop_back();
                    // The old poll is restored: it was encoded before.
                    (void)RebuildPollMessage(polling);
                    return;
                }
            } else if (!wanted && polled) {
                polledCodes_.erase(it);
                // Fewer codes make a shorter message: it encodes as before.
                (void)RebuildPollMessage(currentPoll_ != nullptr);
            }
        }
        registry = Registry();
        if ((registry != nullptr && registry->CountFor(code) > 0) == wanted) {
            return;
        }
    }
}

int32_t ServerLink::RebuildPollMessage(bool poll) {
    // Link mutex held; the poll thread never uses the message outside it.
    pollList_.ClearAndDelete();
    currentPoll_ = nullptr;
    if (polledCodes_.empty()) {
        return 0;
    }
    auto message = std::make_unique<Message>(message_type::kGet);
    for (int32_t code : polledCodes_) {
        // A Get item always goes into a Get message.
        (void)message->AddItem(std::make_unique<MessageItem>(message_type::kGet, code, ""));
    }
    int32_t result = codec_->CheckedEncode(message.get());
    if (result != 0) {
        return result;
    }
    Message* made = message.release();
    pollList_.Append(made);
    if (poll) {
        currentPoll_ = made;
    }
    return 0;
}

// Holds the link mutex for one exchange, when it can: the exchange runs only when Held(). The
// 207=381 report of a failure inside it goes out when the outermost exchange has released the
// mutex, so that no observer runs under it.
class ServerLink::Exchange {
  public:
    explicit Exchange(ServerLink& link) : link_(link), lock_(link.mutex_) {
        if (lock_.Held()) {
            ++link_.exchangeDepth_;
        }
    }
    ~Exchange() {
        if (!lock_.Held()) {
            return;
        }
        bool report = --link_.exchangeDepth_ == 0 && link_.lostPending_.exchange(false);
        lock_.Unlock();
        // A link shut down meanwhile says nothing any more.
        if (report && link_.pollWait_.IsSet() == 0) {
            link_.NotifyLost();
        }
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    bool Held() const { return lock_.Held(); }

  private:
    ServerLink& link_;
    MutexLock lock_;
};

int32_t ServerLink::Set(int32_t code, const std::string& value) {
    if (code != kStateWrite && Busy()) {
        return status::kLinkBusy;
    }
    if (codec_ == nullptr) {
        return status::kNoCodec;
    }
    Message message(message_type::kSet);
    auto owned = std::make_unique<MessageItem>(message_type::kSet, code, value);
    MessageItem* item = owned.get();
    (void)message.AddItem(std::move(owned));  // a Set item always goes into a Set message
    int32_t result = EncodeAndSend(message);
    if (result != 0) {
        return result;
    }
    if (message.Status() != 0) {
        return message.Status();
    }
    return item->Status();
}

int32_t ServerLink::Get(int32_t code, std::string& buffer) {
    if (code == kLocalEmpty) {
        buffer.clear();
        return Busy() ? status::kLinkBusy : 0;
    }
    if (Busy()) {
        return status::kLinkBusy;
    }
    if (codec_ == nullptr) {
        return status::kNoCodec;
    }
    Message message(message_type::kGet);
    auto owned = std::make_unique<MessageItem>(message_type::kGet, code, "");
    MessageItem* item = owned.get();
    (void)message.AddItem(std::move(owned));  // a Get item always goes into a Get message
    int32_t result = EncodeAndSend(message);
    if (result == 0) {
        buffer = item->ValueText();
        return message.Status();
    }
    if (result == status::kValueKept) {
        buffer = item->ValueText();
    }
    return result;
}

int32_t ServerLink::SendGroup(Message* message) {
    if (message == nullptr) {
        return status::kBadHeader;
    }
    if (Busy()) {
        return status::kLinkBusy;
    }
    if (codec_ == nullptr) {
        return status::kNoCodec;
    }
    if (message->Type() == message_type::kGet || message->Type() == message_type::kGroupRead) {
        // A value no request can carry (the line breaks of the last events, a page of a log) is
        // an answer left by an earlier read of the same message: it is not sent back. Any other
        // value is the read's argument and goes with it (the first record of a log's page).
        for (ObjectListNode* node = message->Items().Head(); node != nullptr; node = node->Next()) {
            auto* item = static_cast<MessageItem*>(node->Element());
            if (!WrenCodec::CanCarry(item->ValueText())) {
                item->SetValue(std::string_view());
            }
        }
    }
    int32_t result = EncodeAndSend(*message);
    return result != 0 ? result : message->Status();
}

int32_t ServerLink::EncodeAndSend(Message& message) {
    int32_t result = codec_->Encode(&message);
    if (result != 0) {
        return result;
    }
    Exchange exchange(*this);
    if (!exchange.Held()) {
        return status::kLinkBusy;
    }
    codec_->SetCurrent(&message);
    result = SendRequests(message.FirstTransaction());
    codec_->SetCurrent(nullptr);
    return result;
}

int32_t ServerLink::SendRequests(Transaction* first) {
    if (codec_ == nullptr) {
        return status::kNoCodec;
    }
    if (LinkState() == kLinkLost) {
        // A write of 401 goes out even while the link is marked lost.
        Message* current = codec_->Current();
        bool stateWrite = current != nullptr && current->Type() == message_type::kSet &&
                          current->ItemCount() == 1 && current->FindItem(kStateWrite) != nullptr;
        if (!stateWrite) {
            return status::kLinkLost;
        }
    }
    if (first == nullptr) {
        return status::kWriteFailed;
    }
    int32_t result = Send(first);
    if (result != 0) {
        return result;
    }
    if (first->Status() != 0) {
        return first->Status();
    }
    if (codec_->DecodeReply(first) != 0) {
        return status::kReadFailed;
    }
    return 0;
}

int32_t ServerLink::Send(Transaction* transaction) {
    Endpoint* channel = commandChannel_.get();
    if (channel == nullptr) {
        transaction->SetStatus(status::kLinkBusy);
        return status::kWriteFailed;
    }
    transaction->ClearReply();
    int32_t result =
        channel->Write(transaction->Request() != nullptr ? transaction->Request() : "");
    if (result == 0) {
        result = ReadReply(channel, transaction);
    }
    transaction->SetStatus(result != 0 ? status::kLinkBusy : 0);
    if (result != 0) {
        // The stream is out of step from here on.
        commandBuffer_.pending.clear();
        commandBuffer_.resyncing = false;
        ReportLost();
    }
    return result;
}

bool ServerLink::AnswersRequest(std::string_view request, std::string_view reply) {
    HeaderIdField wanted = HeaderId(request);
    HeaderIdField id = HeaderId(reply);
    return id.readable && (!wanted.present || !id.present || id.id == wanted.id);
}

bool ServerLink::HeaderReadable(std::string_view text) {
    return HeaderId(text).readable;
}

int32_t ServerLink::ReadReply(Endpoint* channel, Transaction* transaction) {
    HeaderIdField wanted = HeaderId(transaction->RequestText());
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(replyWaitMs_);
    int32_t firstWait = -1;
    for (;;) {
        std::string text;
        int32_t result = ReadFramed(channel, commandBuffer_, text, firstWait);
        if (result != 0) {
            return result;
        }
        if (text.empty()) {
            return status::kReadFailed;
        }
        HeaderIdField id = HeaderId(text);
        if (!id.readable) {
            return status::kReadFailed;
        }
        if (!wanted.present || !id.present || id.id == wanted.id) {
            transaction->SetReply(std::move(text));
            return 0;
        }
        // A late answer to an earlier request: dropped, the reply may still come.
        int64_t left = MillisecondsUntil(deadline);
        if (left <= 0 || PollWaitEvent().IsSet() != 0) {
            return status::kReadFailed;
        }
        firstWait = static_cast<int32_t>(left);
    }
}

void ServerLink::ReportLost() {
    if (pollWait_.IsSet() != 0) {
        return;
    }
    if (commandChannel_ == nullptr || commandChannel_->State() == Endpoint::kClosed) {
        return;
    }
    // One report per link: the link is marked lost at once, so that later requests are
    // refused instead of failing again on the broken connection.
    if (lostReported_.exchange(true)) {
        return;
    }
    SetLinkState(kLinkLost);
    SetBusy(true);
    if (exchangeDepth_ > 0) {
        lostPending_.store(true);
    } else {
        NotifyLost();
    }
}

void ServerLink::ReportLostOutsideExchange() {
    Exchange exchange(*this);
    if (exchange.Held()) {
        ReportLost();
    }
}

void ServerLink::NotifyLost() {
    AttributeUpdate update(kCommState, kCommLostText);
    (void)Observable::Notify(&update);  // observers answer nothing a notifier acts on
}

int32_t ServerLink::ReadMessage(Endpoint* channel, MessageBuffer& buffer, std::string& text) {
    return ReadFramed(channel, buffer, text, -1);
}

int32_t ServerLink::ReadFramed(Endpoint* channel, MessageBuffer& buffer, std::string& text,
                               int32_t firstWaitMs) {
    text.clear();
    if (channel == nullptr) {
        return status::kReadFailed;
    }
    std::string& data = buffer.pending;
    auto fail = [&buffer] {
        SkipToNextFrame(buffer);
        return status::kReadFailed;
    };
    std::optional<Clock::time_point> deadline;
    auto startDeadline = [&] {
        int64_t wait = restWaitMs_;
        if (firstWaitMs >= 0) {
            wait = std::max<int64_t>(std::min<int64_t>(wait, firstWaitMs), 0);
        }
        deadline = Clock::now() + std::chrono::milliseconds(wait);
    };
    if (!data.empty()) {
        startDeadline();
    }
    for (;;) {
        std::size_t total = 0;
        Frame frame = CheckFrame(data, buffer.resyncing, total);
        if (frame == Frame::kBad) {
            return fail();
        }
        if (frame == Frame::kWhole) {
            text.assign(data, 0, total);
            data.erase(0, total);
            buffer.resyncing = false;
            return 0;
        }
        int32_t wait = firstWaitMs;
        if (deadline) {
            int64_t left = MillisecondsUntil(*deadline);
            if (left <= 0 || pollWait_.IsSet() != 0) {
                return fail();
            }
            wait = static_cast<int32_t>(std::min<int64_t>(left, kRestSliceMs));
        }
        // One read takes whatever has come, whole replies at once; what follows the message
        // stays for the next read.
        std::size_t want = std::max(total > data.size() ? total - data.size() : 0,
                                    MessageBuffer::kInitialCapacity);
        want = std::min<std::size_t>(want, UINT16_MAX);
        if (buffer.receiveSize < want) {
            buffer.receive = std::make_unique_for_overwrite<char[]>(want);
            buffer.receiveSize = want;
        }
        uint16_t length = static_cast<uint16_t>(want);
        int32_t result = channel->Read(buffer.receive.get(), length, wait);
        if (result == 0) {
            data.append(buffer.receive.get(), std::min<std::size_t>(length, want));
        }
        if (result != 0) {
            data.clear();
            buffer.resyncing = false;
            return result;
        }
        if (length == 0) {
            if (!deadline) {
                // Nothing arrived at all: an empty read, not a failure.
                return 0;
            }
            continue;
        }
        if (!deadline) {
            startDeadline();
        }
    }
}

int32_t ServerLink::DispatchAlerts() {
    if (alertQueue_.Count() == 0 && alertQueue_.First() == nullptr) {
        return 0;
    }
    while (BaseObject* first = alertQueue_.First()) {
        alertQueue_.Remove(first);
        auto* update = static_cast<AttributeUpdate*>(first);
        (void)Observable::Notify(update);  // observers answer nothing a notifier acts on
        delete update;
    }
    return 0;
}

int32_t ServerLink::DeliverMessage(std::string_view text) {
    if (codec_ == nullptr) {
        return status::kNoCodec;
    }
    std::unique_ptr<Message> message = codec_->DecodeNew(text);
    if (message == nullptr) {
        return 0;
    }
    for (ObjectListNode* node = message->Items().Head(); node != nullptr; node = node->Next()) {
        auto* item = static_cast<const MessageItem*>(node->Element());
        if (item->Status() != 0) {
            continue;
        }
        AttributeUpdate update(item->Code(), item->ValueText());
        for (ObjectListNode* sub = item->SubValues().Head(); sub != nullptr; sub = sub->Next()) {
            auto* value = static_cast<const AttributeValue*>(sub->Element());
            update.AddSubValue(value->Code(), value->Text() != nullptr ? value->Text() : "");
        }
        int32_t result = Observable::Notify(&update);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

int32_t ServerLink::Kick() {
    if (Stopping()) {
        return 0;
    }
    bool started;
    {
        std::lock_guard lock(threadsMutex_);
        started = pollRunner_ != nullptr;
    }
    int32_t result = started ? 0 : StartPolling();
    // No pause: the attach has read its values by now, and the first poll follows at once.
    std::lock_guard lock(threadsMutex_);
    bool first = !kicked_.exchange(true);
    if (pollRunner_ != nullptr && !stopping_) {
        Thread* thread = pollRunner_->GetThread();
        // The first wake is left set for a poll thread that is not waiting yet; later ones
        // only cut a sleep short. Fails only for an event that was never made.
        (void)(first ? thread->WakeEvent().Set() : thread->Wake());
    }
    return result;
}

void ServerLink::Shutdown() {
    (void)pollWait_.Set();  // fails only for an event that was never made
    std::lock_guard lock(threadsMutex_);
    stopping_ = true;
    for (ThreadRunner* runner : {pollRunner_.get(), alertRunner_.get()}) {
        if (runner != nullptr) {
            // Fails only for an event that was never made.
            (void)runner->GetThread()->StopEvent().Set();
            // Fails only for an event that was never made.
            (void)runner->GetThread()->WakeEvent().Set();
        }
    }
    // After the stops: a thread whose socket wait ends here sees that it is to stop.
    for (Endpoint* channel : {commandChannel_.get(), alertChannel_.get()}) {
        if (auto* socket = dynamic_cast<SocketEndpoint*>(channel)) {
            socket->CancelWaits();
        }
    }
}

bool ServerLink::Stopping() {
    std::lock_guard lock(threadsMutex_);
    return stopping_;
}

void ServerLink::StopThreads() {
    // The link's own way of cutting its threads' waits short comes first.
    Shutdown();
    std::unique_ptr<ThreadRunner> poll;
    std::unique_ptr<ThreadRunner> alert;
    {
        std::lock_guard lock(threadsMutex_);
        stopping_ = true;
        poll = std::move(pollRunner_);
        alert = std::move(alertRunner_);
    }
    if (poll != nullptr) {
        // Waits without limit; fails only for an event never made.
        (void)poll->GetThread()->StopAndWait();
    }
    if (alert != nullptr) {
        // Waits without limit; fails only for an event never made.
        (void)alert->GetThread()->StopAndWait();
    }
    // The cancel events belong to the threads, which go when this returns. Without the
    // mutex the threads could not have set them either.
    MutexLock lock(mutex_);
    if (!lock.Held()) {
        return;
    }
    for (Endpoint* channel : {commandChannel_.get(), alertChannel_.get()}) {
        if (auto* socket = dynamic_cast<SocketEndpoint*>(channel)) {
            socket->SetCancelEvent(nullptr);
        }
    }
}

int32_t ServerLink::StartThread(std::unique_ptr<ThreadRunner>& slot,
                                std::unique_ptr<Thread> thread) {
    auto runner = std::make_unique<ThreadRunner>(std::move(thread));
    std::lock_guard lock(threadsMutex_);
    if (stopping_) {
        return 0;
    }
    if (slot != nullptr) {
        return 0;
    }
    int32_t result = runner->Start();
    if (result == 0) {
        slot = std::move(runner);
    }
    return result;
}

std::string ServerLink::PollRequestText() {
    MutexLock lock(mutex_);
    if (!lock.Held()) {
        return {};
    }
    if (currentPoll_ == nullptr || currentPoll_->FirstTransaction() == nullptr) {
        return {};
    }
    return currentPoll_->FirstTransaction()->RequestText();
}

void ServerLink::SetCommandChannel(std::unique_ptr<Endpoint> channel) {
    KeepChannel(commandChannel_, std::move(channel));
}

void ServerLink::SetAlertChannel(std::unique_ptr<Endpoint> channel) {
    KeepChannel(alertChannel_, std::move(channel));
}

void ServerLink::KeepChannel(std::unique_ptr<Endpoint>& slot, std::unique_ptr<Endpoint> channel) {
    std::unique_ptr<Endpoint> old;
    std::lock_guard lock(threadsMutex_);
    // Shutdown cancels the waits of the channels it finds; one made after it starts cancelled.
    if (auto* socket = dynamic_cast<SocketEndpoint*>(channel.get()); socket && stopping_) {
        socket->CancelWaits();
    }
    old = std::exchange(slot, std::move(channel));
}

// ---------------------------------------------------------------------------------------------

int32_t ChannelServerLink::Open() {
    // Not looked at: a channel that did not open fails StartAlerts.
    (void)OpenChannel(ChannelKind::kCommand);
    (void)OpenChannel(ChannelKind::kAlert);
    int32_t result = StartAlerts();
    if (result != 0) {
        return result;
    }
    std::string state;
    int32_t read = Get(kCommState, state);
    if (read == 0 && state == kCommunicatingText) {
        SetLinkState(kLinkCommunicating);
    } else if (LinkState() != kLinkLost) {
        SetLinkState(kLinkNoCommunication);
    }
    return result;
}

int32_t ChannelServerLink::StartAlerts() {
    if (commandChannel_ == nullptr) {
        return status::kWriteFailed;
    }
    int32_t result = commandChannel_->Open();
    if (result != 0) {
        return result;
    }
    if (alertChannel_ == nullptr) {
        return status::kWriteFailed;
    }
    result = alertChannel_->Open();
    if (result != 0) {
        return result;
    }
    {
        std::lock_guard lock(threadsMutex_);
        if (alertRunner_ != nullptr || stopping_) {
            return 0;
        }
    }
    return StartThread(alertRunner_, std::make_unique<AlertThread>(this));
}

int32_t ChannelServerLink::StartPolling() {
    {
        std::lock_guard lock(threadsMutex_);
        if (pollRunner_ != nullptr || stopping_) {
            return 0;
        }
    }
    return StartThread(pollRunner_, std::make_unique<PollingThread>(this));
}

int32_t ChannelServerLink::PollCycle() {
    if (!passStarted_) {
        passStarted_ = true;
        passStart_ = Time::Now();
        passStartClock_ = Clock::now();
    }
    std::vector<std::pair<int32_t, std::string>> values;
    {
        Exchange exchange(*this);
        if (!exchange.Held()) {
            // No pass this interval, and the poll thread does not spin; a wait cut short by Kick
            // or Shutdown is no failure.
            (void)pollWait_.Wait(pollInterval_ * 1000);
            return status::kLinkBusy;
        }
        if (currentPoll_ == nullptr) {
            passComplete_ = true;
        }
        if (!passComplete_ && LinkState() == kLinkNoCommunication) {
            // The server may have regained its UPS: ask again rather than stay silent forever.
            std::string state;
            if (Get(kCommState, state) == 0 && state == kCommunicatingText &&
                LinkState() == kLinkNoCommunication) {
                SetLinkState(kLinkCommunicating);
            }
        }
        if (!passComplete_ && currentPoll_ == nullptr) {
            passComplete_ = true;
        }
        if (!passComplete_) {
            int32_t state = LinkState();
            if (state != kLinkLost && state != kLinkNoCommunication) {
                PollOnce(currentPoll_, values);
            }
            // Every registration lives in the one poll message: a pass is one request.
            passComplete_ = true;
        }
    }
    // Outside the link mutex: observers may register, unregister and make requests.
    for (const auto& [code, value] : values) {
        AttributeUpdate update(code, value);
        (void)Observable::Notify(&update);  // observers answer nothing a notifier acts on
    }
    if (alertQueue_.First() != nullptr) {
        (void)DispatchAlerts();  // always 0
    }
    Pause(0);
    if (passComplete_) {
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - passStartClock_)
                .count();
        int64_t interval = static_cast<int64_t>(pollInterval_) * 1000;
        if (elapsed < interval) {
            // A wait cut short by Kick or Shutdown is no failure.
            (void)pollWait_.Wait(static_cast<int32_t>(interval - elapsed));
        }
        passStarted_ = false;
        passStart_ = Time();
        passComplete_ = false;
    }
    return 0;
}

void ServerLink::PollOnce(Message* poll, std::vector<std::pair<int32_t, std::string>>& values) {
    Transaction* transaction = poll->FirstTransaction();
    if (transaction == nullptr) {
        return;
    }
    (void)Send(transaction);  // the transaction's status tells
    if (transaction->Status() == status::kLinkBusy) {
        // No more polls on this link until a new registration.
        currentPoll_ = nullptr;
        transaction->SetStatus(0);
        return;
    }
    if (transaction->HasReply()) {
        codec_->SetCurrent(poll);
        int32_t decoded = codec_->DecodeReply(transaction);
        codec_->SetCurrent(nullptr);
        if (decoded == 0) {
            for (ObjectListNode* node = poll->Items().Head(); node != nullptr;
                 node = node->Next()) {
                auto* item = static_cast<const MessageItem*>(node->Element());
                if (item->Status() == 0) {
                    values.emplace_back(item->Code(), item->ValueText());
                }
            }
        }
    }
    transaction->SetStatus(0);
    transaction->ClearReply();
}

int32_t ChannelServerLink::CheckAlerts() {
    if (alertsGivenUp_ || alertChannel_ == nullptr) {
        return 0;
    }
    // Everything that is waiting, so that a burst is not spread over seconds; bounded, so that
    // a flood still lets the thread see its stop.
    alertsIdle_ = false;
    for (int i = 0; i < kAlertsPerCheck && !Stopping(); ++i) {
        std::string text;
        int32_t result = ReadMessage(alertChannel_.get(), alertBuffer_, text);
        if (result == status::kReadFailed) {
            // The reader has moved on to where the next message may begin; pushes are lost
            // only while the server sends nothing else.
            if (alertFailures_++ == 0) {
                ReportError("Alert channel of " + hostName_ + ": a malformed message was skipped");
            }
            if (alertFailures_ >= kAlertFailuresBeforeReopen) {
                ReopenAlerts("sends no whole message");
                break;
            }
            continue;
        }
        if (result != 0) {
            ReopenAlerts(result == status::kPeerClosed ? "was closed by the server" : "failed");
            break;
        }
        if (text.empty()) {
            // Nothing whole came: a channel that said it was readable holds only part of a
            // message, and is not waited on again until the next check.
            alertsIdle_ = i == 0;
            break;
        }
        alertFailures_ = 0;
        alertReopens_ = 0;
        (void)DeliverMessage(text);  // an alert has nobody to answer to
    }
    return 0;
}

bool ChannelServerLink::AwaitAlerts(int32_t milliseconds) {
    auto* socket = dynamic_cast<SocketEndpoint*>(alertChannel_.get());
    if (socket == nullptr || alertsGivenUp_ || socket->Handle() == platform::kInvalidSocket) {
        return false;
    }
    if (alertWaitReadable_ && alertsIdle_) {
        // The last wait ended readable and the check found nothing whole: sleep once rather
        // than turn round on a channel that stays readable.
        alertWaitReadable_ = false;
        return false;
    }
    alertWaitReadable_ = socket->AwaitReadable(milliseconds);
    return true;
}

void ChannelServerLink::ReopenAlerts(const char* why) {
    alertBuffer_.pending.clear();
    alertBuffer_.resyncing = false;
    alertFailures_ = 0;
    if (Stopping()) {
        return;
    }
    int32_t result = status::kConnectFailed;
    if (alertReopens_ < kAlertReopensBeforeLoss) {
        ++alertReopens_;
        Event* cancel = nullptr;
        {
            std::lock_guard lock(threadsMutex_);
            if (alertRunner_ != nullptr) {
                cancel = &alertRunner_->GetThread()->StopEvent();
            }
        }
        (void)alertChannel_->Close();  // the channel is made anew either way
        result = OpenChannel(ChannelKind::kAlert);
        if (alertChannel_ == nullptr) {
            result = status::kConnectFailed;
        } else if (result == 0) {
            if (auto* socket = dynamic_cast<SocketEndpoint*>(alertChannel_.get())) {
                socket->SetCancelEvent(cancel);
            }
            result = alertChannel_->Open();
        }
    }
    if (result == 0) {
        ReportError("Alert channel of " + hostName_ + " " + why + ": connected again");
        return;
    }
    // Pushed values would be lost unseen: the link says so as a failed request does.
    ReportError("Alert channel of " + hostName_ + " " + why + " and cannot be opened again");
    alertsGivenUp_ = true;
    Exchange exchange(*this);
    if (exchange.Held()) {
        ReportLost();
    }
}

// ---------------------------------------------------------------------------------------------

PollingThread::PollingThread(ServerLink* link) : link_(link) {
    SetName("NRV UPS Polling");
    // Other threads read the command channel under the link mutex.
    MutexLock lock(link->LinkMutex());
    if (!lock.Held()) {
        return;
    }
    if (auto* socket = dynamic_cast<SocketEndpoint*>(link->CommandChannel())) {
        socket->SetCancelEvent(&StopEvent());
    }
}

void PollingThread::Run() {
    // Kick's first wake stays set until it is seen here, so a thread that gets here late
    // still starts; once seen it is cleared, so that the sleeps below wait again.
    while (!link_->Kicked() && !StopRequested()) {
        (void)WaitForWake();  // a failed wait is looked at again
    }
    if (!StopRequested()) {
        (void)WakeEvent().Reset();  // fails only for an event never made
    }
    while (!StopRequested()) {
        if (!link_->Busy()) {
            (void)link_->PollCycle();  // always 0
        } else {
            Sleep(5000);
        }
    }
    SignalExited();
}

AlertThread::AlertThread(ChannelServerLink* link) : link_(link) {
    SetName("Alert Loop");
    if (auto* socket = dynamic_cast<SocketEndpoint*>(link->AlertChannel())) {
        socket->SetCancelEvent(&StopEvent());
    }
}

void AlertThread::Run() {
    while (!StopRequested()) {
        (void)link_->CheckAlerts();  // always 0
        // A push is read as soon as it arrives; the channel is looked at every second anyway.
        if (!link_->AwaitAlerts(kLongestWaitMs)) {
            Sleep(kLongestWaitMs);
        }
    }
    SignalExited();
}

}  // namespace kestrel
