#pragma once

// A server link over scripted channels, a fake server that answers its requests, and an
// observer that records what it is told.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/server_link.h"
#include "comm/wren_codec.h"
#include "foundation/attribute_update.h"
#include "tests/comm/scripted_endpoint.h"
#include "tests/support/watchdog.h"

namespace kestrel::testing {

// The fields of a WREN text between "|" (the length field first).
inline std::vector<std::string> WireFields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1) {
        fields.push_back(text.substr(start, bar - start));
    }
    return fields;
}

// The codes a request names, in order.
inline std::vector<int32_t> RequestCodes(const std::string& request) {
    std::vector<std::string> fields = WireFields(request);
    std::vector<int32_t> codes;
    for (std::size_t i = 7; i < fields.size(); ++i) {
        codes.push_back(std::stoi(fields[i].substr(0, fields[i].find_first_of("~\t"))));
    }
    return codes;
}

// A reply to `request` with its type and id: every named code that `values` holds, in the
// order of the request, and the server status.
inline std::string ReplyTo(const std::string& request, const std::map<int32_t, std::string>& values,
                           int32_t serverStatus = 0, int32_t idShift = 0) {
    std::vector<std::string> fields = WireFields(request);
    std::string body = "|1|meadow|" + fields.at(3) + "|" +
                       std::to_string(std::stoi(fields.at(4)) + idShift) + "|" +
                       std::to_string(serverStatus) + "|0|";
    for (int32_t code : RequestCodes(request)) {
        auto it = values.find(code);
        if (it != values.end()) {
            body += std::to_string(code) + "~" + it->second + "|";
        }
    }
    return WrenCodec::WithLengthPrefix(body);
}

// A pushed message: type 0 with the items, or type 8 when sub-values are given.
inline std::string Pushed(int32_t code, const std::string& value,
                          const std::vector<std::pair<int32_t, std::string>>& subValues = {}) {
    std::string item = std::to_string(code);
    for (const auto& [sub, text] : subValues) {
        item += "\t" + std::to_string(sub) + "~" + text;
    }
    item += "~" + value + "|";
    return WrenCodec::WithLengthPrefix(std::string("|1|meadow|") + (subValues.empty() ? "0" : "8") +
                                       "|77|0|0|" + item);
}

// Splits a text into `parts` pieces of about equal size.
inline std::vector<std::string> Chunks(const std::string& text, std::size_t parts) {
    std::vector<std::string> out;
    std::size_t size = (text.size() + parts - 1) / parts;
    for (std::size_t at = 0; at < text.size(); at += size) {
        out.push_back(text.substr(at, size));
    }
    return out;
}

// A scripted channel that answers each write through `responder` (which may feed chunks,
// statuses or nothing).
class RespondingEndpoint : public ScriptedEndpoint {
  public:
    using Responder = std::function<void(RespondingEndpoint&, const std::string&)>;

    Status Write(const char* text) override {
        Status result = ScriptedEndpoint::Write(text);
        Responder responder;
        {
            std::lock_guard lock(responderMutex_);
            responder = responder_;
        }
        if (result == 0 && responder) {
            responder(*this, text);
        }
        return result;
    }
    void SetResponder(Responder responder) {
        std::lock_guard lock(responderMutex_);
        responder_ = std::move(responder);
    }
    // Answers every request with the values.
    void Serve(std::map<int32_t, std::string> values) {
        SetResponder([values](RespondingEndpoint& channel, const std::string& request) {
            channel.Feed(ReplyTo(request, values));
        });
    }

  private:
    std::mutex responderMutex_;
    Responder responder_;
};

// A link whose channels are scripted; the timings are the link's own unless a test shortens
// them.
class ScriptedLink : public ChannelServerLink {
  public:
    explicit ScriptedLink(Observable* owner = nullptr, int32_t pollIntervalSeconds = 4)
        : ChannelServerLink(owner, "localhost") {
        SetPollInterval(pollIntervalSeconds);
    }

    Status OpenChannel(ChannelKind kind) override {
        auto channel = std::make_unique<RespondingEndpoint>();
        if (onChannel) {
            onChannel(*channel, kind);
        }
        if (kind == ChannelKind::kCommand) {
            command = channel.get();
            SetCommandChannel(std::move(channel));
        } else {
            alert = channel.get();
            ++alertChannels;
            SetAlertChannel(std::move(channel));
        }
        return Status::kOk;
    }
    // Both channels made and connected, no thread started.
    void Connect() {
        // The scripted channels are made and opened unless a test says otherwise.
        (void)OpenChannel(ChannelKind::kCommand);
        (void)OpenChannel(ChannelKind::kAlert);
        (void)command->Open();
        (void)alert->Open();
    }
    void SetWaits(int32_t restMs, int32_t replyMs) { SetReadWaits(restMs, replyMs); }
    void DropCodec() { SetCodec(nullptr); }
    void StopThreadsForTest() { StopThreads(); }
    void DropCommandChannel() {
        SetCommandChannel(nullptr);
        command = nullptr;
    }
    const std::string& PendingCommandBytes() const { return CommandBuffer().pending; }

    RespondingEndpoint* command = nullptr;
    RespondingEndpoint* alert = nullptr;  // the latest alert channel made
    int alertChannels = 0;
    // Prepares each channel as OpenChannel makes it.
    std::function<void(RespondingEndpoint&, ChannelKind kind)> onChannel;
};

// An observer that keeps every update it gets.
class Recorder : public Observable {
  public:
    struct Seen {
        int32_t code;
        std::string value;
        std::vector<std::pair<int32_t, std::string>> subValues;
        std::thread::id thread;
    };

    int32_t Notify(AttributeUpdate* update) override {
        Seen seen{update->Code(),
                  update->GetValue() ? update->GetValue() : "",
                  {},
                  std::this_thread::get_id()};
        for (const AttributeValue* value : Elements<const AttributeValue>(update->SubValues())) {
            seen.subValues.emplace_back(value->Code(), value->Text() ? value->Text() : "");
        }
        if (onNotify) {
            onNotify(*update);
        }
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(seen));
        changed_.notify_all();
        return 0;
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }
    std::vector<Seen> All() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<std::string> ValuesOf(int32_t code) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> values;
        for (const Seen& seen : seen_) {
            if (seen.code == code) {
                values.push_back(seen.value);
            }
        }
        return values;
    }
    int CountOf(int32_t code, const std::string& value) const {
        int count = 0;
        for (const std::string& seen : ValuesOf(code)) {
            count += seen == value ? 1 : 0;
        }
        return count;
    }
    // Waits until `count` updates of the code arrived; false after `timeoutMs`.
    bool WaitFor(int32_t code, std::size_t count, int timeoutMs) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            std::size_t n = 0;
            for (const Seen& seen : seen_) {
                n += seen.code == code ? 1 : 0;
            }
            return n >= count;
        });
    }

    // Runs inside Notify, before the update is kept.
    std::function<void(const AttributeUpdate&)> onNotify;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Seen> seen_;
};

// The updates seen, "code=value " each, for a failure message.
inline std::string Describe(const Recorder& recorder) {
    std::string text;
    for (const Recorder::Seen& seen : recorder.All()) {
        text += std::to_string(seen.code) + "=" + seen.value + " ";
    }
    return text;
}

inline int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

}  // namespace kestrel::testing
