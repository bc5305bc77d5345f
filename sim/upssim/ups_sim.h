#pragma once

// The simulated UPS server's core: it answers WREN requests from its attribute store, plays a
// UPS (readings that move, power failure and return, self-test, calibration, alarm test,
// bypass), pushes alerts to whoever listens, keeps a request log and takes control commands.
// The front ends (TCP and UDP here; pipes, mailslots, SPX and RPC later) only move bytes: they
// hand each request to Handle and deliver what it returns.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/upssim/attribute_store.h"
#include "sim/upssim/log_feed.h"
#include "sim/upssim/wire_message.h"

namespace kestrel::sim {

struct SimOptions {
    std::string hostName = "localhost";  // value of 2011 in the identification reply
    std::string computerName;            // sub-value 2036; empty: the platform's ComputerName
    std::string dataFile;                // empty: the built-in data
    std::string stateDir;                // request log and control socket; empty: none
    bool movingReadings = true;
};

// Where a request came from: the command channel of a connection, a discovery datagram, or a
// mailslot query (answered with the pipe host "\\COMPUTER" as the server's name).
enum class Channel { kCommand, kDiscovery, kMailslot };

// How one reply goes out.
struct Delivery {
    std::vector<std::string> sends;  // one send (or datagram) each; none: stay silent
    int32_t delayMs = 0;             // before the first send
    int32_t gapMs = 0;               // between sends
    bool close = false;              // close the connection instead of answering
};

// Fault switches the front ends read.
struct FrontFaults {
    bool refuse = false;       // no listener while set
    bool busy = false;         // no free pipe instance while set
    uint32_t closeAlerts = 0;  // bumped by each "fault closealert"
    bool split = false;        // alerts in two sends
    bool merged = false;       // queued alerts in one send, unpaced
    // The least time between two alerts on one connection; 0: each goes when it is queued.
    int32_t alertIntervalMs = 0;
};

class UpsSim {
  public:
    explicit UpsSim(SimOptions options);
    ~UpsSim();
    UpsSim(const UpsSim&) = delete;
    UpsSim& operator=(const UpsSim&) = delete;

    // Loads the data and starts the UPS. 0, or 7 when the data file cannot be read or parsed
    // (the reason is in `error`).
    int32_t Start(std::string* error = nullptr);
    void Shutdown();

    Delivery Handle(std::string_view request, std::string_view channel_name, Channel channel);
    // The reply text alone, with the content faults but no delivery faults.
    std::string Answer(std::string_view request);

    // One control line; answers "ok", "ok <value>" or "error <reason>". Values take the
    // escapes \n, \t, \\ and \xHH.
    //   ping | get CODE | set CODE [VALUE] (207 and 210 are also pushed) | push CODE [VALUE]
    //   pushraw TEXT | event TEXT | datalog | powerfail | powerreturn | discharge RATE
    //   duration selftest|calibration|alarm|simulation|alerts MS | stop
    //   requests (the count; the request log is then complete on disk)
    //   filllog event|data COUNT (COUNT more records; answers the log's size)
    //   fault slow [MS] | split | merged | truncate [BYTES] | oversize | huge | badprefix |
    //         negative | garbage | badid | version2 | silence | closecmd | closeeach |
    //         closealert | refuse | busy | idtype0 | echoname | error CODE [TYPES] |
    //         pagefail FIRST [STATUS] | readfail CODE STATUS | omit CODE
    //         (each "fault NAME off" again; "fault clear" for all)
    std::string Control(std::string_view line);

    using AlertSink = std::function<void(const std::string&)>;
    int AddAlertSink(AlertSink sink);
    void RemoveAlertSink(int id);  // no call of that sink runs after this returns
    // Called after each control command, which may have changed what the fronts look at (their
    // faults): a front waits for its sockets and this, not for a time.
    using ChangeSink = std::function<void()>;
    int AddChangeSink(ChangeSink sink);
    void RemoveChangeSink(int id);  // no call of that sink runs after this returns

