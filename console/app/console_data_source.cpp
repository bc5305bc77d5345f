/*
 * Passes the console's requests straight to the client application it refers to, which must
 * outlive it. Configuration reads, the computer name and the cutting of requests add small steps
 * of their own, mostly for parts of the client that may not exist yet.
 */
#include "console/app/console_data_source.h"

#include "comm/client_app.h"
#include "comm/connection_manager.h"
#include "comm/server_link.h"
#include "comm/session.h"
#include "foundation/status.h"
#include "foundation/system_query.h"
#include "foundation/ups_service_config.h"

namespace kestrel {

namespace {
constexpr size_t kComputerNameLength = 15;
}  // namespace

int32_t ClientAppDataSource::Register(int32_t code, Observable* observer) {
    return app_.Register(code, observer);
}

int32_t ClientAppDataSource::Unregister(int32_t code, Observable* observer) {
    return app_.Unregister(code, observer);
}

int32_t ClientAppDataSource::Set(int32_t code, const std::string& value) {
    return app_.Set(code, value);
}

int32_t ClientAppDataSource::Get(int32_t code, std::string& buffer) {
    return app_.Get(code, buffer);
}

Status ClientAppDataSource::GetGroup(Message* message) {
    return app_.GetGroup(message);
}

Status ClientAppDataSource::SetGroup(Message* message) {
    return app_.SetGroup(message);
}

Status ClientAppDataSource::ReadConfig(int32_t id, std::string& text) {
    // Emptied first, so a caller without a configuration store gets kNotConnected and no stale
    // text.
    text.clear();
    UpsServiceConfig* config = app_.Config();
    return config ? config->GetById(id, text) : Status::kNotConnected;
}

Status ClientAppDataSource::ComputerName(std::string& name) {
    // The qualifier is needed: the bare name would find this method and recurse without end.
    Status result = kestrel::ComputerName(name);
    // Applied whatever the result: a 20-byte name keeps its first 15 bytes, a shorter one stays
    // whole.
    if (name.size() > kComputerNameLength) {
        name.resize(kComputerNameLength);
    }
    return result;
}

void ClientAppDataSource::CancelAttach() {
    app_.CancelAttach();
}

void ClientAppDataSource::CutRequests() {
    ConnectionManager* manager = app_.Manager();
    SessionBase* session = manager != nullptr ? manager->GetSession() : nullptr;
    // Without a manager, session or link there is nothing to cut. The shared pointer keeps the
    // link alive until its Shutdown returns.
    if (std::shared_ptr<ServerLink> link = session != nullptr ? session->Link() : nullptr) {
        // The link's own stop, as the end of the client makes it: its waits end at once and
        // stay ended, and a request that fails reports nothing.
        link->Shutdown();
    }
}

void ClientAppDataSource::Shutdown() {
    app_.Shutdown();
}

std::shared_ptr<const HostList> ClientAppDataSource::HostListSnapshot() {
    return app_.HostListSnapshot();
}

}  // namespace kestrel
