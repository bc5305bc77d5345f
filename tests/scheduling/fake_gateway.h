#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/status.h"
#include "scheduling/attribute_gateway.h"

namespace kestrel::testing {

// The server's three schedule attributes; reads and writes can be made to fail.
class FakeGateway : public AttributeGateway {
  public:
    Status GetAttribute(int32_t code, std::string& value) override {
        value.clear();
        auto failure = getFailures.find(code);
        if (failure != getFailures.end()) {
            return ToStatus(failure->second);
        }
        value = texts[code];
        return Status::kOk;
    }
    Status SetAttribute(int32_t code, const std::string& value) override {
        sets.emplace_back(code, value);
        auto failure = setFailures.find(code);
        if (failure != setFailures.end()) {
            return ToStatus(failure->second);
        }
        texts[code] = value;  // the server holds what it was given
        return Status::kOk;
    }

    std::map<int32_t, std::string> texts;
    std::map<int32_t, int32_t> getFailures;
    std::map<int32_t, int32_t> setFailures;
    std::vector<std::pair<int32_t, std::string>> sets;
};

}  // namespace kestrel::testing
