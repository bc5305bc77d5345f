#pragma once

// The console's data source for tests, without sockets: attribute values from a map, scripted
// results, group reads filled from the map, and a log of every request in order (shared with
// the test's observers, so that the order of reads and updates shows). The console's first attach
// comes from a thread of its own: the log is written under a lock.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/app/console_data_source.h"

namespace kestrel::testing {

class FakeDataSource : public ConsoleDataSource {
  public:
    [[nodiscard]] int32_t Register(int32_t code, Observable* observer) override;
    [[nodiscard]] int32_t Unregister(int32_t code, Observable* observer) override;
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    // A scripted result (getResults) first; else the map's value with 0, or getFailure.
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;
    // Gives the code's reads that value and result, while the console may be reading.
    void Script(int32_t code, std::string value, int32_t result);
    // Logged as "GetGroup c1,c2,..."; the items get the map's values, the result is groupResult.
    Status GetGroup(Message* message) override;
    Status SetGroup(Message* message) override;
    Status ReadConfig(int32_t id, std::string& text) override;
    Status ComputerName(std::string& name) override;
    void Shutdown() override { ++shutdowns; }
    // Logged as "CancelAttach"; ends an attach that waits.
    void CancelAttach() override;
    // An attach (Set of 7037) waits until it is cancelled, as one on a silent server, and
    // then answers 1223.
    bool attachWaits = false;
    bool AttachWaiting();
    // Read as the client is: on the console's reading thread, the windows reading what the
    // console holds.
    bool RepliesLater() const override { return repliesLater; }
    bool repliesLater = false;

    // The observers registered here now, by code.
    std::map<int32_t, int> registered;
    std::map<int32_t, std::string> values;
    std::map<int32_t, int32_t> getResults;
    int32_t getFailure = 46;
    std::map<int32_t, int32_t> setResults;  // by code; 0 otherwise
    int32_t groupResult = 0;
    struct Config {
        int32_t result;
        std::string text;
    };
    std::map<int32_t, Config> config;  // missing: "NoDefault" with 44
    std::string computerName = "OSPREY";
    int shutdowns = 0;
    std::vector<std::string>* log = &ownLog;
    std::vector<std::string> ownLog;
    // The log, under its lock (requests may come from other threads): a line added, what it
    // holds now, emptied.
    void Log(std::string line);
    std::vector<std::string> Logged();
    void ClearLog();
    // A request made on this thread (the one that runs the windows) is logged with " on the
    // windows' thread" after it; by default none is.
    std::thread::id windowsThread;

  private:
    std::mutex logLock_;
    std::condition_variable attachChanged_;
    bool attachWaiting_ = false;
    bool attachCancelled_ = false;
};

}  // namespace kestrel::testing
