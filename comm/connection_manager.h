#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/host_info.h"
#include "comm/host_list_manager_base.h"
#include "comm/message.h"
#include "comm/session.h"
#include "foundation/observable.h"
#include "foundation/relay.h"
#include "foundation/status.h"

namespace kestrel {

// Owns the session.
class ConnectionHolder : public Observable {
  public:
    ConnectionHolder() = default;
    // Deletes the session.
    ~ConnectionHolder() override;

    // The session's Stop, then the session goes; no session afterwards. 0.
    virtual Status Close();

    SessionBase* GetSession() const { return session_.get(); }

  protected:
    std::unique_ptr<SessionBase> session_;
};

// The one object through which the client reaches the host-list manager (discovery and the merged
// host list) and the session (the attached server). Requests are routed by code: reads of
// kHostListCode, writes of kHostListCode and kSelectedServer and registrations of kHostAdded to
// kHostChanged go to the host-list manager, everything else to the session.
//
// Registrations are counted per code: the manager registers itself at its target for a code's
// first observer and leaves it for the code's last. Init, Close, Connect, Disconnect and the
// destruction come from the caller's thread, with no other request of the caller running.
class ConnectionManager : public ConnectionHolder, public HostListSource {
  public:
    using HostListMaker = std::function<std::unique_ptr<HostListManagerBase>(Observable* owner)>;
    using SessionMaker = std::function<std::unique_ptr<SessionBase>(ConnectionManager* owner)>;

    // Null makers: the system's host-list manager and a Session over the process's link
    // factory and timer service.
    explicit ConnectionManager(Observable* owner, HostListMaker hostLists = {},
                               SessionMaker sessions = {});
    // The owner cleared, the host-list manager deleted (its finders stop), then the session.
    ~ConnectionManager() override;

    // 0, or kNoRegisterTarget when the code's target is missing (the observer is then not kept
    // either).
    [[nodiscard]] int32_t Register(int32_t code, Observable* observer) override;
    // 0, or kNoUnregisterTarget when the code's target is missing.
    [[nodiscard]] int32_t Unregister(int32_t code, Observable* observer) override;
    // kHostListCode and kSelectedServer: the host-list manager's Set, 0. Others: the session's;
    // kNotConnected without one.
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    // kHostListCode: a fresh merged list is built; the buffer gets its number of hosts (empty
    // without a list), 0; the list itself comes from HostListSnapshot. Others: the session's;
    // kNotConnected without one.
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;
    // Makes and starts the host-list manager (its failure is returned and no session is made),
    // then the session. 0. A second Init changes nothing.
    virtual Status Init();
    // The session's; kNotConnected without one.
    virtual Status Disconnect();
    Status Close() override;
    // The session's Connect (the name may be rewritten); kNotConnected without a session.
    virtual Status Connect(std::string& hostName);
    // The session's CancelConnect; from any thread while a Connect runs on another.
    virtual void CancelConnect();
    // The session's group read and write; kNotConnected without a session.
    virtual Status GetGroup(Message* message);
    virtual Status SetGroup(Message* message);
    // The session's KickLink; kNotConnected without a session.
    virtual Status KickLink();

    // A freshly built merged list; null without a host-list manager or a list.
    std::shared_ptr<const HostList> HostListSnapshot() override;

    Observable* Owner() const { return owner_; }
    HostListManagerBase* HostListManager() const { return hostLists_.get(); }

    // Whether the code belongs to the host-list manager's registrations.
    static bool IsHostListCode(int32_t code);

  private:
    // Where a code's registration goes: the host-list manager or the session; null when that
    // is missing.
    Observable* TargetOf(int32_t code) const;
    [[nodiscard]] int32_t ForwardCode(int32_t code);
    [[nodiscard]] int32_t WithdrawCode(int32_t code);

    Observable* owner_;
    HostListMaker makeHostLists_;
    SessionMaker makeSession_;
    std::unique_ptr<HostListManagerBase> hostLists_;
    Relay relay_{*this, [this](int32_t code) { return ForwardCode(code); },
                 [this](int32_t code) { return WithdrawCode(code); }};
};

}  // namespace kestrel
