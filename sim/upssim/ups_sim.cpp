#include "sim/upssim/ups_sim.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "foundation/status.h"
#include "foundation/text.h"
#include "platform/config/settings.h"

namespace kestrel::sim {

namespace {

// Status word bits the simulated UPS sets.
constexpr int32_t kOnBattery = 0x1;
constexpr int32_t kLowBattery = 0x2;
constexpr int32_t kCalibrating = 0x8;
constexpr int32_t kSelfTest = 0x20;
constexpr int32_t kLightsTest = 0x80;
constexpr int32_t kShuttingDown = 0x400;
constexpr int32_t kBypass = 0x800;
constexpr int32_t kSimulatingFailure = 0x4000;

// Readings that wander a little around their loaded value.
constexpr int32_t kMovingReadings[] = {11,   12,   13,  14,  15,  16,  17,  18,
                                       1001, 1002, 161, 162, 163, 165, 166, 167};
// Commands that act and are not kept as values.
constexpr int32_t kCommands[] = {401, 402,  403,  404,  405,  406,  407,  408, 409,
                                 220, 8401, 8409, 4006, 5006, 4301, 5313, 2318};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string LocalTime(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::strftime(text, sizeof text, format, &parts);  // formats are our own constants
#pragma GCC diagnostic pop
    return text;
}

bool ToInt(std::string_view text, int32_t& out) {
    if (text.empty()) {
        return false;
    }
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

double ToDouble(const std::string& text) {
    try {
        return std::stod(text);
    } catch (...) {
        return 0;
    }
}

bool IsCommand(int32_t code) {
    for (int32_t c : kCommands) {
        if (c == code) {
            return true;
        }
    }
    return false;
}

// Event record codes are 20000 + the event number.
bool IsEventRecord(int32_t code) {
    return code >= 20000 && code < 30000;
}

std::string_view NextWord(std::string_view& rest) {
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    std::size_t blank = rest.find(' ');
    std::string_view word = rest.substr(0, blank);
    rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
    return word;
}

}  // namespace

UpsSim::UpsSim(SimOptions options) : options_(std::move(options)) {}

UpsSim::~UpsSim() {
    Shutdown();
}

int32_t UpsSim::Start(std::string* error) {
    std::string text;
    if (options_.dataFile.empty()) {
        text = std::string(BuiltInData());
    } else {
        std::ifstream in(options_.dataFile, std::ios::binary);
        if (!in) {
            if (error != nullptr) {
                *error = "cannot read " + options_.dataFile;
            }
            return status::kCannotOpen;
        }
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    std::lock_guard lock(mutex_);
    if (!store_.Load(text, error)) {
        return status::kCannotOpen;
    }
    if (!options_.stateDir.empty()) {
        requestLog_ = std::fopen((options_.stateDir + "/requests.log").c_str(), "a");
    }
    ToInt(store_.Get(210), statusWord_);
    for (int32_t code : kMovingReadings) {
        if (store_.Has(code) && !store_.Get(code).empty()) {
            seeds_[code] = store_.Get(code);
        }
    }
    fullRuntime_ = runtime_ = ToDouble(store_.Get(9));
    if (store_.event_log().empty()) {
        store_.event_log().push_back("000000 Event log");
    }
    started_ = true;
    behaviour_ = std::thread([this] { Behaviour(); });
    return status::kOk;
}

void UpsSim::Shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        stopRequested_ = true;
    }
    wake_.notify_all();
    stopCv_.notify_all();
    if (behaviour_.joinable()) {
        behaviour_.join();
    }
    std::lock_guard lock(mutex_);
    if (requestLog_ != nullptr) {
        WriteRequestLog();
        std::fclose(requestLog_);
        requestLog_ = nullptr;
    }
}

// ---------------------------------------------------------------- requests

Delivery UpsSim::Handle(std::string_view request, std::string_view channel_name, Channel channel) {
    Delivery delivery;
    bool alerts = false;
    {
        std::lock_guard lock(mutex_);
        LogRequest(channel_name, request);
        WireMessage message;
        WireMessage reply;
        if (DecodeWire(request, message)) {
            reply = Reply(std::move(message), channel);
        } else {
            reply.status = status::kBadHeader;
        }
        std::string text = ApplyContentFaults(reply);
        const Faults& f = faults_;
        if (channel == Channel::kCommand && faults_.closeCommand) {
            faults_.closeCommand = false;
            delivery.close = true;
        } else if (!f.silence) {
            if (f.truncate >= 0) {
                std::size_t keep =
                    f.truncate == 0 ? text.size() / 2 : static_cast<std::size_t>(f.truncate);
                text.resize(std::min(keep, text.size()));
            }
            if (f.split && text.size() > 1) {
                delivery.sends = {text.substr(0, text.size() / 2), text.substr(text.size() / 2)};
                delivery.gapMs = 200;
            } else if (f.merged) {
                delivery.sends = {text + text};
            } else {
                delivery.sends.push_back(std::move(text));
            }
            delivery.delayMs = f.slowMs;
        }
        alerts = !outbox_.empty();
    }
    if (alerts) {
        Flush();
    }
    return delivery;
}

std::string UpsSim::Answer(std::string_view request) {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        WireMessage message;
        WireMessage reply;
        if (DecodeWire(request, message)) {
            reply = Reply(std::move(message));
        } else {
            reply.status = status::kBadHeader;
        }
        text = ApplyContentFaults(reply);
    }
    Flush();
    return text;
}