    FrontFaults front_faults() const;
    bool StopRequested() const;
    // Waits until "stop" was asked or `ms` passed; true when asked.
    bool WaitForStop(int32_t ms);

    std::string Value(int32_t code) const;
    const SimOptions& options() const { return options_; }

  private:
    struct Faults {
        int32_t slowMs = 0;
        bool split = false;
        bool merged = false;
        int32_t truncate = -1;  // bytes kept; 0: half
        bool oversize = false;
        bool huge = false;  // a reply of a megabyte and more
        bool badPrefix = false;
        bool negativeLength = false;
        bool garbage = false;  // bytes that are no message at all
        bool badId = false;
        bool version2 = false;
        bool silence = false;
        bool closeCommand = false;  // once
        bool closeEach = false;     // at every request
        uint32_t closeAlerts = 0;
        bool refuse = false;
        bool busy = false;
        bool idType0 = false;
        bool echoName = false;
        int32_t error = 0;
        std::string errorTypes;  // message types the error applies to; empty: all
        PageFault pageFault;
        int32_t failedCode = 0;  // a read of it: the whole reply gets failedStatus
        int32_t failedStatus = 0;
        int32_t omittedCode = 0;  // a read's reply leaves the item out
    };
    struct Timer {
        int64_t dueMs;
        std::function<void()> action;
    };

    WireMessage Reply(WireMessage request, Channel channel = Channel::kCommand);
    WireMessage Identification(const WireMessage& request, Channel channel) const;
    void GetItem(WireItem& item);
    void GroupReadItem(WireItem& item);
    void SetItem(const WireItem& item);
    void GroupWriteItem(const WireItem& item);
    std::string PageOf(const std::vector<std::string>& log, std::string_view first) const;
    std::string UsersWith(int32_t flag_code) const;
    std::string ApplyContentFaults(WireMessage& reply);
    std::string ControlLocked(std::string_view line);
    std::string FaultLocked(std::string_view args);

    void Push(int32_t code, std::string value);
    void SetStatusBits(int32_t bits, bool on);
    void AddEvent(std::string_view text);
    void AddDataRecord();
    void After(int32_t ms, std::function<void()> action);
    void PowerFail();
    void PowerReturn();
    void Tick();
    void Behaviour();
    void Flush();
    void LogRequest(std::string_view channel, std::string_view text);
    void WriteRequestLog();
    std::string Reading(int32_t code, double value) const;

    const SimOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    AttributeStore store_;
    Faults faults_;
    int32_t alertIntervalMs_ = 0;
    std::vector<std::string> outbox_;  // alerts made under mutex_, delivered by Flush
    uint64_t requestCount_ = 0;
    // Requests not yet in the file: written once a second, when "requests" is asked and at the
    // end, so that a request costs no write of its own.
    std::string requestLogRecords_;
    std::FILE* requestLog_ = nullptr;
    std::vector<Timer> timers_;
    std::map<int32_t, std::string> seeds_;  // reading values as loaded
    std::minstd_rand random_{20261216};
    int32_t statusWord_ = 0;
    int32_t alertId_ = 0;
    bool onBattery_ = false;
    double dischargeRate_ = 1.0;  // battery seconds used per second
    double runtime_ = 0;
    double fullRuntime_ = 0;
    uint32_t selftestGen_ = 0, calibrationGen_ = 0, alarmGen_ = 0, simulationGen_ = 0;
    int32_t selftestMs_ = 5000, calibrationMs_ = 30000, alarmMs_ = 3000, simulationMs_ = 10000;
    bool started_ = false;
    bool stopping_ = false;
    bool stopRequested_ = false;
    std::condition_variable stopCv_;
    std::thread behaviour_;

    std::mutex sinkMutex_;
    std::map<int, AlertSink> sinks_;
    std::map<int, ChangeSink> changeSinks_;
    int nextSink_ = 1;
};

}  // namespace kestrel::sim
