#pragma once

// What the console needs of the client application: registrations, attribute and group
// requests, the configuration store and the shutdown. Tests give a fake (no sockets).

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/status.h"

namespace kestrel {

class ClientApp;
class HostList;
class Message;
class Observable;

class ConsoleDataSource {
  public:
    virtual ~ConsoleDataSource() = default;
    // The client's attribute interface: its answers are numbers, as Observable's are.
    [[nodiscard]] virtual int32_t Register(int32_t code, Observable* observer) = 0;
    [[nodiscard]] virtual int32_t Unregister(int32_t code, Observable* observer) = 0;
    [[nodiscard]] virtual int32_t Set(int32_t code, const std::string& value) = 0;
    [[nodiscard]] virtual int32_t Get(int32_t code, std::string& buffer) = 0;
    virtual Status GetGroup(Message* message) = 0;
    virtual Status SetGroup(Message* message) = 0;
    // A configuration value by id (ConfigManager::GetById).
    virtual Status ReadConfig(int32_t id, std::string& text) = 0;
    // The computer's name (attach of the local server).
    virtual Status ComputerName(std::string& name) = 0;
    virtual void Shutdown() = 0;
    // Cuts an attach (Set of 7037) under way on another thread short; from any thread.
    virtual void CancelAttach() {}
    // The program is ending: the requests under way stop waiting for their replies and those
    // made from now on do not wait for theirs (they fail; no loss of the server is reported),
    // so that nothing that ends with the program waits on the server. After CancelAttach,
    // before Shutdown.
    virtual void CutRequests() {}
    // The merged host list as last built (a read of 7009 builds it); null without one.
    virtual std::shared_ptr<const HostList> HostListSnapshot() { return nullptr; }
    // Whether its reads wait on a server's reply (any thread may then read): the console reads
    // in the background what its windows have not been given. A source that answers at once is
    // read where it is asked.
    virtual bool RepliesLater() const { return false; }
};

// The client application as the console's data source (not owned).
class ClientAppDataSource : public ConsoleDataSource {
  public:
    explicit ClientAppDataSource(ClientApp& app) : app_(app) {}
    [[nodiscard]] int32_t Register(int32_t code, Observable* observer) override;
    [[nodiscard]] int32_t Unregister(int32_t code, Observable* observer) override;
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;
    Status GetGroup(Message* message) override;
    Status SetGroup(Message* message) override;
    Status ReadConfig(int32_t id, std::string& text) override;
    Status ComputerName(std::string& name) override;
    void Shutdown() override;
    void CancelAttach() override;
    void CutRequests() override;
    std::shared_ptr<const HostList> HostListSnapshot() override;
    bool RepliesLater() const override { return true; }

  private:
    ClientApp& app_;
};

}  // namespace kestrel