WireMessage UpsSim::Reply(WireMessage request, Channel channel) {
    if (request.type == 8 && !request.items.empty() && request.items.front().code == 2010) {
        return Identification(request, channel);
    }
    // The reply is the request with the values filled in.
    WireMessage reply = std::move(request);
    // A non-zero status only for the message types it was set for.
    if (faults_.error != 0 &&
        (faults_.errorTypes.empty() ||
         faults_.errorTypes.find(static_cast<char>('0' + reply.type)) != std::string::npos)) {
        reply.status = faults_.error;
    } else {
        reply.status = 0;
    }
    for (WireItem& item : reply.items) {
        if ((reply.type == 0 || reply.type == 8) && PageFails(faults_.pageFault, item)) {
            reply.status = faults_.pageFault.status;
            continue;
        }
        switch (reply.type) {
            case 0:
                GetItem(item);
                break;
            case 8:
                GroupReadItem(item);
                break;
            case 1:
                SetItem(item);
                break;
            case 9:
                GroupWriteItem(item);
                break;
            default:
                break;
        }
    }
    return reply;
}

WireMessage UpsSim::Identification(const WireMessage& request, Channel channel) const {
    WireMessage reply;
    reply.community = request.community;
    reply.type = faults_.idType0 ? 0 : 8;
    reply.id = request.id;
    reply.group = request.group;
    std::string computer = options_.computerName;
    if (computer.empty()) {
        computer = platform::Setting("ComputerName", "SIMSERVER");
    }
    // A mailslot asker reaches the server by the pipes of its computer.
    std::string name = channel == Channel::kMailslot ? "\\\\" + computer : options_.hostName;
    if (faults_.echoName) {
        // The query names the asker, plainly or as "\\NAME\mailslot\...".
        std::string_view asker = request.items.front().value;
        if (asker.substr(0, 2) == "\\\\") {
            asker.remove_prefix(2);
            asker = asker.substr(0, asker.find('\\'));
        }
        computer = std::string(asker);
    }
    WireItem item;
    item.code = 2011;
    item.subs = {{207, store_.Get(207)},
                 {78, store_.Get(78)},
                 {210, std::to_string(statusWord_)},
                 {2036, computer}};
    item.value = name;
    reply.items.push_back(std::move(item));
    return reply;
}

std::string UpsSim::PageOf(const std::vector<std::string>& log, std::string_view first) const {
    int32_t n = 0;
    if (!ToInt(first, n) || n < 0 || static_cast<std::size_t>(n) >= log.size()) {
        return "0";
    }
    std::string page;
    for (std::size_t i = static_cast<std::size_t>(n);
         i < log.size() && i < static_cast<std::size_t>(n) + 5; ++i) {
        page += log[i];
        page += '\n';
    }
    return page;
}

