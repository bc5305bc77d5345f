#include "sim/upssim/rpc_front.h"

#include <chrono>

#include "foundation/status.h"

namespace kestrel::sim {

namespace {

using platform::KernelEvent;
using platform::KernelMutex;
using platform::OpenMode;
using platform::WaitResult;

constexpr int32_t kWatchMs = 50;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<KernelEvent> OpenEvent(const std::string& client, const char* suffix) {
    // The client made them; an auto-reset event of the name is made when it did not.
    return KernelEvent::Open(client + suffix, false, false, OpenMode::kCreateOrOpen);
}

std::string Joined(const Delivery& delivery) {
    std::string text;
    for (const std::string& part : delivery.sends) {
        text += part;
    }
    return text;
}

}  // namespace

RpcFront::RpcFront(UpsSim& sim, std::string endpoint)
    : sim_(sim),
      server_(std::make_unique<platform::RpcServer>(
          std::move(endpoint), platform::kestrel_rpc::kInterface,
          platform::kestrel_rpc::kProcedureCount, platform::kestrel_rpc::MakeDispatch(*this))) {}

RpcFront::~RpcFront() {
    Stop();
}

int32_t RpcFront::Start(std::string* error) {
    sink_ = sim_.AddAlertSink([this](const std::string& alert) {
        std::lock_guard lock(mutex_);
        for (auto& [name, client] : clients_) {
            if (client.alerts.size() >= kMaxQueued) {
                client.alerts.pop_front();
            }
            client.alerts.push_back(alert);
            // Queued first: a client woken by the event finds the value.
            (void)client.alert->Set();
        }
    });
    watcher_ = std::thread([this] { Watch(); });
    if (!server_->Start(error)) {
        Stop();
        return status::kBindRefused;
    }
    return 0;
}

void RpcFront::Stop() {
    server_->Stop();
    if (sink_ != 0) {
        sim_.RemoveAlertSink(sink_);
        sink_ = 0;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) {
        watcher_.join();
    }
    std::lock_guard lock(mutex_);
    clients_.clear();
    delayed_.clear();
}

const std::string& RpcFront::Path() const {
    return server_->Path();
}

std::vector<std::string> RpcFront::Clients() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& entry : clients_) {
        names.push_back(entry.first);
    }
    return names;
}

RpcFront::Client* RpcFront::Find(const std::string& clientName, const platform::RpcPeer& peer) {
    // Client names are easy to guess: only the process the name belongs to is served.
    if (clientName != "Kestrel" + std::to_string(peer.pid)) {
        return nullptr;
    }
    auto found = clients_.find(clientName);
    return found != clients_.end() ? &found->second : nullptr;
}

void RpcFront::Queue(Client& client, std::string text) {
    if (client.responses.size() >= kMaxQueued) {
        client.responses.pop_front();
    }
    client.responses.push_back(std::move(text));
    (void)client.response->Set();  // queued first: the woken client finds it
}

int32_t RpcFront::OpenClient(const std::string& clientName, const platform::RpcPeer& peer) {
    if (clientName != "Kestrel" + std::to_string(peer.pid)) {
        return 0;
    }
    Client client;
    // A client that does not hold its status mutex could die unseen.
    client.status = KernelMutex::Open(clientName + "_Status_Mutex", false, OpenMode::kOpenExisting);
    client.request = OpenEvent(clientName, "_Request_List_Event");
    client.response = OpenEvent(clientName, "_Response_List_Event");
    client.alert = OpenEvent(clientName, "_Alert_List_Event");
    if (!client.status || !client.request || !client.response || !client.alert) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    // A client opening again starts with empty queues: nothing of its earlier session is
    // taken for an answer to its new requests.
    client.generation = nextGeneration_++;
    clients_[clientName] = std::move(client);
    return 1;
}

