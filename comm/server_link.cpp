#include "comm/server_link.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "comm/server_link_internal.h"
#include "comm/socket_endpoint.h"
#include "comm/wren_codec.h"
#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "platform/kernel/wake_batch.h"

namespace kestrel {
namespace {

using Clock = server_link_internal::Clock;
using server_link_internal::MillisecondsUntil;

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
    // A byte loop: the fields are a few bytes each, shorter than a search's start-up.
    constexpr std::size_t kFields = 6;
    std::array<std::string_view, kFields> fields;
    std::size_t count = 0;
    for (std::size_t at = 0, start = 0; at < text.size() && count < kFields; ++at) {
        if (text[at] == '|') {
            fields[count++] = text.substr(start, at - start);
            start = at + 1;
        }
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

}  // namespace

// ---------------------------------------------------------------------------------------------

AttributeSource::AttributeSource(Observable* owner) : owner_(owner) {}

AttributeSource::~AttributeSource() = default;

// ---------------------------------------------------------------------------------------------

ServerLink::ServerLink(Observable* owner, std::string_view hostName)
    : AttributeSource(owner), hostName_(hostName) {
    ServerLink::CreateCodec();
}

ServerLink::~ServerLink() {
    // Only a constructor that failed after starting a thread leaves one running here.
    StopThreads();
    pollList_.ClearAndDelete();
    currentPoll_ = nullptr;
}

void ServerLink::CreateCodec() {
    SetCodec(std::make_unique<WrenCodec>());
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
    if (Codec() == nullptr || !Codec()->IsValid(code)) {
        return;
    }
    // The count is read outside pollMutex_; a registration that raced with this one is caught
    // by reading it again after the edit.
    for (;;) {
        ObserverRegistry* registry = Registry();
        bool wanted = registry != nullptr && registry->CountFor(code) > 0;
        bool added = false;
        {
            std::lock_guard lock(pollMutex_);
            auto it = std::find(polledCodes_.begin(), polledCodes_.end(), code);
            bool polled = it != polledCodes_.end();
            if (wanted && !polled) {
                polledCodes_.push_back(code);
                added = true;
            } else if (!wanted && polled) {
                polledCodes_.erase(it);
            }
            if (wanted != polled) {
                std::unique_ptr<Message> made;
                if (MakePollMessage(made) != Status::kOk) {
                    // Only an added code can make the message fail: the poll stays as it was.
                    if (added) {
                        polledCodes_.pop_back();
                    }
                    return;
                }
                newPoll_ = std::move(made);
                newPollMade_ = true;
            }
        }
        if (added) {
            (void)pollable_.Set();  // fails only for an event that was never made
        }
        registry = Registry();
        if ((registry != nullptr && registry->CountFor(code) > 0) == wanted) {
            return;
        }
    }
}

Status ServerLink::MakePollMessage(std::unique_ptr<Message>& made) {
    made.reset();
    if (polledCodes_.empty()) {
        return Status::kOk;
    }
    auto message = std::make_unique<Message>(message_type::kGet);
    for (int32_t code : polledCodes_) {
        // A Get item always goes into a Get message.
        (void)message->AddItem(std::make_unique<MessageItem>(message_type::kGet, code, ""));
    }
    // Encoding reads the codec's table only: no exchange is disturbed.
    Status result = Codec()->CheckedEncode(message.get());
    if (result == Status::kOk) {
        made = std::move(message);
    }
    return result;
}

void ServerLink::TakeNewPollMessage() {
    std::unique_ptr<Message> made;
    {
        std::lock_guard lock(pollMutex_);
        if (!newPollMade_) {
            return;
        }
        made = std::move(newPoll_);
        newPollMade_ = false;
    }
    pollList_.ClearAndDelete();
    currentPoll_ = nullptr;
    if (made == nullptr) {
        return;
    }
    currentPoll_ = made.release();
    pollList_.Append(currentPoll_);
}

int32_t ServerLink::Set(int32_t code, const std::string& value) {
    if (code != kStateWrite && Busy()) {
        return status::kLinkBusy;
    }
    if (Codec() == nullptr) {
        return status::kNoCodec;
    }
    Message message(message_type::kSet);
    auto owned = std::make_unique<MessageItem>(message_type::kSet, code, value);
    MessageItem* item = owned.get();
    (void)message.AddItem(std::move(owned));  // a Set item always goes into a Set message
    Status result = EncodeAndSend(message);
    if (result != Status::kOk) {
        return Code(result);
    }
    if (message.StatusWord() != 0) {
        return message.StatusWord();
    }
    return item->StatusWord();
}

int32_t ServerLink::Get(int32_t code, std::string& buffer) {
    if (code == kLocalEmpty) {
        buffer.clear();
        return Busy() ? status::kLinkBusy : 0;
    }
    if (code == kLinkIsLocal) {
        // Under the link mutex: the channels are not made anew meanwhile.
        Exchange exchange(*this);
        if (!exchange.Held()) {
            return status::kLinkBusy;
        }
        buffer = IsLocal() ? "1" : "0";
        return 0;
    }
    if (Busy()) {
        return status::kLinkBusy;
    }
    if (Codec() == nullptr) {
        return status::kNoCodec;
    }
    Message message(message_type::kGet);
    auto owned = std::make_unique<MessageItem>(message_type::kGet, code, "");
    MessageItem* item = owned.get();
    (void)message.AddItem(std::move(owned));  // a Get item always goes into a Get message
    Status result = EncodeAndSend(message);
    if (result == Status::kOk && message.StatusWord() == 0 && !message.Answered(code)) {
        return status::kNotResolved;  // a reply without the item did not read it
    }
    if (result == Status::kOk) {
        buffer = item->ValueText();
        return message.StatusWord();
    }
    if (result == Status::kValueKept) {
        buffer = item->ValueText();
    }
    return Code(result);
}

Status ServerLink::SendGroup(Message* message) {
    if (message == nullptr) {
        return Status::kBadHeader;
    }
    if (Busy()) {
        return Status::kLinkBusy;
    }
    if (Codec() == nullptr) {
        return Status::kNoCodec;
    }
    if (message->Type() == message_type::kGet || message->Type() == message_type::kGroupRead) {
        // A value no request can carry (the line breaks of the last events, a page of a log) is
        // an answer left by an earlier read of the same message: it is not sent back. Any other
        // value is the read's argument and goes with it (the first record of a log's page).
        for (MessageItem* item : Elements<MessageItem>(message->Items())) {
            if (!WrenCodec::CanCarry(item->ValueText())) {
                item->SetValue(std::string_view());
            }
        }
    }
    Status result = EncodeAndSend(*message);
    return result != Status::kOk ? result : ToStatus(message->StatusWord());
}

bool ServerLink::IsLocal() {
    auto* socket = dynamic_cast<SocketEndpoint*>(commandChannel_.get());
    return socket != nullptr && platform::PeerIsThisComputer(socket->Handle());
}

Status ServerLink::EncodeAndSend(Message& message) {
    Status result = Codec()->Encode(&message);
    if (result != Status::kOk) {
        return result;
    }
    if (!ReplyFits(message)) {
        return Status::kValueTooLong;
    }
    Exchange exchange(*this);
    if (!exchange.Held()) {
        return Status::kLinkBusy;
    }
    Codec()->SetCurrent(&message);
    result = SendRequests(message.FirstTransaction());
    Codec()->SetCurrent(nullptr);
    return result;
}

bool ServerLink::ReplyFits(const Message& message) {
    // A write is answered with its own items: the reply is the request with the server's
    // status in place of the 0. Sent anyway, its reply could not be read, and the link would be
    // lost for a value the caller can be told of now. A read's reply is not known beforehand.
    constexpr std::size_t kStatusGrowth = 3;  // a status of up to four digits
    if (message.Type() != message_type::kSet && message.Type() != message_type::kGroupWrite) {
        return true;
    }
    const Transaction* transaction = message.FirstTransaction();
    return transaction == nullptr ||
           transaction->RequestText().size() + kStatusGrowth <= MessageBuffer::kMaxMessage;
}

Status ServerLink::SendRequests(Transaction* first) {
    if (Codec() == nullptr) {
        return Status::kNoCodec;
    }
    if (LinkState() == kLinkLost) {
        // A write of 401 goes out even while the link is marked lost.
        Message* current = Codec()->Current();
        bool stateWrite = current != nullptr && current->Type() == message_type::kSet &&
                          current->ItemCount() == 1 && current->FindItem(kStateWrite) != nullptr;
        if (!stateWrite) {
            return Status::kLinkLost;
        }
    }
    if (first == nullptr) {
        return Status::kWriteFailed;
    }
    Status result = Send(first);
    if (result != Status::kOk) {
        return result;
    }
    if (first->StatusWord() != 0) {
        return ToStatus(first->StatusWord());
    }
    if (Codec()->DecodeReply(first) != Status::kOk) {
        return Status::kReadFailed;
    }
    return Status::kOk;
}

Status ServerLink::Send(Transaction* transaction) {
    Endpoint* channel = commandChannel_.get();
    if (channel == nullptr) {
        transaction->SetStatus(status::kLinkBusy);
        return Status::kWriteFailed;
    }
    transaction->ClearReply();
    Status result = channel->Write(transaction->Request() != nullptr ? transaction->Request() : "");
    if (result == Status::kOk) {
        result = ReadReply(channel, transaction);
    }
    transaction->SetStatus(result != Status::kOk ? status::kLinkBusy : 0);
    if (result != Status::kOk) {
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

Status ServerLink::ReadReply(Endpoint* channel, Transaction* transaction) {
    HeaderIdField wanted = HeaderId(transaction->RequestText());
    // Set when the first answer to an earlier request is dropped: a reply that is the first
    // message read costs no clock read.
    std::optional<Clock::time_point> deadline;
    int32_t firstWait = -1;
    for (;;) {
        std::string text;
        Status result = ReadFramed(channel, commandBuffer_, text, firstWait);
        if (result != Status::kOk) {
            return result;
        }
        if (text.empty()) {
            return Status::kReadFailed;
        }
        HeaderIdField id = HeaderId(text);
        if (!id.readable) {
            return Status::kReadFailed;
        }
        if (!wanted.present || !id.present || id.id == wanted.id) {
            transaction->SetReply(std::move(text));
            return Status::kOk;
        }
        // A late answer to an earlier request: dropped, the reply may still come.
        if (!deadline) {
            deadline = Clock::now() + std::chrono::milliseconds(replyWaitMs_);
        }
        int64_t left = MillisecondsUntil(*deadline);
        if (left <= 0 || PollWaitEvent().IsSet() != 0) {
            return Status::kReadFailed;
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
    Observable::Notify(&update);
}

Status ServerLink::DeliverMessage(std::string_view text) {
    if (Codec() == nullptr) {
        return Status::kNoCodec;
    }
    std::unique_ptr<Message> message = Codec()->DecodeNew(text);
    if (message == nullptr) {
        return Status::kOk;
    }
    platform::WakeBatch batch;  // the message's values wake their receivers once
    for (const MessageItem* item : Elements<const MessageItem>(message->Items())) {
        if (item->StatusWord() != 0) {
            continue;
        }
        AttributeUpdate update(item->Code(), item->ValueText());
        for (const AttributeValue* value : Elements<const AttributeValue>(item->SubValues())) {
            update.AddSubValue(value->Code(), value->Text() != nullptr ? value->Text() : "");
        }
        // What an observer answers concerns itself: the items after it are still delivered.
        Observable::Notify(&update);
    }
    return Status::kOk;
}

Status ServerLink::Kick() {
    if (Stopping()) {
        return Status::kOk;
    }
    // One start at a time: a poll thread hands its stop event to the command channel when it is
    // made, so one made by a second Kick and then dropped would leave the channel a dead event.
    std::lock_guard starting(pollStartMutex_);
    bool started;
    {
        std::lock_guard lock(threadsMutex_);
        started = pollRunner_ != nullptr;
    }
    Status result = started ? Status::kOk : StartPolling();
    // No pause: the attach has read its values by now, and the first poll follows at once.
    std::lock_guard lock(threadsMutex_);
    bool first = !kicked_.load();
    if (pollRunner_ != nullptr && !stopping_) {
        Thread* thread = pollRunner_->GetThread();
        // The first wake is left set for a poll thread that is not waiting yet; later ones
        // only cut a sleep short. Fails only for an event that was never made.
        (void)(first ? thread->WakeEvent().Set() : thread->Wake());
    }
    // Raised after the wake: a poll thread that sees it clears a wake that is set already. Set
    // after that clearing, the wake would stay set and end every later sleep at once.
    kicked_.store(true);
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
    // After the stops: a thread whose socket wait ends here sees that it is to stop; one inside
    // a receive (an exchange on a server that does not answer) gets its end at once.
    for (Endpoint* channel : {commandChannel_.get(), alertChannel_.get()}) {
        if (auto* socket = dynamic_cast<SocketEndpoint*>(channel)) {
            socket->CancelWaits();
            socket->EndReads();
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
    MutexLock lock(LinkMutex());
    if (!lock.Held()) {
        return;
    }
    for (Endpoint* channel : {commandChannel_.get(), alertChannel_.get()}) {
        if (auto* socket = dynamic_cast<SocketEndpoint*>(channel)) {
            socket->SetCancelEvent(nullptr);
        }
    }
}

std::unique_ptr<ThreadRunner>& ServerLink::ThreadSlot(LinkThread which) {
    return which == LinkThread::kPoll ? pollRunner_ : alertRunner_;
}

bool ServerLink::CanStartThread(LinkThread which) {
    std::lock_guard lock(threadsMutex_);
    return ThreadSlot(which) == nullptr && !stopping_;
}

Status ServerLink::StartThread(LinkThread which, std::unique_ptr<Thread> thread) {
    auto runner = std::make_unique<ThreadRunner>(std::move(thread));
    std::lock_guard lock(threadsMutex_);
    std::unique_ptr<ThreadRunner>& slot = ThreadSlot(which);
    if (stopping_) {
        return Status::kOk;
    }
    if (slot != nullptr) {
        return Status::kOk;
    }
    Status result = runner->Start();
    if (result == Status::kOk) {
        slot = std::move(runner);
    }
    return result;
}

Event* ServerLink::AlertThreadStopEvent() {
    std::lock_guard lock(threadsMutex_);
    return alertRunner_ != nullptr ? &alertRunner_->GetThread()->StopEvent() : nullptr;
}

std::string ServerLink::PollRequestTextForTests() {
    MutexLock lock(LinkMutex());
    if (!lock.Held()) {
        return {};
    }
    TakeNewPollMessage();
    if (currentPoll_ == nullptr || currentPoll_->FirstTransaction() == nullptr) {
        return {};
    }
    return currentPoll_->FirstTransaction()->RequestText();
}

void ServerLink::SetCommandChannel(std::unique_ptr<Endpoint> channel) {
    // Every exchange uses the command channel under the link mutex.
    MutexLock lock(LinkMutex());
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

}  // namespace kestrel
