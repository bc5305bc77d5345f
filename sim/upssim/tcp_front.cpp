/*
 * Carries requests, replies and alerts between the simulator and its socket clients, on one thread
 * that waits in epoll. Each turn of Loop takes new alerts from the feed, applies the current
 * faults, sends what is due, works out how long it may sleep, and then reads the sockets that are
 * ready. Requests go to sim_.Handle, whose Delivery is sent at once or queued in pending_ with a
 * due time. After Start the connections and pending_ belong to the loop thread, so they have no
 * lock, and Stop joins that thread before it clears anything.
 */
#include "sim/upssim/tcp_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "foundation/status.h"
#include "platform/config/settings.h"
#include "sim/upssim/socket_util.h"

namespace kestrel::sim {

namespace {

// A request whose length prefix promises more than arrives is taken as it stands after this.
constexpr int64_t kIncompleteMs = 500;
// How soon listeners that could not be opened again after "fault refuse off" are tried again.
constexpr int64_t kReopenRetryMs = 100;
// The longest SPX packet taken; a longer length word ends the connection.
constexpr std::size_t kMaxPacket = 1u << 20;

int64_t NowMs() {
    // The steady clock keeps due times right when the system time is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // A trailing comma leaves start equal to the size; that gives one more empty part, which is
    // dropped below.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string part =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // For a part of blanks find_first_not_of gives npos, so this erases it whole; on the next
        // line npos + 1 wraps to 0, which is harmless on an empty string. " a, ,b" gives "a" and
        // "b".
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        if (!part.empty()) {
            out.push_back(part);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return out;
}

}  // namespace

TcpFront::TcpFront(UpsSim& sim, FrontOptions options)
    : sim_(sim), options_(std::move(options)), feed_(sim) {}

TcpFront::~TcpFront() {
    Stop();
}

// Used by Start and again by Loop when refusing ends. A negative port option leaves that listener
// out. If the alert listener fails, the command listener is closed again, so a retry begins with
// neither open.
bool TcpFront::OpenListeners(std::string* error) {
    if (options_.commandPort >= 0) {
        commandListener_ = BindSocket(
            SOCK_STREAM, options_.address,
            commandPort_ != 0 ? commandPort_ : static_cast<uint16_t>(options_.commandPort), error);
        if (commandListener_ < 0) {
            return false;
        }
        // With option 0 the system picks a port, say 40123; remembering it makes a later reopening
        // bind 40123 and not another free port.
        if (commandPort_ == 0) {  // a reopened listener keeps its port
            commandPort_ = LocalPort(commandListener_);
        }
        Watch(commandListener_, Watched::kCommandListener, commandListener_);
    }
    if (options_.alertPort >= 0) {
        alertListener_ = BindSocket(
            SOCK_STREAM, options_.address,
            alertPort_ != 0 ? alertPort_ : static_cast<uint16_t>(options_.alertPort), error);
        if (alertListener_ < 0) {
            CloseFd(commandListener_);
            return false;
        }
        if (alertPort_ == 0) {
            alertPort_ = LocalPort(alertListener_);
        }
        Watch(alertListener_, Watched::kAlertListener, alertListener_);
    }
    return true;
}

int32_t TcpFront::Start(std::string* error) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) {
        if (error != nullptr) {
            *error = "no epoll instance";
        }
        return status::kBindRefused;
    }
    if (!OpenListeners(error)) {
        return status::kBindRefused;
    }
    if (options_.udpPort >= 0) {
        int fd = BindSocket(SOCK_DGRAM, options_.address, static_cast<uint16_t>(options_.udpPort),
                            error);
        if (fd < 0) {
            Stop();
            return status::kBindRefused;
        }
        // The main socket has to be first in the list, because RunPending sends its datagrams from
        // udp_[0].
        udp_.push_back(fd);
        udpPort_ = LocalPort(fd);
        if (options_.address != "0.0.0.0") {
            // A socket bound to one address does not see broadcasts: one more per target.
            std::string targets = options_.broadcastTargets.empty()
                                      ? platform::Setting("BroadcastTargets", "127.255.255.255")
                                      : options_.broadcastTargets;
            for (const std::string& target : SplitList(targets)) {
                // Binds the port actually obtained: with option 0, the option itself would give
                // every target a different port.
                int broadcast = BindSocket(SOCK_DGRAM, target, udpPort_, error);
                if (broadcast < 0) {
                    Stop();
                    return status::kBindRefused;
                }
                udp_.push_back(broadcast);
            }
        }
    }
    if (!feed_.Start()) {
        Stop();
        return status::kBindRefused;
    }
    Watch(feed_.WakeFd(), Watched::kWake, feed_.WakeFd());
    for (int fd : udp_) {
        Watch(fd, Watched::kDatagram, fd);
    }
    // The thread starts last, when the sockets and the feed it uses are in place.
    thread_ = std::thread([this] { Loop(); });
    return status::kOk;
}

