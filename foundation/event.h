#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/base_object.h"
#include "foundation/status.h"
#include "platform/kernel/kernel_object.h"

namespace kestrel {

// An event. Unnamed events are manual-reset and private to the process; named ones are
// auto-reset and shared with every process that opens the same name.
class Event : public BaseObject {
  public:
    // Manual reset, initially clear, with a process-unique name (nobody opens it by that name).
    Event();
    // Auto reset, initially clear; an existing event of that name is opened.
    explicit Event(const char* name);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() override;

    // 0, or kKernelCallFailed when the kernel call fails.
    virtual Status Set();
    virtual Status Reset();
    // Releases the threads waiting at this moment and leaves the event clear; the result of
    // the Set part.
    virtual Status Pulse();
    // kSignalled when signalled (an auto-reset event is consumed by the test), else 0.
    virtual int32_t IsSet();
    virtual Status WaitForever();
    // A negative time waits without limit: 0 signalled, kWaitTimeout timed out, kKernelCallFailed
    // otherwise.
    virtual Status Wait(int32_t milliseconds);

    const std::string& Name() const { return name_; }
    // A named event that was open in another holder already.
    bool AlreadyExisted() const { return existed_; }
    // Why the event could not be made (the system's error number, as errno has it; EPROTO:
    // a live one of that name was made by a build with another layout); 0 once made.
    int CreateError() const { return createError_; }
    // A descriptor that polls readable exactly while this unnamed event is set, for waits that
    // watch sockets beside it; -1 for a named event or one that could not be made.
    int ReadinessFd() { return handle_ ? handle_->ReadinessFd() : -1; }
    // Null when the event could not be created (status kCannotCreateObject).
    platform::KernelEvent* Handle() const { return handle_.get(); }

  private:
    std::unique_ptr<platform::KernelEvent> handle_;
    std::string name_;
    bool existed_ = false;
    int createError_ = 0;
};

}  // namespace kestrel
