#include "sim/upssim/pipe_front.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string PipePath(const std::string& computer, const char* name) {
    return "\\\\" + computer + "\\PIPE\\" + name;
}

}  // namespace

PipeFront::PipeFront(UpsSim& sim, std::string computer)
    : sim_(sim), computer_(std::move(computer)), feed_(sim) {}

PipeFront::~PipeFront() {
    Stop();
}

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
    if (!feed_.Start()) {
        Stop();
        return status::kCannotOpen;
    }
    thread_ = std::thread([this] { Loop(); });
    return status::kOk;
}

void PipeFront::Stop() {
    feed_.Stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    instances_.clear();
    pending_.clear();
    command_.Close();
    alerts_.Close();
    feed_.Close();
}

void PipeFront::Drop(int id) {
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
    int32_t result = platform::PipeRead(instance.fd.Get(), receive_.get(), kLargestRequest, got, 0);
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
    int64_t due = now + delivery.delayMs;
    for (const Pending& p : pending_) {
        if (p.instance == id) {
            due = std::max(due, p.due);  // replies of one instance leave in order
        }
    }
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
        bool dropAlerts = faults.closeAlerts != closeAlertsSeen_;
        closeAlertsSeen_ = faults.closeAlerts;
        for (auto& [id, instance] : instances_) {
            if (!instance.alert) {
                continue;
            }
            if (dropAlerts) {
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

        // What each entry of the poll set is: -1 wake, -2 and -3 the listeners, else an
        // instance.
        // Kept between passes, so that a pass allocates nothing.
        std::vector<pollfd>& watched = watched_;
        std::vector<int>& what = watchedWhat_;
        watched.assign({{feed_.WakeFd(), POLLIN, 0}});
        what.assign({-1});
        if (!faults.busy) {
            watched.push_back({command_.Fd(), POLLIN, 0});
            what.push_back(-2);
            watched.push_back({alerts_.Fd(), POLLIN, 0});
            what.push_back(-3);
        }
        for (auto& [id, instance] : instances_) {
            watched.push_back({instance.fd.Get(), POLLIN, 0});
            what.push_back(id);
        }
        int64_t wakeAt = now + kLoopSliceMs;  // fault switches are looked at this often
        for (const Pending& p : pending_) {
            wakeAt = std::min(wakeAt, p.due);
        }
        int timeout = static_cast<int>(std::clamp<int64_t>(wakeAt - NowMs(), 0, kLoopSliceMs));
        if (poll(watched.data(), watched.size(), timeout) <= 0) {
            continue;
        }
        now = NowMs();
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].revents == 0) {
                continue;
            }
            if (what[i] == -1) {
                feed_.Drain();
            } else if (what[i] == -2 || what[i] == -3) {
                platform::PipeListener& listener = what[i] == -2 ? command_ : alerts_;
                platform::UniqueFd fd = listener.Accept(0);
                if (fd.Valid()) {
                    instances_[nextInstance_++] = Instance{std::move(fd), what[i] == -3};
                }
            } else {
                auto it = instances_.find(what[i]);
                if (it != instances_.end()) {
                    Serve(what[i], it->second, now);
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
