#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/kernel/kernel_object.h"

namespace kestrel::testing {

// A live named mutex that looks as if another build, with another layout of the shared
// object, had made it: its layout version (after the magic number at the start of the file)
// is changed while this holds it, and put back at the end.
class ForeignLayoutMutex {
  public:
    explicit ForeignLayoutMutex(const std::string& name)
        : mutex_(platform::KernelMutex::Open(name, false, platform::OpenMode::kCreateOrOpen)),
          path_(platform::ObjectsDirectory() + "/" + name + ".kobj") {
        ok_ = mutex_ != nullptr && Shift(1);
    }
    ForeignLayoutMutex(const ForeignLayoutMutex&) = delete;
    ForeignLayoutMutex& operator=(const ForeignLayoutMutex&) = delete;
    ~ForeignLayoutMutex() {
        if (ok_) {
            Shift(-1);
        }
    }
    bool Made() const { return ok_; }

  private:
    bool Shift(int32_t by) {
        std::FILE* file = std::fopen(path_.c_str(), "r+");
        if (file == nullptr) {
            return false;
        }
        uint32_t header[2] = {};
        bool done = std::fread(header, sizeof header, 1, file) == 1;
        header[1] += static_cast<uint32_t>(by);
        std::rewind(file);
        done = done && std::fwrite(header, sizeof header, 1, file) == 1;
        return std::fclose(file) == 0 && done;
    }

    std::unique_ptr<platform::KernelMutex> mutex_;
    std::string path_;
    bool ok_ = false;
};

}  // namespace kestrel::testing
