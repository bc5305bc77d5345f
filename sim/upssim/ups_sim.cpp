/*
 * Plays the UPS itself: Start loads the attribute store and launches the behaviour thread, which
 * about once a second moves the readings, drains the battery while the mains are out and writes
 * the request log. The store, status word, timers and outbox are shared under mutex_; Push,
 * SetStatusBits, Tick and their like take no lock and rely on the caller's. A change worth telling
 * is encoded into the outbox, and Flush hands it to the sinks under sinkMutex_ once mutex_ is
 * free. Shutdown joins the thread before it closes the log.
 */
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
#include "sim/upssim/ups_sim_internal.h"

namespace kestrel::sim {

namespace ups_sim_internal {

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

// The whole text must be a number: "12" passes, while "12 ", "+12" and empty text fail. If no
// number can be read at all, out keeps its old value, so a caller that ignores the result presets
// a default.
bool ToInt(std::string_view text, int32_t& out) {
    if (text.empty()) {
        return false;
    }
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Takes a leading number and ignores what follows it. Text without one gives 0, which callers
// can't tell from a real zero.
double ToDouble(const std::string& text) {
    try {
        return std::stod(text);
    } catch (...) {
        return 0;
    }
}

}  // namespace ups_sim_internal

using namespace ups_sim_internal;

namespace {

// Readings that wander a little around their loaded value.
constexpr int32_t kMovingReadings[] = {11,   12,   13,  14,  15,  16,  17,  18,
                                       1001, 1002, 161, 162, 163, 165, 166, 167};

// Steady time, so that setting the system clock neither fires nor delays ticks and timers.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
    // Held until Start returns, so the behaviour thread launched below waits for the finished
    // state.
    std::lock_guard lock(mutex_);
    if (!store_.Load(text, error)) {
        return status::kCannotOpen;
    }
    if (!options_.stateDir.empty()) {
        requestLog_ = std::fopen((options_.stateDir + "/requests.log").c_str(), "a");
    }
    ToInt(store_.Get(210), statusWord_);
    // The loaded texts are kept as the centre Tick wanders around and the format Reading copies.
    // Codes that are absent or empty get no seed, and Tick leaves them alone.
    for (int32_t code : kMovingReadings) {
        if (store_.Has(code) && !store_.Get(code).empty()) {
            seeds_[code] = store_.Get(code);
        }
    }
    fullRuntime_ = runtime_ = ToDouble(store_.Get(9));
    // AddEvent numbers records by their index and skips index 0 when it lists the latest, so a
    // title must stand there before the first event.
    if (store_.event_log().empty()) {
        store_.event_log().push_back("000000 Event log");
    }
    started_ = true;
    behaviour_ = std::thread([this] { Behaviour(); });
    return status::kOk;
}

// A second call, such as the destructor's after an explicit one, finds nothing left to join or
// close. The lock is released before the join because the behaviour thread needs it to see
// stopping_.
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

// ---------------------------------------------------------------- the simulated UPS

void UpsSim::Push(int32_t code, std::string value) {
    WireMessage alert;
    alert.type = 0;
    alert.id = ++alertId_;
    alert.items.push_back(WireItem{code, {}, std::move(value)});
    // Encoded now, so the alert carries the value as it was at the change, whatever the store
    // holds when Flush sends it.
    outbox_.push_back(EncodeWire(alert));
}

// Stores and pushes only a real change: with word 5, turning bits 2 on gives 7 and one alert, and
// turning them on again gives none.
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
    // With a title and four events the loop takes indexes 4, 3 and 2; with a single event it takes
    // index 1 and stops before the title.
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

// The action later runs on the behaviour thread with mutex_ held, so it must not call anything
// that locks mutex_. The wake-up makes that thread recompute how long to sleep.
void UpsSim::After(int32_t ms, std::function<void()> action) {
    timers_.push_back(Timer{NowMs() + ms, std::move(action)});
    wake_.notify_all();
}

void UpsSim::PowerFail() {
    if (onBattery_) {
        return;
    }
    // Tick skips code 14 while this is set; otherwise the next tick would wander the zero below
    // back to its seed.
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
    // Both bits go in one call, so listeners get a single status alert.
    SetStatusBits(kOnBattery | kLowBattery, false);
}

void UpsSim::Tick() {
    if (options_.movingReadings) {
        std::uniform_real_distribution<double> wander(-0.004, 0.004);
        for (const auto& [code, seed] : seeds_) {
            if (code == 14 && onBattery_) {
                continue;
            }
            // Always computed from the seed, not from the last value, so readings don't drift: a
            // seed of "230.0" stays between 229.1 and 230.9.
            double base = ToDouble(seed);
            store_.Set(code, Reading(code, base * (1.0 + wander(random_))));
        }
    }
    if (onBattery_ && fullRuntime_ > 0) {
        // The rate is taken off per tick. From 600 at rate 10, the 48th tick leaves 120, which is
        // not yet low; the 49th leaves 110, stores capacity 18.3 and raises the low battery event,
        // once, because the status bit then blocks a repeat.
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
            // Zero means no record has been scheduled yet, so the first one comes a full interval
            // after logging is found on.
            if (next_record == 0) {
                next_record = now + interval * 1000LL;
            } else if (now >= next_record) {
                AddDataRecord();
                next_record = now + interval * 1000LL;
            }
        }
        // Due timers are moved out before any runs, because an action may call After, and growing
        // timers_ would invalidate the iterators.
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
            // Flush locks mutex_ itself, so it must be free here. State may change meanwhile,
            // hence the fresh pass instead of going on to sleep.
            lock.unlock();
            Flush();
            lock.lock();
            continue;
        }
        // Data records are not counted in; the pass that each tick causes notices them, so one may
        // come up to about a second late.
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
    // Held during the calls, which is how removing a sink waits for a running call to end. A sink
    // must therefore not add or remove sinks itself.
    std::lock_guard lock(sinkMutex_);
    for (const std::string& alert : alerts) {
        for (auto& [id, sink] : sinks_) {
            sink(alert);
        }
    }
}

int UpsSim::AddAlertSink(AlertSink sink) {
    std::lock_guard lock(sinkMutex_);
    // Alert and change sinks share this counter, so an id is unique across both maps.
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
            // The length is four bytes in native order: a 3-byte channel and a 5-byte text take
            // 4+3+4+5 = 16 bytes. WriteRequestLog must read the pairs in this same order.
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
        // Copied bytewise because a length can start at any offset. The returned views point into
        // requestLogRecords_, so it is cleared only after the last use.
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
    // The predicate covers a stop asked before the wait began and wake-ups for other commands.
    // Shutdown sets the flag too, so it also ends the wait with true.
    return stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested_; });
}

}  // namespace kestrel::sim
