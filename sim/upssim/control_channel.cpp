/*
 * Runs a one-thread line server on a Unix stream socket, and the client call that talks to it.
 * Start binds the socket, makes a wake pipe and starts Loop, which polls the pipe, the listener
 * and the clients, cuts what arrives into lines and sends back what UpsSim::Control answers. Stop
 * writes to the wake pipe, joins the thread and closes the descriptors after that, so Loop never
 * polls a closed one. The client map is local to Loop and needs no lock.
 */
#include "sim/upssim/control_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "foundation/status.h"
#include "platform/files/unique_fd.h"
#include "sim/upssim/socket_util.h"

namespace kestrel::sim {

namespace {

bool MakeAddress(const std::string& path, sockaddr_un& where) {
    where = sockaddr_un{};
    where.sun_family = AF_UNIX;
    // The terminating zero must fit as well: with Linux's 108-byte sun_path, 107 characters pass
    // and 108 are refused.
    if (path.size() >= sizeof where.sun_path) {
        return false;
    }
    std::memcpy(where.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

ControlChannel::ControlChannel(UpsSim& sim, std::string path) : sim_(sim), path_(std::move(path)) {}

ControlChannel::~ControlChannel() {
    Stop();
}

int32_t ControlChannel::Start(std::string* error) {
    sockaddr_un where;
    if (!MakeAddress(path_, where)) {
        if (error != nullptr) {
            *error = "control socket path too long: " + path_;
        }
        return status::kBindRefused;
    }
    // A socket file left by an earlier run would make bind fail with "address in use".
    unlink(path_.c_str());
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind creates the file under this mask, so at no moment can other users open it. The mask
    // belongs to the whole process, hence its return right after.
    mode_t old_mask = umask(077);
    bool bound = listener_ >= 0 &&
                 bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
                 listen(listener_, 8) == 0;
    umask(old_mask);
    if (!bound || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error != nullptr) {
            *error = "cannot create " + path_ + ": " + std::strerror(errno);
        }
        CloseFd(listener_);
        return status::kBindRefused;
    }
    thread_ = std::thread([this] { Loop(); });
    return status::kOk;
}

void ControlChannel::Stop() {
    // Without a wake pipe no thread was started, so Stop also serves after a failed Start.
    if (wake_[1] >= 0) {
        char one = 1;
        ssize_t ignored = write(wake_[1], &one, 1);
        (void)ignored;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listener_ >= 0) {
        CloseFd(listener_);
        unlink(path_.c_str());
    }
    CloseFd(wake_[0]);
    CloseFd(wake_[1]);
}

void ControlChannel::Loop() {
    std::map<int, std::string> clients;  // fd -> partial line
    for (;;) {
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (auto& [fd, input] : clients) {
            fds.push_back(pollfd{fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            break;
        }
        // Accepting comes before the reads that may close clients, so a new descriptor cannot take
        // a number that is still in this pass's fds. The new client is polled from the next pass
        // on.
        if (fds[1].revents != 0) {
            int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                clients[fd];
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            int fd = fds[i].fd;
            char buffer[4096];
            ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            // 0 is the client's hang-up, below 0 an error; an unfinished line is dropped with the
            // entry.
            if (got <= 0) {
                close(fd);
                clients.erase(fd);
                continue;
            }
            std::string& input = clients[fd];
            input.append(buffer, static_cast<std::size_t>(got));
            std::size_t eol;
            // One read may hold several commands or part of one: "a\nb" answers "a" and keeps "b"
            // until its line feed comes.
            while ((eol = input.find('\n')) != std::string::npos) {
                std::string answer = sim_.Control(input.substr(0, eol)) + "\n";
                input.erase(0, eol + 1);
                SendOnce(fd, answer);
            }
        }
    }
    for (auto& [fd, input] : clients) {
        close(fd);
    }
}

std::string SendControl(const std::string& path, const std::string& line) {
    sockaddr_un where;
    if (!MakeAddress(path, where)) {
        return "error path too long";
    }
    platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid() || connect(fd.Get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        return std::string("error cannot reach ") + path;
    }
    // The ten seconds limit each recv, not the whole answer.
    timeval limit{10, 0};
    setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    if (SendOnce(fd.Get(), line + "\n")) {
        char c;
        // A time-out or hang-up ends the answer too: what came so far is returned, and an error
        // text stands in for an empty answer.
        while (recv(fd.Get(), &c, 1, 0) == 1 && c != '\n') {
            answer += c;
        }
    }
    return answer.empty() ? "error no answer" : answer;
}

}  // namespace kestrel::sim
