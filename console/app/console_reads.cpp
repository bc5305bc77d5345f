// The console's reads: the values it holds for the windows, the reads made off the user-interface
// thread and posted back, and the steps an incoming update goes through before the windows hear
// of it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "comm/attribute_codes.h"
#include "comm/message.h"
#include "comm/ups_model.h"
#include "console/app/console_data_source.h"
#include "console/app/console_ui.h"
#include "console/rules/attribute_gateway.h"
#include "console/rules/console_codes.h"
#include "console/rules/start_up.h"
#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "ui/window_exchange.h"

namespace kestrel {

namespace {

// The codes whose updates the console takes up itself, in steps, before the windows hear of them.
bool HasStepsOfItsOwn(int32_t code) {
    return code == kCommState || code == kStatusWord || code == kServerChanged;
}

}  // namespace

void ConsoleUi::NotifyObservers(AttributeUpdate* update) {
    const bool missedBefore = readMissed_;
    readMissed_ = false;
    ++handingOn_;
    Observable::Notify(update);
    --handingOn_;
    // From the first update that met a value not held yet on, every update is handed on again
    // once the reads are back, in order, so that the last of them decides as it did.
    if (readMissed_ || !replay_.empty()) {
        replay_.push_back(*update);
    }
    readMissed_ = missedBefore;
}

bool ConsoleUi::AttachedServerKnown() const {
    // Before the news of a server (7008) there is nothing to read: a read then would reach the
    // server that an attach under way opens, and be forgotten with its news and made again.
    return serverAnnounced_;
}

void ConsoleUi::FollowHeld(const AttributeUpdate& update) {
    if (update.Code() == kServerChanged) {
        serverAnnounced_ = true;
    }
    switch (HeldChangeOf(update.Code(), update.GetValue())) {
        case HeldChange::kNothing:
            return;
        case HeldChange::kForgetAll:
            held_.Forget();
            break;
        case HeldChange::kForgetFailures:
            held_.ForgetFailures();
            break;
        case HeldChange::kKeep:
            break;
    }
    if (HeldCode(update.Code()) && update.GetValue() != nullptr) {
        held_.Keep(update.Code(), status::kOk, update.GetValue());
    }
}

int32_t ConsoleUi::ReadHeld(int32_t code, std::string& buffer) {
    buffer.clear();
    if (!dataSource_.RepliesLater()) {
        return Get(code, buffer);
    }
    bool modelFallback = true;
    switch (RouteOfGet(code)) {
        case GatewayRoute::kKeptModelCode:
            if (modelCode_) {
                buffer = *modelCode_;
                return status::kOk;
            }
            modelFallback = false;
            break;
        case GatewayRoute::kConnectionKind:
            buffer = std::to_string(ConnectionKind(true));
            return status::kOk;
        case GatewayRoute::kDataSource:
            break;
        default:
            return Get(code, buffer);  // answered here, or by the client at once
    }
    if (!HeldCode(code)) {
        return dataSource_.Get(code, buffer);  // answered inside the client
    }
    if (!AttachedServerKnown()) {
        return status::kNotConnected;  // the values come with the server
    }
    const HeldValues::Value* held = held_.Find(code);
    if (held == nullptr) {
        BeginHeldRead(code);
        NoteMissed(code);
        return status::kLinkBusy;  // no model text either: the value comes
    }
    buffer = held->text;
    int32_t result = held->result;
    if (modelFallback && UsesModelFallback(code, result, buffer, model_ != nullptr)) {
        buffer.clear();
        result = model_->Capability(code, buffer);
    }
    return result;
}

Status ConsoleUi::ReadHeldGroup(Message& message) {
    if (!dataSource_.RepliesLater()) {
        return GetGroup(message);
    }
    if (!AttachedServerKnown()) {
        return Status::kNotConnected;  // the values come with the server
    }
    std::vector<int32_t> missing;
    for (MessageItem* item = message.FirstItem(); item; item = message.NextItem()) {
        if (const HeldValues::Value* held = held_.Find(item->Code())) {
            item->SetValue(held->text);
            item->SetStatus(held->result);
        } else {
            missing.push_back(item->Code());
            item->SetStatus(status::kLinkBusy);
        }
    }
    if (missing.empty()) {
        return Status::kOk;
    }
    for (int32_t code : missing) {
        NoteMissed(code);
    }
    BeginHeldGroupRead(std::move(missing));
    return Status::kLinkBusy;
}

void ConsoleUi::BeginHeldRead(int32_t code) {
    if (!held_.BeginRead(code)) {
        return;  // under way already
    }
    reads_.Run([this, code, generation = held_.Generation()] {
        std::vector<std::pair<int32_t, HeldValues::Value>> values(1);
        values[0].first = code;
        values[0].second.result = dataSource_.Get(code, values[0].second.text);
        PostToUi([generation, values = std::move(values)](ConsoleUi& console) mutable {
            console.HeldReadArrived(generation, std::move(values));
        });
    });
}

void ConsoleUi::BeginHeldGroupRead(std::vector<int32_t> codes) {
    std::erase_if(codes, [this](int32_t code) { return !held_.BeginRead(code); });
    if (codes.empty()) {
        return;
    }
    const bool model = model_ != nullptr;
    reads_.Run([this, codes, model, generation = held_.Generation()] {
        Message message(message_type::kGet);
        for (int32_t code : codes) {
            // A Get item in a Get message is always taken.
            (void)message.AddItem(std::make_unique<MessageItem>(message_type::kGet, code, "0"));
        }
        const Status result = dataSource_.GetGroup(&message);
        std::vector<std::pair<int32_t, HeldValues::Value>> values;
        for (MessageItem* item = message.FirstItem(); item; item = message.NextItem()) {
            HeldValues::Value value;
            if (ReadsGroupSingly(result, model)) {
                // A refused group is read item by item, as GetGroup reads it.
                value.result = dataSource_.Get(item->Code(), value.text);
            } else {
                value.result = result != Status::kOk ? Code(result) : item->StatusWord();
                value.text = item->ValueText();
            }
            values.emplace_back(item->Code(), std::move(value));
        }
        PostToUi([generation, values = std::move(values)](ConsoleUi& console) mutable {
            console.HeldReadArrived(generation, std::move(values));
        });
    });
}

void ConsoleUi::HeldReadArrived(uint64_t generation,
                                std::vector<std::pair<int32_t, HeldValues::Value>> values) {
    std::optional<HeldValues::Value> stepValue;
    for (auto& [code, value] : values) {
        // The step that waits takes the answer even when the values held were forgotten
        // meanwhile: it is the answer to the read it made.
        if (stepWaiting_ && code == stepCode_) {
            stepValue = value;
        }
        held_.EndRead(code, generation, value.result, std::move(value.text));
    }
    if (stepValue && !inbox_.empty()) {
        inbox_.front().read = std::move(stepValue);
        stepWaiting_ = false;
        DrainInbox();
    }
    if (!held_.Reading()) {
        Replay();
    }
    HandOnMissed(values);
}

void ConsoleUi::NoteMissed(int32_t code) {
    if (handingOn_ > 0) {
        readMissed_ = true;
    } else {
        missedOutside_.insert(code);
    }
}

void ConsoleUi::HandOnMissed(const std::vector<std::pair<int32_t, HeldValues::Value>>& values) {
    bool arrived = false;
    for (const auto& entry : values) {
        const int32_t code = entry.first;
        if (missedOutside_.erase(code) == 0) {
            continue;
        }
        arrived = true;
        // As a reload hands on what it read. A failed read has nothing to show, and the codes
        // with steps of their own reach the windows through those steps only.
        const HeldValues::Value* held = held_.Find(code);
        if (held != nullptr && held->result == 0 && !HasStepsOfItsOwn(code)) {
            AttributeUpdate update(code, held->text);
            NotifyObservers(&update);
        }
    }
    if (arrived) {
        RefreshMenus();  // the menu rules read outside the updates too
    }
}

void ConsoleUi::Replay() {
    if (replaying_ || replay_.empty()) {
        return;
    }
    replaying_ = true;
    std::vector<AttributeUpdate> updates;
    updates.swap(replay_);
    for (AttributeUpdate& update : updates) {
        NotifyObservers(&update);
    }
    replaying_ = false;
    // Updates that met other values not held yet wait for those reads.
    if (!held_.Reading()) {
        Replay();
    }
}

void ConsoleUi::PostToUi(std::function<void(ConsoleUi&)> call) {
    native::NativeWnd target = PostTarget();
    if (target == nullptr) {
        return;
    }
    // Looked up when it runs: the console may have gone meanwhile. A refused call means the
    // window went, and the answer with it.
    (void)native::PostCall(target, [call = std::move(call)] {
        if (ConsoleUi* console = Instance()) {
            call(*console);
        }
    });
}

void ConsoleUi::StopReads() {
    reads_.Stop();
    // Whatever is still on its way to this thread is dropped when it comes.
    ++inboxTicket_;
    held_.Forget();
    stepWaiting_ = false;
    inbox_.clear();
    missedOutside_.clear();
}

int32_t ConsoleUi::Notify(AttributeUpdate* update) {
    if (update == nullptr) {
        return 0;
    }
    if (!OnUiThread()) {
        if (native::NativeWnd target = PostTarget()) {
            // The copy travels inside the call, and goes with it whether it runs or not: a
            // refused call means the window went, and the copy with the call.
            (void)native::PostCall(target, [copy = AttributeUpdate(*update)]() mutable {
                // Looked up when it runs: the console may have gone meanwhile.
                ConsoleUi* console = Instance();
                if (console != nullptr && copy.StatusWord() == status::kOk) {
                    console->Receive(&copy);
                }
            });
        }
        return 0;
    }
    // What a window of the program announces to the others (a dialog's "reload" news) reaches
    // them at once, also while the server's news waits for a read: the window goes on as soon
    // as the others have reloaded.
    if (dataSource_.RepliesLater() && !HasStepsOfItsOwn(update->Code()) &&
        (stepWaiting_ || draining_ || !inbox_.empty())) {
        FollowHeld(*update);
        NotifyObservers(update);
        return 0;
    }
    Receive(update);
    return 0;
}

void ConsoleUi::Receive(AttributeUpdate* update) {
    WatchFirstAnswer(update, status::kOk);
    if (!dataSource_.RepliesLater()) {
        // A source that answers at once: every step at once, as it comes.
        Inbound now(*update);
        (void)RunSteps(now);  // nothing waits
        return;
    }
    FollowHeld(*update);
    inbox_.emplace_back(*update);
    DrainInbox();
}

void ConsoleUi::DrainInbox() {
    // An update that comes while another's steps run, or wait, follows it.
    if (draining_) {
        return;
    }
    draining_ = true;
    while (!stepWaiting_ && !inbox_.empty()) {
        if (!RunSteps(inbox_.front())) {
            break;
        }
        inbox_.pop_front();
    }
    draining_ = false;
}

bool ConsoleUi::RunSteps(Inbound& in) {
    AttributeUpdate* update = &in.update;
    if (!in.stepsMade) {
        in.steps = NotifySteps(update->Code(), update->GetValue(), statusFilter_);
        in.stepsMade = true;
    }
    for (; in.next < in.steps.size(); ++in.next, in.read.reset(), in.reload.reset()) {
        switch (in.steps[in.next]) {
            case ConsoleStep::kReadServerModelCode: {
                HeldValues::Value code;
                if (!StepRead(in, console_code::kModelCode, false, code)) {
                    return false;
                }
                SetModelCode(code.result == status::kOk ? code.text.c_str() : nullptr);
                break;
            }
            case ConsoleStep::kReadKeptModelCode: {
                HeldValues::Value code;
                if (modelCode_) {
                    code.text = *modelCode_;
                } else if (!StepRead(in, console_code::kModelCode, false, code)) {
                    return false;
                }
                // Unread, the code is empty, as when nothing is kept.
                SetModelCode(code.text.c_str());
                break;
            }
            case ConsoleStep::kClearModelCode:
                SetModelCode(nullptr);
                break;
            case ConsoleStep::kReloadAttributes:
                if (!StepReload(in)) {
                    return false;
                }
                break;
            case ConsoleStep::kNotifyObservers:
                NotifyObservers(update);
                break;
            case ConsoleStep::kCheckCommState: {
                HeldValues::Value state;
                if (!StepRead(in, kCommState, true, state)) {
                    return false;
                }
                WatchFirstAnswer(nullptr, state.result);
                // Read again after a reload it waited for: the same state, the same follow-up.
                switch (AfterServerChange(state.result, state.text, statusFilter_)) {
                    case ServerChangeFollowUp::kReload:
                        if (!StepReload(in)) {
                            return false;
                        }
                        break;
                    case ServerChangeFollowUp::kNotifyNoCommunication: {
                        AttributeUpdate noCommunication(kCommState, state.text);
                        NotifyObservers(&noCommunication);
                        break;
                    }
                    case ServerChangeFollowUp::kNothing:
                        break;
                }
                break;
            }
            case ConsoleStep::kRefreshMenus:
                RefreshMenus();
                break;
        }
    }
    return true;
}

bool ConsoleUi::StepRead(Inbound& in, int32_t code, bool gateway, HeldValues::Value& out) {
    if (!dataSource_.RepliesLater()) {
        out.result = gateway ? GetAttribute(code, out.text) : dataSource_.Get(code, out.text);
        return true;
    }
    if (in.read) {
        out = *in.read;
    } else if (const HeldValues::Value* held = held_.Find(code)) {
        out = *held;
    } else {
        // The windows' reads of the code share the one read made for the step.
        stepWaiting_ = true;
        stepCode_ = code;
        BeginHeldRead(code);
        return false;
    }
    // The model table fills in where the server gave nothing, as GetAttribute does.
    if (gateway && UsesModelFallback(code, out.result, out.text, model_ != nullptr)) {
        out.text.clear();
        out.result = model_->Capability(code, out.text);
    }
    return true;
}

bool ConsoleUi::StepReload(Inbound& in) {
    if (in.reload) {
        FinishReload(*in.reload);
        return true;
    }
    if (!dataSource_.RepliesLater()) {
        ReloadAttributes();
        return true;
    }
    std::unique_ptr<Message> message = ReloadMessage();
    if (!message) {
        return true;
    }
    stepWaiting_ = true;
    const bool model = model_ != nullptr;
    // The message goes to the reading thread and comes back with the answer.
    auto shared = std::make_shared<std::unique_ptr<Message>>(std::move(message));
    reads_.Run([this, shared, model, ticket = inboxTicket_] {
        Message& m = **shared;
        Status result = dataSource_.GetGroup(&m);
        std::map<int32_t, HeldValues::Value> singles;
        if (ReadsGroupSingly(result, model)) {
            for (MessageItem* item = m.FirstItem(); item; item = m.NextItem()) {
                HeldValues::Value& value = singles[item->Code()];
                value.result = dataSource_.Get(item->Code(), value.text);
            }
        }
        PostToUi([shared, result, singles = std::move(singles), ticket](ConsoleUi& console) {
            Message& reply = **shared;
            if (ReadsGroupSingly(result, console.model_ != nullptr) && !singles.empty()) {
                // As GetGroup reads a refused group: item by item, the model table filling in.
                (void)ReadItemsSingly(
                    reply,
                    [&singles](int32_t code, std::string& text) {
                        auto it = singles.find(code);
                        if (it == singles.end()) {
                            return status::kNotConnected;
                        }
                        text = it->second.text;
                        return it->second.result;
                    },
                    *console.model_, result);
            }
            console.ReloadArrived(ticket, std::move(*shared));
        });
    });
    return false;
}

void ConsoleUi::ReloadArrived(uint64_t ticket, std::unique_ptr<Message> reply) {
    if (ticket != inboxTicket_ || inbox_.empty() || !reply) {
        return;
    }
    inbox_.front().reload = std::move(reply);
    stepWaiting_ = false;
    DrainInbox();
}

std::unique_ptr<Message> ConsoleUi::ReloadMessage() {
    std::vector<int32_t> codes =
        Registry() ? ReloadCodes(Registry()->ObservedCodes()) : std::vector<int32_t>{};
    if (codes.empty()) {
        return nullptr;
    }
    auto message = std::make_unique<Message>(0);
    for (int32_t code : codes) {
        (void)message->AddItem(std::make_unique<MessageItem>(0, code, ""));  // same type: taken
    }
    return message;
}

void ConsoleUi::ReloadAttributes() {
    std::unique_ptr<Message> message = ReloadMessage();
    if (!message) {
        return;
    }
    (void)GetGroup(*message);  // the items carry their own results
    FinishReload(*message);
}

void ConsoleUi::FinishReload(Message& message) {
    // Collected first: an observer may make requests of its own meanwhile.
    std::vector<std::pair<int32_t, std::optional<std::string>>> values;
    for (MessageItem* item = message.FirstItem(); item; item = message.NextItem()) {
        const char* value = item->Value();
        values.emplace_back(item->Code(), value ? std::optional<std::string>(value) : std::nullopt);
    }
    // What the reload brought is held: the windows' reads find it. An item without a value
    // may be one the group read did not reach; it is read again when it is asked for.
    for (MessageItem* item = message.FirstItem(); item; item = message.NextItem()) {
        if (HeldCode(item->Code()) && item->StatusWord() == 0 && !item->ValueText().empty()) {
            held_.Keep(item->Code(), 0, item->ValueText());
        }
    }
    for (const auto& [code, value] : values) {
        // The windows show this 210 from now on, so the filter keeps it.
        statusFilter_.Reloaded(code, value ? std::string_view(*value) : std::string_view());
        AttributeUpdate update(code, value ? value->c_str() : nullptr);
        NotifyObservers(&update);
    }
}

// --- the attribute gateway ---------------------------------------------------------------------

int32_t ConsoleUi::Get(int32_t code, std::string& buffer) {
    buffer.clear();
    switch (RouteOfGet(code)) {
        case GatewayRoute::kKeptModelCode: {
            std::unique_lock hold(modelLock_);
            if (modelCode_) {
                buffer = *modelCode_;
                return status::kOk;
            }
            hold.unlock();
            return dataSource_.Get(code, buffer);
        }
        case GatewayRoute::kConnectionKind:
            buffer = std::to_string(ConnectionKind());
            return status::kOk;
        case GatewayRoute::kClientWidth:
        case GatewayRoute::kClientHeight: {
            RCT client{};
            if (taskWindow_) {
                xvt_vobj_get_client_rect(taskWindow_, &client);
            }
            buffer =
                std::to_string(code == console_code::kClientWidth ? client.right - client.left
                                                                  : client.bottom - client.top);
            return status::kOk;
        }
        case GatewayRoute::kMainWindowHandle: {
            // The code-based form of MainWindowHandle: the whole handle's bytes.
            buffer.assign(sizeof(WINDOW), '\0');
            xvt_store_window(buffer.data(), MainWindowHandle());
            return status::kOk;
        }
        case GatewayRoute::kDataSourceOnly:
            return dataSource_.Get(code, buffer);
        case GatewayRoute::kDataSource:
            break;
    }
    int32_t result = dataSource_.Get(code, buffer);
    std::lock_guard hold(modelLock_);
    if (UsesModelFallback(code, result, buffer, model_ != nullptr)) {
        buffer.clear();
        result = model_->Capability(code, buffer);
    }
    return result;
}

std::string ConsoleUi::AttachedName() const {
    std::lock_guard<std::mutex> lock(attachedLock_);
    return attachedName_;
}

int32_t ConsoleUi::Set(int32_t code, const std::string& value) {
    if (code != console_code::kAttachRequest) {
        int32_t result = dataSource_.Set(code, value);
        if (code == kSelectedServer && result == status::kOk) {
            std::lock_guard<std::mutex> lock(attachedLock_);
            attachedName_ = value;
        }
        return result;
    }
    // The permission is the server's to say: it is asked off the user-interface thread, and a
    // refusal is told on it. The read's result when it is known at once, else 0.
    auto permission = std::make_shared<std::string>();
    auto answered = std::make_shared<std::optional<int32_t>>();
    Exchange(
        [this, permission, value] {
            const int32_t read = GetAttribute(console_code::kAttachPermission, *permission);
            AttachDecision decision = DecideAttachRequest(read, *permission, value);
            if (decision.connectTo) {
                // One connect only: a second, empty one could end the connection just made.
                // Its outcome comes to the windows as the server's updates.
                (void)dataSource_.Set(kSelectedServer, *decision.connectTo);
            }
            return read;
        },
        [this, permission, value, answered](int32_t read) {
            AttachDecision decision = DecideAttachRequest(read, *permission, value);
            if (!decision.error.empty()) {
                xvt_dm_post_error("%s", decision.error.c_str());
            }
            if (decision.refused) {
                xvt_scr_set_busy_cursor();
                // The refusal is told above.
                WindowExchange::RunAside(
                    [this] { (void)dataSource_.Set(console_code::kAttachRequest, ""); });
            }
            *answered = decision.result;
        });
    return answered->value_or(status::kOk);
}

Status ConsoleUi::GetGroup(Message& message) {
    Status result = dataSource_.GetGroup(&message);
    // A copy of the model: the single reads wait on the server, and a window's group read may
    // run on the worker.
    std::unique_ptr<UpsModel> model;
    {
        std::lock_guard hold(modelLock_);
        if (model_) {
            model = std::make_unique<UpsModel>(*model_);
        }
    }
    if (ReadsGroupSingly(result, model != nullptr)) {
        result = ReadItemsSingly(
            message,
            [this](int32_t code, std::string& text) { return dataSource_.Get(code, text); }, *model,
            result);
    }
    return result;
}

Status ConsoleUi::SetGroup(Message& message) {
    return dataSource_.SetGroup(&message);
}

int32_t ConsoleUi::ConnectionKind(bool held) {
    std::string modular;
    std::string full;
    // An unread attribute is empty: no "Yes".
    if (held) {
        (void)ReadHeld(console_code::kModularUps, modular);
        (void)ReadHeld(console_code::kFullSignalling, full);  // as 141
    } else {
        (void)GetAttribute(console_code::kModularUps, modular);
        (void)GetAttribute(console_code::kFullSignalling, full);  // as 141
    }
    return ConnectionKindOf(modular, full);
}

}  // namespace kestrel