std::string UpsSim::UsersWith(int32_t flag_code) const {
    std::string names;
    for (const auto& user : store_.users().entries()) {
        auto it = user.fields.find(flag_code);
        if (it != user.fields.end() && EqualsNoCase(it->second, "yes")) {
            names += names.empty() ? "" : ",";
            names += user.name;
        }
    }
    return names;
}

void UpsSim::GetItem(WireItem& item) {
    switch (item.code) {
        case 5005:
            item.value = PageOf(store_.event_log(), item.value);
            return;
        case 4005:
            item.value = PageOf(store_.data_log(), item.value);
            return;
        case 10003:
            item.value = store_.users().JoinNames();
            return;
        case 6010:
            item.value = store_.services().JoinNames();
            return;
        case 210:
            item.value = std::to_string(statusWord_);
            return;
        default:
            item.value = store_.Get(item.code);
    }
}

void UpsSim::GroupReadItem(WireItem& item) {
    if (item.subs.empty()) {
        GetItem(item);
        return;
    }
    const Fields* fields = nullptr;
    int32_t name_code = 0;
    if (IsEventRecord(item.code)) {
        fields = store_.FindEvent(item.code - 20000);
    } else if (item.code == 6101) {
        name_code = 6001;
    } else if (item.code == 10032) {
        name_code = 10030;
    }
    if (name_code != 0) {
        const WireSubValue* name = item.FindSub(name_code);
        const NamedEntries& list = item.code == 6101 ? store_.users() : store_.services();
        const NamedEntries::Entry* entry = name != nullptr ? list.Find(name->text) : nullptr;
        fields = entry != nullptr ? &entry->fields : nullptr;
    }
    for (WireSubValue& sub : item.subs) {
        if (sub.code == name_code) {
            continue;
        }
        auto it = fields != nullptr ? fields->find(sub.code) : Fields::const_iterator();
        if (fields != nullptr && it != fields->end()) {
            sub.text = it->second;
        } else if (IsEventRecord(item.code) &&
                   (sub.code == 10004 || sub.code == 10020 || sub.code == 10024)) {
            sub.text = UsersWith(sub.code == 10004 ? 6002 : sub.code == 10020 ? 6004 : 6008);
        } else if (fields == nullptr && name_code == 0 && !IsEventRecord(item.code)) {
            sub.text = store_.Get(sub.code);
        } else {
            sub.text.clear();
        }
    }
    item.value.clear();
}

void UpsSim::SetItem(const WireItem& item) {
    const std::string& value = item.value;
    switch (item.code) {
        case 10003:
            store_.users().KeepOnly(value);
            return;
        case 6010:
            store_.services().KeepOnly(value);
            return;
        case 207:
            store_.Set(207, value);
            Push(207, value);
            return;
        case 210: {
            int32_t word = 0;
            if (ToInt(value, word) && word != statusWord_) {
                statusWord_ = word;
                store_.Set(210, value);
                Push(210, value);
            }
            return;
        }
        case 402: {
            uint32_t gen = ++alarmGen_;
            SetStatusBits(kLightsTest, true);
            After(alarmMs_, [this, gen] {
                if (gen == alarmGen_) {
                    SetStatusBits(kLightsTest, false);
                }
            });
            return;
        }
        case 405: {
            uint32_t gen = ++simulationGen_;
            AddEvent("Simulated power failure");
            SetStatusBits(kSimulatingFailure | kOnBattery, true);
            After(simulationMs_, [this, gen] {
                if (gen == simulationGen_) {
                    SetStatusBits(kSimulatingFailure | (onBattery_ ? 0 : kOnBattery), false);
                }
            });
            return;
        }
        case 408:
            if (value == "410") {
                uint32_t gen = ++calibrationGen_;
                AddEvent("Run time calibration started");
                SetStatusBits(kCalibrating, true);
                After(calibrationMs_, [this, gen] {
                    if (gen == calibrationGen_) {
                        AddEvent("Run time calibration ended");
                        SetStatusBits(kCalibrating, false);
                    }
                });
            } else if (value == "411") {
                ++calibrationGen_;
                AddEvent("Run time calibration cancelled");
                SetStatusBits(kCalibrating, false);
            }
            return;
        case 409: {
            uint32_t gen = ++selftestGen_;
            SetStatusBits(kSelfTest, true);
            After(selftestMs_, [this, gen] {
                if (gen == selftestGen_) {
                    store_.Set(41, "313");
                    store_.Set(39, LocalTime("%m/%d/%y"));
                    AddEvent("Self test passed");
                    SetStatusBits(kSelfTest, false);
                    Push(41, "313");
                }
            });
            return;
        }
        case 220:
            if (value == "388" || value == "389") {
                SetStatusBits(kBypass, value == "388");
                AddEvent(value == "388" ? "UPS on bypass" : "UPS off bypass");
            }
            return;
        case 8401:
            if (value == "8402") {
                AddEvent("Server shutting down");
                SetStatusBits(kShuttingDown, true);
                Push(8406, "8402");
            } else if (value == "8403") {
                AddEvent("Server shutdown cancelled");
                SetStatusBits(kShuttingDown, false);
            }
            return;
        case 5313:
            store_.event_log().resize(std::min<std::size_t>(store_.event_log().size(), 1));
            store_.Set(5007, "");
            return;
        case 4301:
            store_.data_log().clear();
            return;
        default:
            if (!IsCommand(item.code)) {
                store_.Set(item.code, value);
            }
    }
}

