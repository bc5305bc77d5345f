/*
 * Serves the simulated server over named pipes and a mailslot, each front with its own thread.
 * PipeFront's loop takes alerts from the feed, applies the current faults, writes the alerts and
 * the replies that are due, then waits in epoll; a readable command instance goes to Serve, which
 * queues the replies from UpsSim::Handle with their due times for a later pass. Instances and
 * pending replies belong to that thread while it runs, so they have no lock and Stop clears them
 * after the join. MailslotFront reads, answers and sleeps in one simple loop, with only its stop
 * flag shared.
 */
#include "sim/upssim/pipe_front.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <string_view>

#include "foundation/status.h"
#include "sim/upssim/socket_util.h"
#include "sim/upssim/wire_message.h"

namespace kestrel::sim {

namespace {

// Requests and replies on pipes stay far below this.
constexpr std::size_t kLargestRequest = 65536;
constexpr int32_t kLoopSliceMs = 200;

// Milliseconds of the steady clock, so setting the system time does not shift due replies.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Computer "SRV" and name "ALERTS" give \\SRV\PIPE\ALERTS.
std::string PipePath(const std::string& computer, const char* name) {
    return "\\\\" + computer + "\\PIPE\\" + name;
}

}  // namespace

PipeFront::PipeFront(UpsSim& sim, std::string computer)
    : sim_(sim), computer_(std::move(computer)), feed_(sim) {}

PipeFront::~PipeFront() {
    Stop();
}

// The thread starts last, when the listeners, the epoll set and the feed are all there for it. A
// failure on the way goes through Stop, which takes down whatever was already made.
int32_t PipeFront::Start(std::string* error) {
    for (auto [listener, name] : {std::pair{&command_, "SERVRCON"}, {&alerts_, "ALERTS"}}) {
        int32_t failed = listener->Create(PipePath(computer_, name));
        if (failed != 0) {
            if (error != nullptr) {
                *error = "cannot serve " + PipePath(computer_, name) + " (error " +
                         std::to_string(failed) + ")";
            }
            Stop();
            return status::kCannotOpen;
        }
    }
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0 || !feed_.Start()) {
        if (error != nullptr) {
            *error = "no wake-up for the pipes' thread";
        }
        Stop();
        return status::kCannotOpen;
    }
    // Only the feed is watched here; the listeners join the set in the loop's first pass, unless
    // the busy fault is on.
    Watch(feed_.WakeFd(), -1);
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "upssim pipes");  // for whoever counts its wakes
        Loop();
    });
    return status::kOk;
}

// Stopping the feed makes Take return false, which ends the loop. Everything after the join relies
// on the thread being gone. Resetting `listening_` matters because a new epoll set starts without
// the listeners.
void PipeFront::Stop() {
    feed_.Stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    instances_.clear();
    pending_.clear();
    listening_ = false;
    command_.Close();
    alerts_.Close();
    feed_.Close();
    CloseFd(epoll_);
}

void PipeFront::Watch(int fd, int what) {
    epoll_event event{};
    event.events = EPOLLIN;
    // The tag passes through uint32_t and back: -2 is stored as 4294967294 and the loop's casts
    // make it -2 again.
    event.data.u64 = static_cast<uint32_t>(what);
    (void)epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);  // a descriptor it refuses never wakes us
}

// The set is level-triggered: a listener left in it with a client waiting would wake the loop
// again and again while new instances are refused.
void PipeFront::Listen(bool on) {
    if (on == listening_) {
        return;
    }
    listening_ = on;
    if (on) {
        Watch(command_.Fd(), -2);
        Watch(alerts_.Fd(), -3);
    } else {
        (void)epoll_ctl(epoll_, EPOLL_CTL_DEL, command_.Fd(), nullptr);
        (void)epoll_ctl(epoll_, EPOLL_CTL_DEL, alerts_.Fd(), nullptr);
    }
}

// Also discards the instance's unsent replies. A reference to the instance is dead after this, so
// Serve returns at once. Ids count upwards, so a late event for a dropped id does not reach a
// newer instance.
void PipeFront::Drop(int id) {
    // Closing the instance takes it out of the set.
    instances_.erase(id);
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [id](const Pending& p) { return p.instance == id; }),
                   pending_.end());
}

void PipeFront::Serve(int id, Instance& instance, int64_t now) {
    // Made once: a request fills only what it needs of it.
    if (receive_ == nullptr) {
        receive_ = std::make_unique_for_overwrite<char[]>(kLargestRequest);
    }
    std::size_t got = 0;
    // The zero time-out keeps one instance from holding up the loop.
    int32_t result = platform::PipeRead(instance.fd.Get(), receive_.get(), kLargestRequest, got, 0);
    // Nothing to read yet, or a message larger than the buffer: no request is handled and the
    // instance stays.
    if (result == platform::kErrorSemTimeout || result == platform::kErrorMoreData) {
        return;
    }
    if (result != 0) {
        Drop(id);
        return;
    }
    if (instance.alert) {
        return;  // nothing is expected from a client on its alert pipe
    }
    // One message is one request, whatever its length prefix says.
    Delivery delivery =
        sim_.Handle(std::string_view(receive_.get(), got), "pipe", Channel::kCommand);
    // With now 1000, a delay of 500 and a gap of 100, two replies are due at 1500 and 1600. If an
    // earlier reply of this instance is due at 2000, they move to 2000 and 2100.
    int64_t due = now + delivery.delayMs;
    for (const Pending& p : pending_) {
        if (p.instance == id) {
            due = std::max(due, p.due);  // replies of one instance leave in order
        }
    }
    // The close queues like a reply, so answers already promised to this client still go out
    // before it.
    if (delivery.close) {
        pending_.push_back(Pending{id, {}, due, true});
        return;
    }
    for (std::string& bytes : delivery.sends) {
        pending_.push_back(Pending{id, std::move(bytes), due, false});
        due += delivery.gapMs;
    }
}