int32_t RpcFront::CloseClient(const std::string& clientName, const platform::RpcPeer& peer) {
    std::lock_guard lock(mutex_);
    if (Find(clientName, peer) == nullptr) {
        return 0;
    }
    clients_.erase(clientName);
    return 1;
}

int32_t RpcFront::SendRequest(const std::string& clientName, const std::string& request,
                              const platform::RpcPeer& peer) {
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        Client* client = Find(clientName, peer);
        if (client == nullptr) {
            return 1;
        }
        generation = client->generation;
    }
    // Not under our lock: the core may push alerts, which come back through the sink.
    Delivery delivery = sim_.Handle(request, clientName, Channel::kCommand);
    if (delivery.close || delivery.sends.empty()) {
        return 0;  // queued, and never answered
    }
    std::string text = Joined(delivery);
    int64_t delay =
        delivery.delayMs + delivery.gapMs * static_cast<int64_t>(delivery.sends.size() - 1);
    std::lock_guard lock(mutex_);
    Client* client = Find(clientName, peer);
    if (client == nullptr || client->generation != generation) {
        return 0;
    }
    if (delay <= 0) {
        Queue(*client, std::move(text));
    } else {
        delayed_.push_back({clientName, generation, std::move(text), NowMs() + delay});
        wake_.notify_all();
    }
    return 0;
}

platform::RpcString RpcFront::ReceiveResponse(const std::string& clientName,
                                              const platform::RpcPeer& peer) {
    std::lock_guard lock(mutex_);
    Client* client = Find(clientName, peer);
    if (client == nullptr || client->responses.empty()) {
        return std::nullopt;
    }
    std::string text = std::move(client->responses.front());
    client->responses.pop_front();
    return text;
}

platform::RpcString RpcFront::ReceiveAlert(const std::string& clientName,
                                           const platform::RpcPeer& peer) {
    std::lock_guard lock(mutex_);
    Client* client = Find(clientName, peer);
    if (client == nullptr || client->alerts.empty()) {
        return std::nullopt;
    }
    std::string text = std::move(client->alerts.front());
    client->alerts.pop_front();
    return text;
}

int32_t RpcFront::AbortRequest(const std::string& clientName, const platform::RpcPeer& peer) {
    std::lock_guard lock(mutex_);
    Client* client = Find(clientName, peer);
    if (client == nullptr) {
        return 0;
    }
    // The client gave up on its request: an answer queued or still due would be taken for
    // the next one's. Pushed values stay.
    client->responses.clear();
    client->generation = nextGeneration_++;
    (void)client->response->Reset();
    return 1;
}

platform::RpcString RpcFront::QueryServer(const std::string& request, const platform::RpcPeer&) {
    Delivery delivery = sim_.Handle(request, "rpc", Channel::kDiscovery);
    if (delivery.close || delivery.sends.empty()) {
        return std::nullopt;
    }
    return Joined(delivery);
}

void RpcFront::Watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        int64_t now = NowMs();
        for (auto it = clients_.begin(); it != clients_.end();) {
            Client& client = it->second;
            // The client holds it for its life: free (or abandoned) means it has gone.
            WaitResult held = client.status->Wait(0);
            if (held == WaitResult::kTimeout) {
                // The request event only says what SendRequest told already.
                (void)client.request->Wait(0);
                ++it;
                continue;
            }
            if (held == WaitResult::kSignalled) {
                (void)client.status->Release();
            }
            it = clients_.erase(it);
        }
        for (auto it = delayed_.begin(); it != delayed_.end();) {
            auto client = clients_.find(it->client);
            if (client == clients_.end() || client->second.generation != it->generation) {
                it = delayed_.erase(it);
            } else if (it->due <= now) {
                Queue(client->second, std::move(it->text));
                it = delayed_.erase(it);
            } else {
                ++it;
            }
        }
        wake_.wait_for(lock, std::chrono::milliseconds(kWatchMs));
    }
}

}  // namespace kestrel::sim
