/*
 * Answers requests from maps and fields that the test fills beforehand or, for attribute reads,
 * changes through Script while the console runs. One mutex covers the log, the attach flags,
 * Script's writes and the reads of the value maps. Log takes that mutex itself and std::mutex is
 * not recursive, so each request logs outside its own locked section. Set can block its caller,
 * and then only CancelAttach from another thread lets it return.
 */
#include "tests/console/fake_data_source.h"

#include "comm/message.h"
#include "foundation/status.h"

namespace kestrel::testing {

void FakeDataSource::Log(std::string line) {
    if (std::this_thread::get_id() == windowsThread) {
        line += " on the windows' thread";
    }
    std::lock_guard<std::mutex> guard(logLock_);
    log->push_back(std::move(line));
}

std::vector<std::string> FakeDataSource::Logged() {
    std::lock_guard<std::mutex> guard(logLock_);
    return *log;
}

void FakeDataSource::ClearLog() {
    std::lock_guard<std::mutex> guard(logLock_);
    log->clear();
}

int32_t FakeDataSource::Register(int32_t code, Observable* /*observer*/) {
    Log("Register " + std::to_string(code));
    ++registered[code];
    return 0;
}

int32_t FakeDataSource::Unregister(int32_t code, Observable* /*observer*/) {
    Log("Unregister " + std::to_string(code));
    // Erased at zero, so the map holds only codes that still have observers: two Registers and one
    // Unregister leave 1. A code that was never registered goes from 0 to -1 and is erased too.
    if (--registered[code] <= 0) {
        registered.erase(code);
    }
    return 0;
}

int32_t FakeDataSource::Set(int32_t code, const std::string& value) {
    Log("Set " + std::to_string(code) + "=" + value);
    if (code == 7037 && attachWaits) {
        std::unique_lock<std::mutex> guard(logLock_);
        attachWaiting_ = true;
        // The wait releases logLock_, so other threads can still log and CancelAttach can get in
        // to set the flag. The predicate keeps a spurious wakeup from ending the attach.
        attachChanged_.wait(guard, [this] { return attachCancelled_; });
        attachWaiting_ = false;
        // Cleared so that the next attach waits for a cancel of its own.
        attachCancelled_ = false;
        return 1223;
    }
    auto result = setResults.find(code);
    return result == setResults.end() ? 0 : result->second;
}

void FakeDataSource::CancelAttach() {
    Log("CancelAttach");
    std::lock_guard<std::mutex> guard(logLock_);
    // A cancel with no attach waiting is only logged; a flag left set would end the next attach at
    // once.
    if (attachWaiting_) {
        attachCancelled_ = true;
        attachChanged_.notify_all();
    }
}

bool FakeDataSource::AttachWaiting() {
    std::lock_guard<std::mutex> guard(logLock_);
    return attachWaiting_;
}

int32_t FakeDataSource::Get(int32_t code, std::string& buffer) {
    Log("Get " + std::to_string(code));
    buffer.clear();
    std::lock_guard<std::mutex> guard(logLock_);  // against Script from another thread
    auto value = values.find(code);
    if (value != values.end()) {
        buffer = value->second;
    }
    // The buffer is already filled here, so a scripted failure can carry text: value "8" with
    // result 34 gives both. A code in neither map gives an empty buffer and getFailure.
    if (auto scripted = getResults.find(code); scripted != getResults.end()) {
        return scripted->second;
    }
    return value != values.end() ? 0 : getFailure;
}

void FakeDataSource::Script(int32_t code, std::string value, int32_t result) {
    std::lock_guard<std::mutex> guard(logLock_);
    // Both change under one lock, so a concurrent Get sees the old pair or the new one, not a
    // mixture.
    values[code] = std::move(value);
    getResults[code] = result;
}

Status FakeDataSource::GetGroup(Message* message) {
    std::string codes;
    {
        std::lock_guard<std::mutex> guard(logLock_);  // against Script from another thread
        for (MessageItem* item = message->FirstItem(); item; item = message->NextItem()) {
            codes += (codes.empty() ? "" : ",") + std::to_string(item->Code());
            // With a failing groupResult the items are left untouched, but their codes are still
            // logged.
            if (groupResult == 0) {
                auto value = values.find(item->Code());
                item->SetValue(value != values.end() ? value->second.c_str() : nullptr);
            }
        }
    }
    Log("GetGroup " + codes);
    return ToStatus(groupResult);
}

Status FakeDataSource::SetGroup(Message* message) {
    Log("SetGroup " + std::to_string(message->ItemCount()));
    return Status::kOk;
}

Status FakeDataSource::ReadConfig(int32_t id, std::string& text) {
    auto item = config.find(id);
    if (item == config.end()) {
        text = "NoDefault";
        return Status::kDefaultUsed;
    }
    text = item->second.text;
    return ToStatus(item->second.result);
}

Status FakeDataSource::ComputerName(std::string& name) {
    name = computerName;
    // A test empties computerName to get the unresolved case.
    return name.empty() ? Status::kNotResolved : Status::kOk;
}

}  // namespace kestrel::testing