void UpsSim::GroupWriteItem(const WireItem& item) {
    if (item.subs.empty()) {
        SetItem(item);
        return;
    }
    Fields* fields = nullptr;
    int32_t name_code = 0, former_code = 0;
    if (IsEventRecord(item.code)) {
        fields = &store_.Event(item.code - 20000);
    } else if (item.code == 6101) {
        name_code = 6001;
        former_code = 6011;
    } else if (item.code == 10032) {
        name_code = 10030;
        former_code = 10031;
    }
    if (name_code != 0) {
        const WireSubValue* name = item.FindSub(name_code);
        if (name == nullptr || name->text.empty()) {
            return;
        }
        NamedEntries& list = item.code == 6101 ? store_.users() : store_.services();
        const WireSubValue* former = item.FindSub(former_code);
        fields = former != nullptr ? &list.Rename(former->text, name->text).fields
                                   : &list.FindOrAdd(name->text).fields;
    }
    for (const WireSubValue& sub : item.subs) {
        if (sub.code == name_code || sub.code == former_code) {
            continue;
        }
        if (fields != nullptr) {
            (*fields)[sub.code] = sub.text;
        } else {
            SetItem(WireItem{sub.code, {}, sub.text});
        }
    }
}

std::string UpsSim::ApplyContentFaults(WireMessage& reply) {
    if (faults_.badId) {
        reply.id += 1000;
    }
    if (faults_.version2) {
        reply.version = "2";
    }
    if (faults_.oversize) {
        if (reply.items.empty()) {
            reply.items.push_back(WireItem{2026, {}, {}});
        }
        reply.items.front().value.append(70000, 'X');
    }
    if (faults_.badPrefix) {
        std::string body = EncodeBody(reply);
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "%03zu", body.size() + 3 + 7);
        return prefix + body;
    }
    return EncodeWire(reply);
}

// ---------------------------------------------------------------- the simulated UPS

void UpsSim::Push(int32_t code, std::string value) {
    WireMessage alert;
    alert.type = 0;
    alert.id = ++alertId_;
    alert.items.push_back(WireItem{code, {}, std::move(value)});
    outbox_.push_back(EncodeWire(alert));
}

void UpsSim::SetStatusBits(int32_t bits, bool on) {
    int32_t word = on ? (statusWord_ | bits) : (statusWord_ & ~bits);
    if (word != statusWord_) {
        statusWord_ = word;
        store_.Set(210, std::to_string(word));
        Push(210, std::to_string(word));
    }
}

void UpsSim::AddEvent(std::string_view text) {
    auto& log = store_.event_log();
    char number[16];
    std::snprintf(number, sizeof number, "%06zu ", log.size());
    log.push_back(number + LocalTime("%m/%d/%y %H:%M:%S ") + std::string(text));
    // The three latest records, the newest first (the log's first record is its title).
    std::string last;
    for (std::size_t i = log.size() - 1, shown = 0; i >= 1 && shown < 3; --i, ++shown) {
        last += log[i] + "\n";
    }
    store_.Set(5007, last);
    Push(5007, last);
}

