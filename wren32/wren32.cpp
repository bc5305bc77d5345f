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

#include "comm/client_app.h"
#include "foundation/status.h"

namespace kestrel {
namespace {

constexpr int32_t kSelectedServer = 7037;
constexpr int kConnectAttempts = 4;
constexpr auto kConnectPause = std::chrono::seconds(1);
// InitClient's answer when the client object cannot be made.
constexpr int32_t kCannotAllocate = 1;

// Made once by InitClient and never freed: observers and callers may hold on to it until the
// process ends. Readers take it without the lock; InitClient publishes it once it has run.
std::atomic<ClientRuntime*> gClient{nullptr};
std::mutex gInitLock;

// The runtime binds the thread it starts on to the first processor; that is the caller's thread
// here, whose affinity belongs to the host program.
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

// Stops the client's threads before the process's static objects go, so that no poll or finder
// thread runs into a destroyed one. The object itself stays.
void ShutdownAtExit() {
    if (ClientRuntime* client = gClient.load(std::memory_order_acquire)) {
        client->Shutdown();
    }
}

ClientRuntime* StartClient(int32_t& result) {
    ClientRuntime* client = new (std::nothrow) ClientRuntime();
    if (client == nullptr) {
        result = kCannotAllocate;
        return nullptr;
    }
    if (client->Status() == status::kConfigMissing) {
        // The runtime has reported the missing file; callers rely on the process ending here.
        std::exit(1);
    }
    {
        AffinityKeeper keeper;
        client->Run(1, nullptr);
    }
    gClient.store(client, std::memory_order_release);
    std::atexit(ShutdownAtExit);
    return client;
}

ClientRuntime* Client() { return gClient.load(std::memory_order_acquire); }

template <typename Call>
int32_t Guarded(Call call) {
    try {
        return call();
    } catch (...) {
        return status::kExceptionCaught;
    }
}

}  // namespace
}  // namespace kestrel

using kestrel::Client;
using kestrel::ClientRuntime;
using kestrel::Guarded;
namespace status = kestrel::status;

extern "C" int32_t InitClient(const char* hostName) {
    return Guarded([&] {
        std::lock_guard<std::mutex> lock(kestrel::gInitLock);
        ClientRuntime* client = Client();
        if (client == nullptr) {
            int32_t result = status::kOk;
            client = kestrel::StartClient(result);
            if (client == nullptr) {
                return result;
            }
        }
        std::string host = hostName != nullptr ? hostName : "";
        for (int attempt = 0; attempt < kestrel::kConnectAttempts; ++attempt) {
            if (attempt > 0) {
                std::this_thread::sleep_for(kestrel::kConnectPause);
            }
            // The session may shorten the text it is given, so each attempt gets a fresh copy.
            std::string name = host;
            if (client->Set(kestrel::kSelectedServer, name) == status::kOk) {
                return status::kOk;
            }
        }
        return status::kRpcOpenRefused;
    });
}

extern "C" int32_t NrvGet(int32_t code, char* value) {
    return Guarded([&] {
        ClientRuntime* client = Client();
        if (client == nullptr) {
            return status::kRpcOpenRefused;
        }
        std::string text;
        int32_t result = client->Get(code, text);
        if (result == status::kOk && value != nullptr) {
            std::size_t length = std::min<std::size_t>(text.size(), WREN32_VALUE_MAX - 1);
            std::memcpy(value, text.data(), length);
            value[length] = '\0';
        }
        return result;
    });
}

extern "C" int32_t NrvSet(int32_t code, const char* value) {
    return Guarded([&] {
        ClientRuntime* client = Client();
        if (client == nullptr) {
            return status::kRpcOpenRefused;
        }
        std::string text = value != nullptr ? value : "";
        return client->Set(code, text);
    });
}

extern "C" int32_t NrvGetGroup(WrenMessage* message) {
    return Guarded([&] {
        ClientRuntime* client = Client();
        if (client == nullptr) {
            return status::kRpcOpenRefused;
        }
        return message != nullptr ? client->GetGroup(message) : status::kBadHeader;
    });
}

extern "C" int32_t NrvSetGroup(WrenMessage* message) {
    return Guarded([&] {
        ClientRuntime* client = Client();
        if (client == nullptr) {
            return status::kRpcOpenRefused;
        }
        return message != nullptr ? client->SetGroup(message) : status::kBadHeader;
    });
}

extern "C" int32_t NrvRegisterEventCallBack(int32_t code, WrenObserver* observer) {
    return Guarded([&] {
        ClientRuntime* client = Client();
        if (client == nullptr) {
            return status::kRpcOpenRefused;
        }
        return observer != nullptr ? client->Register(code, observer)
                                   : status::kNoRegisterTarget;
    });
}

extern "C" int32_t NrvUnRegisterEventCallBack(int32_t code, WrenObserver* observer) {
    return Guarded([&] {
        ClientRuntime* client = Client();
        if (client == nullptr) {
            return status::kRpcOpenRefused;
        }
        return observer != nullptr ? client->Unregister(code, observer)
                                   : status::kNoUnregisterTarget;
    });
}
