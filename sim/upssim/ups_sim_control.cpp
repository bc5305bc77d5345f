// The control channel's commands: what a test tells the simulated UPS to do or to fail at.
#include <string>

#include "sim/upssim/ups_sim.h"
#include "sim/upssim/ups_sim_internal.h"

namespace kestrel::sim {

using namespace ups_sim_internal;

namespace {

// Cuts the next word off the front of rest, skipping blanks before it but only one after it. A
// value that follows thus keeps its own leading blanks: from "9  x" the word is "9" and " x"
// remains. At the end of the line the word is empty.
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

// The command runs under mutex_, which must be released before Flush takes it again. Flushing here
// spares the command's alerts the wait for the behaviour thread. Change sinks are called last,
// after failed commands too, and may read front_faults because only sinkMutex_ is held.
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
        // Read through GetItem rather than straight from the store, as push does when it has no
        // value.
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
                // With moving readings on, a value set for a seeded code lasts until the next
                // Tick, which rewrites it from the seed.
                store_.Set(code, value);
            }
        } else {
            // An empty value means different things: set stores it, while push sends the current
            // value instead.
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
        // The name is looked up only after the number has passed, so a line with both wrong gets
        // the usage error. Zero is accepted.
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
        // Written before the answer, so whoever asked can read the file as soon as the count
        // arrives.
        WriteRequestLog();
        return "ok " + std::to_string(requestCount_);
    }
    if (verb == "stop") {
        // Only raises the flag; Control then wakes WaitForStop. The simulated UPS keeps running
        // until Shutdown sets stopping_.
        stopRequested_ = true;
        return "ok";
    }
    return "error unknown command " + std::string(verb);
}

std::string UpsSim::FaultLocked(std::string_view args) {
    std::string_view name = NextWord(args);
    std::string_view arg = NextWord(args);
    // Anything but "off" switches a fault on, a missing argument included. Each switch is
    // independent, so several faults can be in force together.
    bool on = arg != "off";
    int32_t number = 0;
    bool has_number = ToInt(arg, number);
    Faults& f = faults_;
    if (name == "clear") {
        // The count survives a clear, because a front end compares it with the last value it saw,
        // and a drop to 0 would look like a new close request.
        uint32_t generation = f.closeAlerts;
        f = Faults{};
        f.closeAlerts = generation;
    } else if (name == "slow") {
        // "slow" alone gives 12000 ms, "slow 500" gives 500 and "slow off" gives 0.
        f.slowMs = on ? (has_number ? number : 12000) : 0;
    } else if (name == "split") {
        f.split = on;
    } else if (name == "merged") {
        f.merged = on;
    } else if (name == "truncate") {
        // Zero is a real setting here, so off has to be -1.
        f.truncate = on ? (has_number ? number : 0) : -1;
    } else if (name == "oversize") {
        f.oversize = on;
    } else if (name == "huge") {
        f.huge = on;
    } else if (name == "badprefix") {
        f.badPrefix = on;
    } else if (name == "negative") {
        f.negativeLength = on;
    } else if (name == "garbage") {
        f.garbage = on;
    } else if (name == "badid") {
        f.badId = on;
    } else if (name == "version2") {
        f.version2 = on;
    } else if (name == "silence") {
        f.silence = on;
    } else if (name == "closecmd") {
        f.closeCommand = on;
    } else if (name == "closeeach") {
        f.closeEach = on;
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
    } else if (name == "readfail") {
        int32_t failed = 0;
        // "readfail 9 5" makes reads of code 9 fail with status 5. Without a status it stays 0,
        // and "off" resets both fields.
        f.failedCode = on ? number : 0;
        f.failedStatus = on && ToInt(NextWord(args), failed) ? failed : 0;
    } else if (name == "omit") {
        f.omittedCode = on ? number : 0;
    } else if (name == "error") {
        // Zero means no error, so "error" without a number switches the fault off just as "error
        // off" does.
        f.error = on && has_number ? number : 0;
        f.errorTypes = std::string(NextWord(args));
    } else {
        return "error unknown fault " + std::string(name);
    }
    return "ok";
}

}  // namespace kestrel::sim