void UpsSim::AddDataRecord() {
    std::string record = LocalTime("%m/%d/%y,%H:%M:%S");
    for (int32_t code : {16, 15, 17, 11, 13, 18, 12, 1001, 1002}) {
        record += "," + store_.Get(code);
    }
    store_.data_log().push_back(record);
}

std::string UpsSim::Reading(int32_t code, double value) const {
    // Keep the loaded text's width and decimals ("035.0", "27.60").
    const std::string& seed = seeds_.at(code);
    std::size_t dot = seed.find('.');
    int decimals = dot == std::string::npos ? 0 : static_cast<int>(seed.size() - dot - 1);
    char text[32];
    std::snprintf(text, sizeof text, "%0*.*f", static_cast<int>(seed.size()), decimals, value);
    return text;
}

void UpsSim::After(int32_t ms, std::function<void()> action) {
    timers_.push_back(Timer{NowMs() + ms, std::move(action)});
    wake_.notify_all();
}

void UpsSim::PowerFail() {
    if (onBattery_) {
        return;
    }
    onBattery_ = true;
    store_.Set(14, seeds_.count(14) ? Reading(14, 0) : "0.0");
    AddEvent("Mains failed");
    SetStatusBits(kOnBattery, true);
}

void UpsSim::PowerReturn() {
    if (!onBattery_) {
        return;
    }
    onBattery_ = false;
    if (seeds_.count(14)) {
        store_.Set(14, seeds_[14]);
    }
    runtime_ = fullRuntime_;
    store_.Set(9, std::to_string(static_cast<int32_t>(runtime_)));
    if (store_.Has(6)) {
        store_.Set(6, "100.0");
    }
    AddEvent("Mains returned");
    SetStatusBits(kOnBattery | kLowBattery, false);
}

void UpsSim::Tick() {
    if (options_.movingReadings) {
        std::uniform_real_distribution<double> wander(-0.004, 0.004);
        for (const auto& [code, seed] : seeds_) {
            if (code == 14 && onBattery_) {
                continue;
            }
            double base = ToDouble(seed);
            store_.Set(code, Reading(code, base * (1.0 + wander(random_))));
        }
    }
    if (onBattery_ && fullRuntime_ > 0) {
        runtime_ = std::max(0.0, runtime_ - dischargeRate_);
        store_.Set(9, std::to_string(static_cast<int32_t>(runtime_)));
        char capacity[16];
        std::snprintf(capacity, sizeof capacity, "%.1f", 100.0 * runtime_ / fullRuntime_);
        store_.Set(6, capacity);
        if (runtime_ < 120 && (statusWord_ & kLowBattery) == 0) {
            AddEvent("Low battery");
            SetStatusBits(kLowBattery, true);
        }
    }
}

void UpsSim::Behaviour() {
    int64_t next_tick = NowMs() + 1000;
    int64_t next_record = 0;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        int64_t now = NowMs();
        if (now >= next_tick) {
            Tick();
            WriteRequestLog();
            next_tick = now + 1000;
        }
        int32_t interval = 0;
        if (ToInt(store_.Get(4003), interval) && interval > 0 &&
            EqualsNoCase(store_.Get(4004), "yes")) {
            if (next_record == 0) {
                next_record = now + interval * 1000LL;
            } else if (now >= next_record) {
                AddDataRecord();
                next_record = now + interval * 1000LL;
            }
        }
        std::vector<Timer> due;
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->dueMs <= now) {
                due.push_back(std::move(*it));
                it = timers_.erase(it);
            } else {
                ++it;
            }
        }
        for (Timer& timer : due) {
            timer.action();
        }
        if (!outbox_.empty()) {
            lock.unlock();
            Flush();
            lock.lock();
            continue;
        }
        int64_t wake_at = next_tick;
        for (const Timer& timer : timers_) {
            wake_at = std::min(wake_at, timer.dueMs);
        }
        wake_.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(1, wake_at - NowMs())));
    }
}