void TcpFront::Stop() {
    // The loop ends when the feed's Take returns false, so the feed is stopped first. The join
    // must come before the closing below, since until then the thread may still use these
    // descriptors.
    feed_.Stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    for (auto& [id, connection] : connections_) {
        CloseFd(connection.fd);
    }
    connections_.clear();
    CloseFd(commandListener_);
    CloseFd(alertListener_);
    CloseFd(commandHold_);
    CloseFd(alertHold_);
    for (int& fd : udp_) {
        CloseFd(fd);
    }
    udp_.clear();
    feed_.Close();
    CloseFd(epoll_);
}

void TcpFront::Watch(int fd, Watched kind, int number) {
    epoll_event event{};
    event.events = EPOLLIN;
    // The kind goes in the upper 32 bits and the number in the lower: kind 2 with number 7 is
    // 0x200000007. The number is a descriptor, except for a connection, where it is the id.
    // Without EPOLLET, data left unread is reported again by the next wait.
    event.data.u64 = (static_cast<uint64_t>(kind) << 32) | static_cast<uint32_t>(number);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void TcpFront::Accept(int listener, bool alert) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // A peer that stops reading must not stall every other connection for long.
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    Connection connection;
    connection.fd = fd;
    connection.alert = alert;
    // Ids count up, while the system reuses descriptor numbers. A queued reply that names an id
    // therefore cannot reach a newer connection that got the same descriptor.
    int id = nextConnection_++;
    connections_[id] = std::move(connection);
    Watch(fd, Watched::kConnection, id);
}

// Erases from connections_, so it must not be called while that map is being walked; callers
// collect the ids first. Its queued replies go too. An unknown id does no harm.
void TcpFront::Drop(int id) {
    auto it = connections_.find(id);
    if (it != connections_.end()) {
        CloseFd(it->second.fd);
        connections_.erase(it);
    }
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [id](const Pending& p) { return p.connection == id; }),
                   pending_.end());
}

// Turns a Delivery into queue entries. A connection is named by its id; a datagram has id -1 and
// its receiver in `to`.
void TcpFront::Schedule(int id, const sockaddr_in* to, const Delivery& delivery, int64_t now) {
    // Replies of one connection leave in order, even when an earlier one is delayed.
    int64_t due = now + delivery.delayMs;
    for (const Pending& p : pending_) {
        // Datagrams share the id -1 and are left out, so one client's delayed reply does not hold
        // up another's.
        if (p.connection == id && id >= 0) {
            due = std::max(due, p.due);
        }
    }
    // A closing delivery queues the close alone and none of its sends. It falls due no earlier
    // than the replies already queued, so those still go out first.
    if (delivery.close) {
        pending_.push_back(Pending{id, {}, {}, due, true});
        return;
    }
    // With now 1000, a delay of 300 and a gap of 200, two sends fall due at 1300 and 1500. If a
    // reply of the same connection already waits for 1800, they move to 1800 and 2000.
    for (const std::string& bytes : delivery.sends) {
        Pending p;
        p.connection = id;
        if (to != nullptr) {
            p.to = *to;
        }
        p.bytes = bytes;
        p.due = due;
        pending_.push_back(std::move(p));
        due += delivery.gapMs;
    }
}

