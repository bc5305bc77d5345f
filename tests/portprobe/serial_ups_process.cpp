/*
 * Starts the simulator as a child process with a pipe to its stdin and one from its stdout, and
 * turns what it prints into a list of events. The constructor reads the first line as the port's
 * path. Received, Sessions, Logged and Log each go through Stop, so the first of them ends the
 * simulator; a test must finish its probing before asking.
 */
#include "tests/portprobe/serial_ups_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace kestrel::testing {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);

}  // namespace

SerialUpsProcess::SerialUpsProcess(const std::vector<std::string>& arguments) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    std::vector<std::string> argv{KESTREL_SERIALUPS};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // These pointers refer into argv's strings, so argv must not change between here and execv.
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The copies made by dup2 lack close-on-exec, so only they outlive execv; the original
        // pipe ends close by themselves.
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    // The parent must drop its copy of the write end, or the read loop in Stop would never see end
    // of file.
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    if (pid_ < 0) {
        return;
    }
    // The first line is the terminal's path.
    auto limit = std::chrono::steady_clock::now() + kStartLimit;
    while (pendingOutput_.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < limit) {
        pollfd ready{output_, POLLIN, 0};
        // Waiting in 100 ms slices lets the loop check the start limit again while the child is
        // silent.
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char buffer[256];
        ssize_t got = read(output_, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        pendingOutput_.append(buffer, static_cast<std::size_t>(got));
    }
    auto newline = pendingOutput_.find('\n');
    if (newline != std::string::npos) {
        path_ = pendingOutput_.substr(0, newline);
        // Bytes read past the first newline already belong to the log, so they stay for Stop to
        // parse.
        pendingOutput_.erase(0, newline + 1);
    }
}

SerialUpsProcess::~SerialUpsProcess() {
    // After Stop the child has been reaped and its pid may belong to another process.
    if (!stopped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) {
        close(input_);
    }
    if (output_ >= 0) {
        close(output_);
    }
}

const std::vector<SerialUpsProcess::Event>& SerialUpsProcess::Stop() {
    if (stopped_ || pid_ <= 0) {
        return events_;
    }
    stopped_ = true;
    close(input_);
    input_ = -1;
    std::string text = pendingOutput_;
    char buffer[4096];
    ssize_t got = 0;
    // Reading to end of file comes before waitpid, since a child blocked on a full pipe would
    // never exit.
    while ((got = read(output_, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    waitpid(pid_, nullptr, 0);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Event event;
        // For example, "1 250 rx 59" gives session 1, ms 250 and what "rx 59".
        fields >> event.session >> event.ms;
        std::getline(fields >> std::ws, event.what);
        events_.push_back(event);
    }
    return events_;
}

std::string SerialUpsProcess::Received(int session) {
    std::string bytes;
    for (const Event& event : Stop()) {
        if (event.session == session && event.what.starts_with("rx ")) {
            // The hex digits start after "rx ", so "rx 59" yields 0x59, the letter Y.
            bytes.push_back(static_cast<char>(std::strtol(event.what.c_str() + 3, nullptr, 16)));
        }
    }
    return bytes;
}

int SerialUpsProcess::Sessions() {
    int sessions = 0;
    for (const Event& event : Stop()) {
        // Takes the highest session number logged, which is 0 when there are no events.
        sessions = std::max(sessions, event.session);
    }
    return sessions;
}

bool SerialUpsProcess::Logged(int session, const std::string& what) {
    for (const Event& event : Stop()) {
        if (event.session == session && event.what == what) {
            return true;
        }
    }
    return false;
}

std::string SerialUpsProcess::Log() {
    std::string text;
    for (const Event& event : Stop()) {
        text += std::to_string(event.session) + " " + std::to_string(event.ms) + " " + event.what +
                "\n";
    }
    return text;
}

}  // namespace kestrel::testing