void PipeFront::RunPending(int64_t now) {
    for (const Pending& p : TakeDue(pending_, now)) {
        auto it = instances_.find(p.instance);
        // An earlier entry of the same batch may have dropped this instance.
        if (it == instances_.end()) {
            continue;
        }
        if (p.close ||
            platform::PipeWrite(it->second.fd.Get(), p.bytes.data(), p.bytes.size()) != 0) {
            Drop(p.instance);
        }
    }
}

void PipeFront::Loop() {
    for (;;) {
        std::vector<std::string> alerts;
        if (!feed_.Take(alerts)) {
            return;
        }
        FrontFaults faults = sim_.front_faults();
        command_.SetBusy(faults.busy);
        alerts_.SetBusy(faults.busy);
        std::vector<int> gone;
        // Compared with the value last seen, so a change closes the alert instances once and those
        // accepted later stay open.
        bool dropAlerts = faults.closeAlerts != closeAlertsSeen_;
        closeAlertsSeen_ = faults.closeAlerts;
        for (auto& [id, instance] : instances_) {
            if (!instance.alert) {
                continue;
            }
            if (dropAlerts) {
                // Drop erases from the map being walked, so the ids are collected and dropped
                // after the walk.
                gone.push_back(id);
                continue;
            }
            for (const std::string& alert : alerts) {
                if (platform::PipeWrite(instance.fd.Get(), alert.data(), alert.size()) != 0) {
                    gone.push_back(id);
                    break;
                }
            }
        }
        for (int id : gone) {
            Drop(id);
        }
        int64_t now = NowMs();
        RunPending(now);

        // Refused instances wait in the listeners' backlog until the fault ends.
        Listen(!faults.busy);
        // Without anything due the loop waits for its pipes and its feed alone: a control
        // command that may change the faults wakes it through the feed.
        int64_t wakeAt = INT64_MAX;
        for (const Pending& p : pending_) {
            wakeAt = std::min(wakeAt, p.due);
        }
        // -1 waits without limit when nothing is pending. A reply that fell due in the meantime
        // gives 0, not a negative number that epoll would take for endless.
        int timeout = wakeAt == INT64_MAX
                          ? -1
                          : static_cast<int>(std::clamp<int64_t>(wakeAt - NowMs(), 0, INT32_MAX));
        epoll_event events[16];
        int ready = epoll_wait(epoll_, events, 16, timeout);
        // A time-out is the usual way here: the next pass sends what has fallen due.
        if (ready <= 0) {
            continue;
        }
        // The wait may have been long; reply delays count from the request's arrival, not from
        // before the wait.
        now = NowMs();
        for (int i = 0; i < ready; ++i) {
            const auto what = static_cast<int>(static_cast<uint32_t>(events[i].data.u64));
            if (what == -1) {
                // This only empties the wake-up; the alerts themselves are fetched by Take at the
                // top of the next pass.
                feed_.Drain();
            } else if (what == -2 || what == -3) {
                platform::PipeListener& listener = what == -2 ? command_ : alerts_;
                platform::UniqueFd fd = listener.Accept(0);
                if (fd.Valid()) {
                    const int id = nextInstance_++;
                    // Watched before the move below, which leaves `fd` empty. Bytes the client has
                    // already sent still raise an event, as the set is level-triggered.
                    Watch(fd.Get(), id);
                    instances_[id] = Instance{std::move(fd), what == -3};
                }
            } else {
                // An instance dropped earlier in this round is not found.
                auto it = instances_.find(what);
                if (it != instances_.end()) {
                    Serve(what, it->second, now);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------

MailslotFront::MailslotFront(UpsSim& sim, std::string computer)
    : sim_(sim), computer_(std::move(computer)) {}

MailslotFront::~MailslotFront() {
    Stop();
}

int32_t MailslotFront::Start(std::string* error) {
    std::string name = "\\\\" + computer_ + "\\MAILSLOT\\BINDERY";
    int32_t failed = platform::Mailslot::Create(name, 0, kLoopSliceMs, slot_);
    if (failed != 0) {
        if (error != nullptr) {
            *error = "cannot make " + name + " (error " + std::to_string(failed) + ")";
        }
        return status::kCannotOpen;
    }
    thread_ = std::thread([this] { Loop(); });
    return status::kOk;
}

// The loop looks at the flag between queries, so the join may wait for a read or a reply delay to
// end. The mailslot goes last because the loop reads through it until then.
void MailslotFront::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    slot_.reset();
}

void MailslotFront::Loop() {
    std::string buffer(kLargestRequest, '\0');
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        std::size_t got = 0;
        // A read that brings nothing leads back to the check of the stop flag.
        if (slot_->Read(buffer.data(), buffer.size(), got) != 0) {
            continue;
        }
        std::string_view query(buffer.data(), got);
        WireMessage message;
        // Only queries are answered, each into the mailslot it names.
        if (!DecodeWire(query, message) || message.type != 8 || message.items.empty() ||
            message.items.front().code != 2010) {
            continue;
        }
        std::string answerTo = message.items.front().value;
        Delivery delivery = sim_.Handle(query, "mailslot", Channel::kMailslot);
        // The sleep holds up this thread's other queries and Stop as well, hence the cap: a delay
        // of 5000 waits 2000 ms.
        if (delivery.delayMs > 0) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min(delivery.delayMs, 2000)));
        }
        for (const std::string& reply : delivery.sends) {
            (void)platform::WriteMailslot(answerTo, reply.data(), reply.size());  // datagrams
        }
    }
}

}  // namespace kestrel::sim