// Cuts the buffered text into requests and answers them in order. A positive PeekLength is the
// size of the request at the front: with 40 announced, 25 buffered bytes wait for more, while 100
// give a request of 40 and leave 60 for the next round. `force` takes the rest as it is, once
// kIncompleteMs has passed.
void TcpFront::TakeRequests(int id, Connection& connection, int64_t now, bool force) {
    while (!connection.input.empty()) {
        int64_t length = PeekLength(connection.input);
        std::size_t take = 0;
        if (length > 0 && static_cast<std::size_t>(length) <= connection.input.size()) {
            take = static_cast<std::size_t>(length);
        } else if (force || (length < 0 && connection.input.find('|') != std::string::npos)) {
            take = connection.input.size();  // a wrong or missing prefix: take what came
        } else {
            return;
        }
        Delivery delivery = sim_.Handle(std::string_view(connection.input).substr(0, take),
                                        options_.spx ? "spx" : "tcp", Channel::kCommand);
        // The view given to Handle points into this buffer, so the bytes may go only after the
        // call.
        connection.input.erase(0, take);
        // What is left counts as newly arrived and gets the full waiting time again.
        connection.inputSince = now;
        // The short way is for a single undelayed reply with nothing queued before it; otherwise
        // it would overtake the earlier replies.
        if (delivery.delayMs == 0 && delivery.sends.size() == 1 && !delivery.close &&
            !HasPending(id)) {
            // Nothing of this connection waits: the reply goes out at once.
            if (!Deliver(connection.fd, delivery.sends.front())) {
                // Dropped by the loop's next turn: callers may be walking the connections.
                pending_.push_back(Pending{id, {}, {}, now, true});
                return;
            }
            continue;
        }
        Schedule(id, nullptr, delivery, now);
    }
}

bool TcpFront::HasPending(int id) const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [id](const Pending& p) { return p.connection == id; });
}

void TcpFront::ReadCommand(int id, Connection& connection, int64_t now) {
    char buffer[65536];
    ssize_t got = recv(connection.fd, buffer, sizeof buffer, 0);
    // 0 means the peer closed, a negative value an error. Drop destroys the object `connection`
    // refers to, so the method has to return at once.
    if (got <= 0) {
        Drop(id);
        return;
    }
    // The bytes still had to be read: unread they would wake the loop again and again, and the
    // recv is also what notices that the client has closed.
    if (connection.alert) {
        return;  // nothing is expected from the client on its alert connection
    }
    // Later pieces do not move this time, so a request arriving in small bits is still taken about
    // 500 ms after its first byte.
    if (connection.input.empty()) {
        connection.inputSince = now;
    }
    if (!options_.spx) {
        connection.input.append(buffer, static_cast<std::size_t>(got));
    } else {
        // Raw packets are kept apart from the request text, since a read may end in the middle of
        // a packet.
        connection.packets.append(buffer, static_cast<std::size_t>(got));
        if (!Unpack(connection)) {
            Drop(id);
            return;
        }
    }
    TakeRequests(id, connection, now, false);
}

bool TcpFront::Deliver(int fd, const std::string& text) const {
    if (!options_.spx) {
        return SendOnce(fd, text);
    }
    // An SPX packet is a 4-byte length in network order and then the text: "abc" leaves as 7
    // bytes, in one send like the plain form.
    uint32_t length = htonl(static_cast<uint32_t>(text.size()));
    std::string packet(reinterpret_cast<const char*>(&length), sizeof length);
    packet += text;
    return SendOnce(fd, packet);
}

