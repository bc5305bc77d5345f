// The seven exports of libwren32.so over the library's one ClientRuntime.

#include "wren32/wren32.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "comm/attribute_codes.h"
#include "comm/client_app.h"
#include "foundation/status.h"

namespace kestrel {
namespace {

constexpr int kConnectAttempts = 4;
constexpr auto kConnectPause = std::chrono::seconds(1);

// Made once by InitClient and freed only by the exit handler, when no call can reach it any
// more. Readers take it without the lock; InitClient publishes it once it has run.
std::atomic<ClientRuntime*> gClient{nullptr};
std::mutex gInitLock;
ClientRuntime* gUnrunClient = nullptr;

// At process exit the client's threads are stopped before the static objects they use go.
// That must not happen under a call in progress, and no call may start once it has begun:
// each call counts itself in and then looks for the end, the exit handler marks the end and
// then looks for calls (both sequentially consistent, so one of them sees the other).
std::atomic<int32_t> gCallsInProgress{0};
std::atomic<bool> gEnding{false};

// A child that fork() made after InitClient has the parent's client object but none of its
// threads, and its connection is the parent's: the child must neither use nor stop it.
std::atomic<bool> gForkedChild{false};

void MarkForkedChild() {
    gForkedChild.store(true);
}

// Registered as the library is loaded, so that a fork at any time later is seen; a library
// unloaded by dlclose takes its handler with it.
[[maybe_unused]] const int gAtFork = pthread_atfork(nullptr, nullptr, MarkForkedChild);

class CallScope {
  public:
    CallScope() { gCallsInProgress.fetch_add(1); }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    ~CallScope() { gCallsInProgress.fetch_sub(1); }
    bool Ending() const { return gEnding.load(); }
};

// Also what dlclose runs (the handler belongs to the library): the client is freed then, since
// nothing can reach it afterwards.
void StopClientAtExit() {
    gEnding.store(true);
    if (gForkedChild.load()) {
        return;  // the threads to stop are the parent's
    }
    ClientRuntime* client = gClient.load();
    if (client != nullptr && gCallsInProgress.load() == 0) {
        client->Shutdown();
        gClient.store(nullptr);
        delete client;
    }
}

// The runtime binds the thread it starts on to the first processor; here that is the caller's
// thread, whose affinity belongs to the host program.
class AffinityKeeper {
  public:
    AffinityKeeper() { saved_ = pthread_getaffinity_np(pthread_self(), sizeof mask_, &mask_) == 0; }
    AffinityKeeper(const AffinityKeeper&) = delete;
    AffinityKeeper& operator=(const AffinityKeeper&) = delete;
    ~AffinityKeeper() {
        if (saved_) {
            pthread_setaffinity_np(pthread_self(), sizeof mask_, &mask_);
        }
    }

  private:
    cpu_set_t mask_{};
    bool saved_ = false;
};

// Makes and runs the client; null with `result` set when it cannot be made.
ClientRuntime* StartClient(Status& result) {
    ClientRuntime* client = nullptr;
    try {
        client = new ClientRuntime();
    } catch (const std::bad_alloc&) {
        result = Status::kCannotAllocate;
        return nullptr;
    }
    if (client->StatusWord() == status::kConfigMissing) {
        // The runtime has reported the missing file; callers rely on the process ending here.
        // The object stays reachable to the end, as a running one would.
        gUnrunClient = client;
        std::exit(1);
    }
    {
        AffinityKeeper keeper;
        (void)client->Run(1, nullptr);  // the run's failure shows as no connection below
    }
    gClient.store(client);
    return client;
}

Status Attach(ClientRuntime& client, const std::string& host) {
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(kConnectPause);
        }
        if (client.Set(kSelectedServer, host) == status::kOk) {
            return Status::kOk;
        }
    }
    return Status::kNoServerAnswered;
}

// Runs `call` on the client: kRpcOpenRefused before InitClient and in a forked child,
// kNotConnected once the process is ending (the client is then shut down, as its requests would
// say), kExceptionCaught for an exception, which must not cross into a C caller.
template <typename Call>
int32_t WithClient(Call call) {
    if (gForkedChild.load()) {
        return status::kRpcOpenRefused;  // a forked child has no client of its own
    }
    try {
        CallScope scope;
        if (scope.Ending()) {
            return status::kNotConnected;
        }
        ClientRuntime* client = gClient.load();
        if (client == nullptr) {
            return status::kRpcOpenRefused;
        }
        return call(*client);
    } catch (...) {
        return status::kExceptionCaught;
    }
}

}  // namespace
}  // namespace kestrel

using kestrel::ClientRuntime;
using kestrel::WithClient;
namespace status = kestrel::status;

extern "C" int32_t InitClient(const char* hostName) {
    if (kestrel::gForkedChild.load()) {
        return status::kRpcOpenRefused;
    }
    try {
        kestrel::CallScope scope;
        if (scope.Ending()) {
            return status::kRpcOpenRefused;
        }
        std::string host = hostName != nullptr ? hostName : "";
        std::lock_guard<std::mutex> lock(kestrel::gInitLock);
        ClientRuntime* client = kestrel::gClient.load();
        bool started = false;
        if (client == nullptr) {
            kestrel::Status result = kestrel::Status::kOk;
            client = kestrel::StartClient(result);
            if (client == nullptr) {
                return kestrel::Code(result);
            }
            started = true;
        }
        kestrel::Status attached = kestrel::Attach(*client, host);
        if (started) {
            // After the start and the first attach, so that the static objects those made
            // are still there when the handler stops the threads.
            std::atexit(kestrel::StopClientAtExit);
        }
        return kestrel::Code(attached);
    } catch (...) {
        return status::kExceptionCaught;
    }
}

extern "C" int32_t NrvGet(int32_t code, char* value) {
    return WithClient([&](ClientRuntime& client) {
        std::string text;
        int32_t result = client.Get(code, text);
        if (result == status::kOk && value != nullptr) {
            std::size_t length = std::min<std::size_t>(text.size(), WREN32_VALUE_MAX - 1);
            std::memcpy(value, text.data(), length);
            value[length] = '\0';
        }
        return result;
    });
}

extern "C" int32_t NrvSet(int32_t code, const char* value) {
    return WithClient(
        [&](ClientRuntime& client) { return client.Set(code, value != nullptr ? value : ""); });
}

extern "C" int32_t NrvGetGroup(WrenMessage* message) {
    return WithClient([&](ClientRuntime& client) {
        return message != nullptr ? Code(client.GetGroup(message)) : status::kBadHeader;
    });
}

extern "C" int32_t NrvSetGroup(WrenMessage* message) {
    return WithClient([&](ClientRuntime& client) {
        return message != nullptr ? Code(client.SetGroup(message)) : status::kBadHeader;
    });
}

extern "C" int32_t NrvRegisterEventCallBack(int32_t code, WrenObserver* observer) {
    return WithClient([&](ClientRuntime& client) {
        return observer != nullptr ? client.Register(code, observer) : status::kNoRegisterTarget;
    });
}

extern "C" int32_t NrvUnRegisterEventCallBack(int32_t code, WrenObserver* observer) {
    return WithClient([&](ClientRuntime& client) {
        return observer != nullptr ? client.Unregister(code, observer)
                                   : status::kNoUnregisterTarget;
    });
}
