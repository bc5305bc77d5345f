#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "comm/host_info.h"
#include "comm/message.h"
#include "comm/server_finder.h"
#include "comm/wren_codec.h"
#include "foundation/attribute_update.h"
#include "foundation/observable.h"

namespace kestrel::testing {

// A finder without a transport: replies are fed straight into OnIdentification.
class FeedFinder : public UpsServerFinder {
  public:
    ~FeedFinder() override { EXPECT_EQ(0, Stop()); }
    Status Start() override { return Status::kOk; }
    using ServerFinder::RunningThread;
    using ServerFinder::StartThread;
};

// Keeps the code and the carried record of every update it hears.
class HostRecorder : public Observable {
  public:
    struct Heard {
        int32_t code;
        std::unique_ptr<HostInfo> host;
    };

    int32_t Notify(AttributeUpdate* update) override {
        std::lock_guard<std::mutex> guard(lock_);
        heard_.push_back({update->Code(), HostFromUpdate(*update)});
        return 0;
    }
    std::vector<Heard> Take() {
        std::lock_guard<std::mutex> guard(lock_);
        return std::exchange(heard_, {});
    }
    void ListenTo(Observable& finder) {
        for (int32_t code : {7045, 7047, 7046}) {
            EXPECT_EQ(0, finder.Register(code, this));
        }
    }

  private:
    std::mutex lock_;
    std::vector<Heard> heard_;
};

// The text of an identification reply: a type-8 message whose item 2011 carries `name` and the
// sub-values.
inline std::string Reply(const char* name, std::vector<std::pair<int32_t, std::string>> subs,
                         int32_t code = 2011) {
    Message message(8);
    auto item = std::make_unique<MessageItem>(8, code, name);
    for (const auto& [subCode, text] : subs) {
        item->AddSubValue(subCode, text.c_str());
    }
    EXPECT_EQ(0, message.AddItem(std::move(item)));
    return WrenCodec::EncodeText(message);
}

}  // namespace kestrel::testing