// Moves the text of complete packets to `input` and keeps an unfinished one for the next read.
// False means the length word cannot be accepted and the caller must drop the connection.
bool TcpFront::Unpack(Connection& connection) {
    std::string& raw = connection.packets;
    while (raw.size() >= 4) {
        uint32_t word = 0;
        std::memcpy(&word, raw.data(), sizeof word);
        std::size_t length = ntohl(word);
        // Checked before waiting for the body, so an oversized announcement is not buffered first.
        if (length > kMaxPacket) {
            return false;
        }
        // With a length of 5 and 7 bytes here, 9 are needed, so the packet stays.
        if (raw.size() < 4 + length) {
            break;
        }
        // A first packet is the length prefix filled up to 20 bytes with zeros; no text holds a
        // zero byte.
        for (std::size_t i = 4; i < 4 + length; ++i) {
            if (raw[i] != '\0') {
                connection.input.push_back(raw[i]);
            }
        }
        raw.erase(0, 4 + length);
    }
    return true;
}

void TcpFront::ReadDatagram(int fd, int64_t now) {
    char buffer[8192];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // Reads one datagram; others waiting on the socket are reported by the next epoll_wait.
    ssize_t got =
        recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got <= 0) {
        return;
    }
    Delivery delivery = sim_.Handle(std::string_view(buffer, static_cast<std::size_t>(got)),
                                    options_.spx ? "ipx" : "udp", Channel::kDiscovery);
    for (std::string& datagram : delivery.sends) {
        if (datagram.size() > 4096) {
            datagram.resize(4096);  // the client reads at most 4096 bytes
        }
    }
    // Even an undelayed answer goes through the queue and leaves with RunPending on the next turn.
    Schedule(-1, &from, delivery, now);
}

