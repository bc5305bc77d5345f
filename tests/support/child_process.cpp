/*
 * Runs a program as a child with two pipes, one to its standard input and one from its standard
 * output, while its standard error stays the parent's. Output is collected in a buffer that is
 * handed out line by line, and time limits are measured on the monotonic clock. Once the child has
 * been waited for, a flag keeps its pid from being signalled again.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace kestrel::testing {

namespace {

long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps these pipe ends out of other programs started later; a copy held there
    // would delay the end of file. The dup2 copies on 0 and 1 lose the flag and survive the exec.
    if (argv.empty() || pipe2(toChild, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        execv(args[0], args.data());
        // A failed exec shows only as exit status 127, since the fork itself succeeded.
        _exit(127);
    }
    close(toChild[0]);
    // With this end left open here, reading would never meet the end of the child's output.
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        Kill();
    }
    CloseInput();
    if (output_ >= 0) {
        close(output_);
    }
}

std::optional<std::string> ChildProcess::ReadLine(int timeoutMs) {
    const long long deadline = NowMs() + timeoutMs;
    for (;;) {
        // Buffered lines go out before the deadline is checked, so a limit of 0 still returns one
        // already read.
        auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        long long left = deadline - NowMs();
        if (output_ < 0 || left <= 0) {
            return std::nullopt;
        }
        pollfd p{output_, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char chunk[256];
        ssize_t got = read(output_, chunk, sizeof chunk);
        if (got <= 0) {
            return std::nullopt;
        }
        // A chunk may hold several lines or part of one; the rest stays for the next call, even
        // after a time-out.
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

bool ChildProcess::WriteLine(const std::string& text) {
    const std::string line = text + "\n";
    std::size_t done = 0;
    while (input_ >= 0 && done < line.size()) {
        ssize_t n = write(input_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return input_ >= 0;
}

void ChildProcess::CloseInput() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

void ChildProcess::Kill() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        Wait(10000);
    }
}

int ChildProcess::Wait(int timeoutMs) {
    if (pid_ <= 0) {
        return -1;
    }
    const long long deadline = NowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            return status;
        }
        // waitpid fails for a child already reaped, so a second Wait gives -1.
        if (done < 0 || NowMs() >= deadline) {
            return -1;
        }
        usleep(5000);
    }
}

}  // namespace kestrel::testing
