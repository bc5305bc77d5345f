#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/kernel/kernel_object.h"

namespace kestrel::testing {

// A live named mutex that looks as if another build, with a layout of the shared object that
// this one cannot read, had made it: its layout version (after the magic number at the start
// of the file) is changed while this holds it, and put back at the end.
class ForeignLayoutMutex {
  public:
    explicit ForeignLayoutMutex(const std::string& name)
        : mutex_(platform::KernelMutex::Open(name, false, platform::OpenMode::kCreateOrOpen)),
          path_(platform::ObjectsDirectory() + "/" + name + ".kobj") {
        ok_ = mutex_ != nullptr && Shift(kForeignVersion);
    }
    ForeignLayoutMutex(const ForeignLayoutMutex&) = delete;
    ForeignLayoutMutex& operator=(const ForeignLayoutMutex&) = delete;
    ~ForeignLayoutMutex() {
        if (ok_) {
            Shift(0);
        }
    }
    bool Made() const { return ok_; }

  private:
    static constexpr uint32_t kForeignVersion = 99;  // no build has it

    // Writes `version`, 0 for the one it had.
    bool Shift(uint32_t version) {
        std::FILE* file = std::fopen(path_.c_str(), "r+");
        if (file == nullptr) {
            return false;
        }
        uint32_t header[2] = {};
        bool done = std::fread(header, sizeof header, 1, file) == 1;
        if (version != 0) {
            own_ = header[1];
        }
        header[1] = version != 0 ? version : own_;
        std::rewind(file);
        done = done && std::fwrite(header, sizeof header, 1, file) == 1;
        return std::fclose(file) == 0 && done;
    }

    std::unique_ptr<platform::KernelMutex> mutex_;
    std::string path_;
    uint32_t own_ = 0;
    bool ok_ = false;
};

}  // namespace kestrel::testing