void TcpFront::RunPending(int64_t now) {
    if (pending_.empty()) {
        return;
    }
    // TakeDue has already taken these entries out of pending_, so Drop may change that list during
    // the walk.
    for (const Pending& p : TakeDue(pending_, now)) {
        if (p.connection < 0) {
            if (!udp_.empty()) {
                sendto(udp_[0], p.bytes.data(), p.bytes.size(), 0,
                       reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
            }
            continue;
        }
        auto it = connections_.find(p.connection);
        // An earlier entry of this batch may have dropped the connection; Drop clears pending_ but
        // not the entries already taken out.
        if (it == connections_.end()) {
            continue;
        }
        if (p.close || !Deliver(it->second.fd, p.bytes)) {
            Drop(p.connection);
        }
    }
}

void TcpFront::SendAlerts(int64_t now, const FrontFaults& faults) {
    std::vector<int> gone;
    for (auto& [id, connection] : connections_) {
        // Unpaced, everything queued goes now, each alert in a send of its own.
        while (connection.alert && !connection.alerts.empty() &&
               now >= connection.lastAlert + faults.alertIntervalMs) {
            if (!SendAlert(id, connection, now, faults)) {
                gone.push_back(id);
                break;
            }
        }
    }
    for (int id : gone) {
        Drop(id);
    }
}

// The queue must not be empty, which SendAlerts has checked. False means the connection has to be
// dropped.
bool TcpFront::SendAlert(int id, Connection& connection, int64_t now, const FrontFaults& faults) {
    std::string text;
    if (faults.merged) {
        while (!connection.alerts.empty()) {
            text += connection.alerts.front();
            connection.alerts.pop_front();
        }
    } else {
        text = connection.alerts.front();
        connection.alerts.pop_front();
    }
    connection.lastAlert = now;
    // Nine bytes become parts of 4 and 5, sent 200 ms apart; a single byte cannot be split. True
    // here means queued: a failed send shows up later in RunPending.
    if (faults.split && text.size() > 1) {
        Delivery delivery;
        delivery.sends = {text.substr(0, text.size() / 2), text.substr(text.size() / 2)};
        delivery.gapMs = 200;
        Schedule(id, nullptr, delivery, now);
        return true;
    }
    return Deliver(connection.fd, text);
}

void TcpFront::Loop() {
    for (;;) {
        int64_t now = NowMs();
        std::vector<std::string> arrived;
        if (!feed_.Take(arrived)) {
            return;
        }
        for (auto& [id, connection] : connections_) {
            if (connection.alert) {
                // Every open alert connection gets its own copy. One accepted later starts with an
                // empty queue and does not see these alerts.
                connection.alerts.insert(connection.alerts.end(), arrived.begin(), arrived.end());
            }
        }
        // Read once, so the whole turn works with the same set of faults.
        FrontFaults faults = sim_.front_faults();
        // Acts on the change, not on the state: the listeners make way for sockets that keep the
        // ports but do not listen. Connections already open stay.
        if (faults.refuse && !refusing_) {
            CloseFd(commandListener_);
            CloseFd(alertListener_);
            commandHold_ = HoldPort(options_.address, commandPort_);
            alertHold_ = HoldPort(options_.address, alertPort_);
            refusing_ = true;
        } else if (!faults.refuse && refusing_) {
            refusing_ = !OpenListeners(nullptr);  // the same ports again
            // The holding sockets are closed only after both listeners are back, so the ports are
            // not left free in between.
            if (!refusing_) {
                CloseFd(commandHold_);
                CloseFd(alertHold_);
            }
        }
        // A changed value closes the alert connections open at that moment, once; while it stays
        // the same, new ones are left alone.
        if (faults.closeAlerts != closeAlertsSeen_) {
            closeAlertsSeen_ = faults.closeAlerts;
            std::vector<int> alerts;
            for (auto& [id, connection] : connections_) {
                if (connection.alert) {
                    alerts.push_back(id);
                }
            }
            for (int id : alerts) {
                Drop(id);
            }
        }
        RunPending(now);
        SendAlerts(now, faults);

        // Without anything due the loop waits for its sockets and its feed alone: a control
        // command that may change the faults wakes it through the feed.
        int64_t wake_at = INT64_MAX;
        if (refusing_ && !faults.refuse) {
            // The ports could not be had again yet (another socket may hold one a while): the
            // listeners are tried again shortly.
            wake_at = now + kReopenRetryMs;
        }
        // Done after SendAlerts, which may have queued the halves of a split alert.
        for (const Pending& p : pending_) {
            wake_at = std::min(wake_at, p.due);
        }
        for (auto& [id, connection] : connections_) {
            if (!connection.input.empty()) {
                wake_at = std::min(wake_at, connection.inputSince + kIncompleteMs);
            }
            if (!connection.alerts.empty()) {
                wake_at = std::min(wake_at, connection.lastAlert + faults.alertIntervalMs);
            }
        }
        // The clock is read again because sending may have taken a while. A wake_at of 1500 gives
        // 40 ms at 1460, and 0 at 1520, when it has already passed; -1 waits without limit.
        int timeout = wake_at == INT64_MAX
                          ? -1
                          : static_cast<int>(std::clamp<int64_t>(wake_at - NowMs(), 0, INT32_MAX));
        epoll_event events[16];
        int ready = epoll_wait(epoll_, events, 16, timeout);
        // An interrupted wait, for one, ends up here; `events` holds nothing then, and the turn
        // starts over.
        if (ready < 0) {
            continue;
        }
        // The wait may have been long, and input times must count from the arrival.
        now = NowMs();
        for (int i = 0; i < ready; ++i) {
            auto kind = static_cast<Watched>(events[i].data.u64 >> 32);
            auto number = static_cast<int>(static_cast<uint32_t>(events[i].data.u64));
            if (kind == Watched::kWake) {
                feed_.Drain();
            } else if (kind == Watched::kCommandListener || kind == Watched::kAlertListener) {
                Accept(number, kind == Watched::kAlertListener);
            } else if (kind == Watched::kDatagram) {
                ReadDatagram(number, now);
            } else {
                auto it = connections_.find(number);
                if (it != connections_.end()) {
                    ReadCommand(number, it->second, now);
                }
            }
        }
        // The comparison matches the wake time above: input from 2000 wakes the loop at 2500 and
        // is taken then. TakeRequests queues a close rather than erasing the connection, so this
        // walk stays valid.
        for (auto& [id, connection] : connections_) {
            if (!connection.alert && !connection.input.empty() &&
                now - connection.inputSince >= kIncompleteMs) {
                TakeRequests(id, connection, now, true);
            }
        }
    }
}

}  // namespace kestrel::sim