void UpsSim::Flush() {
    std::vector<std::string> alerts;
    {
        std::lock_guard lock(mutex_);
        alerts.swap(outbox_);
    }
    if (alerts.empty()) {
        return;
    }
    std::lock_guard lock(sinkMutex_);
    for (const std::string& alert : alerts) {
        for (auto& [id, sink] : sinks_) {
            sink(alert);
        }
    }
}

int UpsSim::AddAlertSink(AlertSink sink) {
    std::lock_guard lock(sinkMutex_);
    int id = nextSink_++;
    sinks_[id] = std::move(sink);
    return id;
}

void UpsSim::RemoveAlertSink(int id) {
    std::lock_guard lock(sinkMutex_);
    sinks_.erase(id);
}

int UpsSim::AddChangeSink(ChangeSink sink) {
    std::lock_guard lock(sinkMutex_);
    int id = nextSink_++;
    changeSinks_[id] = std::move(sink);
    return id;
}

void UpsSim::RemoveChangeSink(int id) {
    std::lock_guard lock(sinkMutex_);
    changeSinks_.erase(id);
}

void UpsSim::LogRequest(std::string_view channel, std::string_view text) {
    ++requestCount_;
    if (requestLog_ != nullptr) {
        // As they came, each text after its channel and its length; escaped when written.
        auto append_sized = [this](std::string_view part) {
            auto size = static_cast<uint32_t>(part.size());
            requestLogRecords_.append(reinterpret_cast<const char*>(&size), sizeof size);
            requestLogRecords_.append(part);
        };
        append_sized(channel);
        append_sized(text);
        if (requestLogRecords_.size() >= 65536) {
            WriteRequestLog();
        }
    }
}

void UpsSim::WriteRequestLog() {
    if (requestLog_ == nullptr || requestLogRecords_.empty()) {
        return;
    }
    std::string_view records = requestLogRecords_;
    auto take_sized = [&records] {
        uint32_t size = 0;
        std::memcpy(&size, records.data(), sizeof size);
        std::string_view part = records.substr(sizeof size, size);
        records.remove_prefix(sizeof size + size);
        return part;
    };
    std::string lines;
    while (!records.empty()) {
        lines.append(take_sized());
        lines += ' ';
        AppendEscapedText(lines, take_sized());
        lines += '\n';
    }
    std::fwrite(lines.data(), 1, lines.size(), requestLog_);
    std::fflush(requestLog_);
    requestLogRecords_.clear();
}

std::string UpsSim::Value(int32_t code) const {
    std::lock_guard lock(mutex_);
    return code == 210 ? std::to_string(statusWord_) : store_.Get(code);
}

FrontFaults UpsSim::front_faults() const {
    std::lock_guard lock(mutex_);
    FrontFaults f;
    f.refuse = faults_.refuse;
    f.busy = faults_.busy;
    f.closeAlerts = faults_.closeAlerts;
    f.split = faults_.split;
    f.merged = faults_.merged;
    f.alertIntervalMs = alertIntervalMs_;
    return f;
}

bool UpsSim::StopRequested() const {
    std::lock_guard lock(mutex_);
    return stopRequested_;
}

bool UpsSim::WaitForStop(int32_t ms) {
    std::unique_lock lock(mutex_);
    return stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested_; });
}

// ---------------------------------------------------------------- control

std::string UpsSim::Control(std::string_view line) {
    std::string answer;
    {
        std::lock_guard lock(mutex_);
        answer = ControlLocked(line);
    }
    stopCv_.notify_all();
    wake_.notify_all();
    Flush();
    std::lock_guard lock(sinkMutex_);
    for (auto& [id, sink] : changeSinks_) {
        sink();
    }
    return answer;
}

