#pragma once

// A pipe server of the test's own for one computer: its command pipe answers each request
// with whatever the test's responder makes of it (several messages, foreign ones, garbage),
// and its alert pipe pushes what the test gives it, to every connected client. Alert pipes
// are closed, and the alert pipe taken away, when the test says so.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/lan/named_pipe.h"

namespace kestrel::testing {

class FakePipeServer {
  public:
    // The messages sent back for one request, in order.
    using Responder = std::function<std::vector<std::string>(const std::string& request)>;

    explicit FakePipeServer(std::string computer) : computer_(std::move(computer)) {}
    ~FakePipeServer() {
        if (thread_.joinable()) {
            Post([this] { stopping_ = true; });
            thread_.join();
        }
        for (int fd : wake_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    FakePipeServer(const FakePipeServer&) = delete;
    FakePipeServer& operator=(const FakePipeServer&) = delete;

    // Serves both pipes: false when one cannot be served.
    bool Start(Responder responder) {
        responder_ = std::move(responder);
        if (::pipe2(wake_, O_CLOEXEC) != 0 || command_.Create(Path("SERVRCON")) != 0 ||
            alerts_.Create(Path("ALERTS")) != 0) {
            return false;
        }
        thread_ = std::thread([this] { Loop(); });
        return true;
    }

    // Replaces the responder for the requests that follow.
    void SetResponder(Responder responder) {
        Post([this, responder = std::move(responder)] { responder_ = responder; });
    }
    // One message to every connected alert pipe.
    void Push(std::vector<std::string> messages) {
        Post([this, messages = std::move(messages)] {
            for (auto& [fd, instance] : instances_) {
                for (const std::string& message : messages) {
                    if (instance.alert) {
                        (void)platform::PipeWrite(fd, message.data(), message.size());
                    }
                }
            }
        });
    }
    // Closes every connected alert pipe; `andTheListener`: no new one is served either.
    void CloseAlertPipes(bool andTheListener) {
        Post([this, andTheListener] {
            std::erase_if(instances_, [](const auto& entry) { return entry.second.alert; });
            if (andTheListener) {
                alerts_.Close();
            }
        });
    }

    // Waits up to `timeoutMs` until `condition` holds; it is looked at under the server's lock
    // after each thing the server did.
    bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), condition);
    }
    // For conditions: alert pipes connected since the start, requests taken. Under the lock.
    int alertConnections = 0;
    std::vector<std::string> requests;
    // The same outside a condition.
    int AlertConnections() {
        std::lock_guard lock(mutex_);
        return alertConnections;
    }

  private:
    std::string Path(const char* name) const { return "\\\\" + computer_ + "\\PIPE\\" + name; }

    void Post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        char byte = 1;
        (void)!::write(wake_[1], &byte, 1);
    }

    void Loop() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            std::vector<pollfd> watched{{wake_[0], POLLIN, 0}};
            for (platform::PipeListener* listener : {&command_, &alerts_}) {
                watched.push_back({listener->Fd(), POLLIN, 0});  // -1 when closed: not polled
            }
            for (auto& [fd, instance] : instances_) {
                watched.push_back({fd, POLLIN, 0});
            }
            lock.unlock();
            (void)::poll(watched.data(), watched.size(), -1);
            lock.lock();
            if (watched[0].revents != 0) {
                char bytes[64];
                (void)!::read(wake_[0], bytes, sizeof bytes);
                std::vector<std::function<void()>> jobs = std::move(jobs_);
                jobs_.clear();
                for (auto& job : jobs) {
                    job();
                }
                changed_.notify_all();
                continue;  // the instances may have changed
            }
            for (int i = 0; i < 2; ++i) {
                if (watched[1 + i].revents != 0) {
                    platform::PipeListener& listener = i == 0 ? command_ : alerts_;
                    platform::UniqueFd fd = listener.Accept(0);
                    if (fd.Valid()) {
                        alertConnections += i;
                        int number = fd.Get();
                        instances_[number] = Instance{std::move(fd), i == 1};
                    }
                }
            }
            for (std::size_t i = 3; i < watched.size(); ++i) {
                if (watched[i].revents != 0) {
                    Serve(watched[i].fd);
                }
            }
            changed_.notify_all();
        }
    }

    void Serve(int fd) {
        auto it = instances_.find(fd);
        if (it == instances_.end()) {
            return;
        }
        std::string request(65536, '\0');
        std::size_t got = 0;
        if (platform::PipeRead(fd, request.data(), request.size(), got, 0) != 0) {
            instances_.erase(it);  // the client left
            return;
        }
        if (it->second.alert) {
            return;  // nothing is asked on an alert pipe
        }
        request.resize(got);
        requests.push_back(request);
        for (const std::string& reply : responder_(request)) {
            (void)platform::PipeWrite(fd, reply.data(), reply.size());
        }
    }

    struct Instance {
        platform::UniqueFd fd;
        bool alert = false;
    };

    std::string computer_;
    platform::PipeListener command_;
    platform::PipeListener alerts_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::function<void()>> jobs_;
    Responder responder_;
    bool stopping_ = false;
    std::map<int, Instance> instances_;  // the connected pipes by descriptor
};

}  // namespace kestrel::testing