std::string UpsSim::ControlLocked(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    std::string_view rest = line;
    std::string_view verb = NextWord(rest);
    int32_t code = 0;
    if (verb == "ping") {
        return "ok";
    }
    if (verb == "get") {
        if (!ToInt(NextWord(rest), code)) {
            return "error usage: get CODE";
        }
        WireItem item{code, {}, {}};
        GetItem(item);
        return "ok " + EscapeText(item.value);
    }
    if (verb == "set" || verb == "push") {
        if (!ToInt(NextWord(rest), code)) {
            return "error usage: " + std::string(verb) + " CODE [VALUE]";
        }
        std::string value = UnescapeText(rest);
        if (verb == "set") {
            if (code == 210 || code == 207) {
                SetItem(WireItem{code, {}, value});  // both are pushed on a change
            } else {
                store_.Set(code, value);
            }
        } else {
            if (value.empty()) {
                WireItem item{code, {}, {}};
                GetItem(item);
                value = item.value;
            }
            Push(code, value);
        }
        return "ok";
    }
    if (verb == "pushraw") {
        // Any text at all, as it stands: alerts with sub-values, or broken ones.
        outbox_.push_back(UnescapeText(rest));
        return "ok";
    }
    if (verb == "event") {
        AddEvent(rest);
        return "ok";
    }
    if (verb == "datalog") {
        AddDataRecord();
        return "ok";
    }
    if (verb == "filllog") {
        return FillLog(store_.event_log(), store_.data_log(), rest);
    }
    if (verb == "powerfail") {
        PowerFail();
        return "ok";
    }
    if (verb == "powerreturn") {
        PowerReturn();
        return "ok";
    }
    if (verb == "discharge") {
        std::string rate(NextWord(rest));
        double value = ToDouble(rate);
        if (value <= 0) {
            return "error usage: discharge SECONDS-PER-SECOND";
        }
        dischargeRate_ = value;
        return "ok";
    }
    if (verb == "duration") {
        std::string_view name = NextWord(rest);
        int32_t ms = 0;
        if (!ToInt(NextWord(rest), ms) || ms < 0) {
            return "error usage: duration selftest|calibration|alarm|simulation MS";
        }
        int32_t* target = name == "selftest"      ? &selftestMs_
                          : name == "calibration" ? &calibrationMs_
                          : name == "alarm"       ? &alarmMs_
                          : name == "simulation"  ? &simulationMs_
                          : name == "alerts"      ? &alertIntervalMs_
                                                  : nullptr;
        if (target == nullptr) {
            return "error unknown duration " + std::string(name);
        }
        *target = ms;
        return "ok";
    }
    if (verb == "fault") {
        return FaultLocked(rest);
    }
    if (verb == "requests") {
        WriteRequestLog();
        return "ok " + std::to_string(requestCount_);
    }
    if (verb == "stop") {
        stopRequested_ = true;
        return "ok";
    }
    return "error unknown command " + std::string(verb);
}

std::string UpsSim::FaultLocked(std::string_view args) {
    std::string_view name = NextWord(args);
    std::string_view arg = NextWord(args);
    bool on = arg != "off";
    int32_t number = 0;
    bool has_number = ToInt(arg, number);
    Faults& f = faults_;
    if (name == "clear") {
        uint32_t generation = f.closeAlerts;
        f = Faults{};
        f.closeAlerts = generation;
    } else if (name == "slow") {
        f.slowMs = on ? (has_number ? number : 12000) : 0;
    } else if (name == "split") {
        f.split = on;
    } else if (name == "merged") {
        f.merged = on;
    } else if (name == "truncate") {
        f.truncate = on ? (has_number ? number : 0) : -1;
    } else if (name == "oversize") {
        f.oversize = on;
    } else if (name == "badprefix") {
        f.badPrefix = on;
    } else if (name == "badid") {
        f.badId = on;
    } else if (name == "version2") {
        f.version2 = on;
    } else if (name == "silence") {
        f.silence = on;
    } else if (name == "closecmd") {
        f.closeCommand = on;
    } else if (name == "closealert") {
        ++f.closeAlerts;
    } else if (name == "refuse") {
        f.refuse = on;
    } else if (name == "busy") {
        f.busy = on;
    } else if (name == "idtype0") {
        f.idType0 = on;
    } else if (name == "echoname") {
        f.echoName = on;
    } else if (name == "pagefail") {
        f.pageFault = on ? PageFaultFrom(arg, NextWord(args)) : PageFault{};
    } else if (name == "error") {
        f.error = on && has_number ? number : 0;
        f.errorTypes = std::string(NextWord(args));
    } else {
        return "error unknown fault " + std::string(name);
    }
    return "ok";
}

}  // namespace kestrel::sim
