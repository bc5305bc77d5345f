/*
 * Lays out a simulated server installation below a root directory, and holds the mutex and the
 * event by which a running server is known. InstallServer works in a fixed order: private root,
 * server directory, program copy, KESTREL.INI, registry file. The first failure ends it, and what
 * was written before that stays on disk. The presence object is separate from installing: Acquire
 * has to succeed before WaitForStopEvent is called, and its destructor gives the mutex back if it
 * was obtained.
 */
#include "sim/upssim/server_install.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "foundation/status.h"
#include "platform/config/registry.h"
#include "platform/config/settings.h"
#include "platform/files/file_replace.h"
#include "platform/kernel/kernel_object.h"

namespace kestrel::sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIniText =
    "[Ups]\n"
    "SignallingType=Smart\n"
    "PortName=COM1\n"
    "UpsPollInterval=4\n"
    "UpsServerResponseTimeout=60\n"
    "\n"
    "[Communication]\n"
    "Network=1\n"
    "TcpIp=Yes\n"
    "IpxSpx=Yes\n"
    "Rpc=Yes\n"
    "\n"
    "[ErrorLogging]\n"
    "ErrorLogEnabled=YES\n"
    "ErrorLogName=kestrel.err\n"
    "ErrorLogMaxSize=50000\n"
    "ErrorLogRollPercentage=30\n"
    "\n"
    "[Messaging]\n"
    "MessageDelay=5\n"
    "MessageInterval=30\n"
    "\n"
    "[FlexEventNames]\n"
    "1000=Mains Failed\n"
    "1005=Low Battery\n"
    "1006=Mains Returned\n"
    "1016=Battery Needs Replacing\n"
    "2001=Server Started\n"
    "2003=Run Time Expired\n";

bool WriteText(const fs::path& path, const std::string& text, std::string* error) {
    if (!platform::ReplaceFile(path.string(), text)) {
        if (error != nullptr) {
            *error = "cannot write " + path.string();
        }
        return false;
    }
    return true;
}

// The registry values a server installation leaves behind, written through the platform
// registry into ROOT/registry.reg (the registry of that installation's world); the registry
// this process uses is not touched.
int32_t WriteRegistry(const std::string& root, const std::string& image, const std::string& dir,
                      std::string* error) {
    const std::string file = (fs::path(root) / "registry.reg").string();
    // The size handed over counts the terminating zero of the string: "COM1:" goes in as 6 bytes,
    // and an empty value as 1.
    auto setString = [&file](const char* key, const char* name, const std::string& value) {
        return platform::RegSetValueInFile(file, platform::kHkeyLocalMachine, key, name,
                                           platform::kRegSz, value.c_str(),
                                           static_cast<uint32_t>(value.size() + 1));
    };
    auto setDword = [&file](const char* key, const char* name, uint32_t value) {
        return platform::RegSetValueInFile(file, platform::kHkeyLocalMachine, key, name,
                                           platform::kRegDword, &value, sizeof value);
    };
    // The values are written one after another and the chain stops at the first error, so `result`
    // still holds the code of the write that failed when the message is built.
    int32_t result = setString(kServerKey, "ImagePath", image);
    if (result == 0) {
        result = setString(kServerKey, "Pathname", dir);
    }
    if (result == 0) {
        result = setString(kServiceKey, "Port", "COM1:");
    }
    if (result == 0) {
        result = setDword(kServiceKey, "FirstMessageDelay", 5);
    }
    if (result == 0) {
        result = setDword(kServiceKey, "MessageInterval", 30);
    }
    if (result == 0) {
        result = setString(kServiceKey, "CommandFile", "");
    }
    // The registry's own error number goes into the text alone; the caller gets one status for
    // whichever write failed.
    if (result != 0) {
        if (error != nullptr) {
            *error = "cannot write the registry file " + file + " (error " +
                     std::to_string(result) + ")";
        }
        return status::kNotConnected;
    }
    return status::kOk;
}

// The server's named objects, which traywatch looks at: the instance mutex says a server
// runs, and setting the stop event asks it to end.
class NamedPresence : public ServerPresence {
  public:
    ~NamedPresence() override {
        // A mutex that was opened but not obtained must not be released, so this depends on owned_
        // and not on the pointer.
        if (owned_) {
            (void)mutex_->Release();  // the owner's release cannot fail
        }
    }

    int32_t Acquire() override {
        bool created = false;
        // `created` tells the two cases apart: a mutex made here counts as taken already, while
        // one that existed has to be won with a wait of 0 ms, which does not block.
        mutex_ = platform::KernelMutex::Open(kInstanceMutex, true,
                                             platform::OpenMode::kCreateOrOpen, &created);
        stop_ =
            platform::KernelEvent::Open(kStopEvent, true, false, platform::OpenMode::kCreateOrOpen);
        // owned_ is still false here, so the destructor leaves a null mutex_ alone.
        if (mutex_ == nullptr || stop_ == nullptr) {
            return status::kCannotCreateObject;
        }
        // Another simulated server in the same Root may hold it already; both still serve.
        platform::WaitResult taken = created ? platform::WaitResult::kSignalled : mutex_->Wait(0);
        if (taken == platform::WaitResult::kAbandoned) {
            taken = mutex_->Wait(0);  // a server that died left it; it is free now
        }
        owned_ = taken == platform::WaitResult::kSignalled;
        if (!owned_) {
            std::fprintf(stderr, "upssim: %s is held by another server\n", kInstanceMutex);
        }
        return status::kOk;
    }

    bool WaitForStopEvent(int32_t ms) override {
        // Uses stop_ without a check, hence the need for Acquire first. A timeout and a failed
        // wait both read as false.
        return stop_->Wait(ms) == platform::WaitResult::kSignalled;
    }

  private:
    std::unique_ptr<platform::KernelMutex> mutex_;
    std::unique_ptr<platform::KernelEvent> stop_;
    bool owned_ = false;
};

}  // namespace

std::string ServerDirectory(const std::string& root) {
    return (fs::path(root) / "drive" / "c" / "NRV" / "UPS").string();
}

int32_t InstallServer(const std::string& root, const std::string& program, std::string* error) {
    fs::path dir = ServerDirectory(root);
    std::error_code failed;
    // The Root is private, as the programs make it: they report one that others may read.
    const fs::path parent = fs::path(root).parent_path();
    // A relative root of one part, such as "world", has an empty parent, and there is nothing to
    // create above it.
    if (!parent.empty()) {
        fs::create_directories(parent, failed);
    }
    // Cleared so that an error left by an earlier call is not reported; if the next call fails
    // without setting errno, EACCES stands in.
    errno = 0;
    // Must come before the server directory is made: create_directories would otherwise create the
    // root itself, with default permissions.
    if (!failed && !platform::MakePrivateDirectory(root)) {
        failed = std::error_code(errno != 0 ? errno : EACCES, std::generic_category());
    }
    if (!failed) {
        fs::create_directories(dir, failed);
    }
    fs::path image = dir / "upssim";
    if (!failed) {
        // Overwriting lets an installation be repeated over an earlier one.
        fs::copy_file(program, image, fs::copy_options::overwrite_existing, failed);
    }
    if (failed) {
        if (error != nullptr) {
            *error = "cannot install into " + dir.string() + ": " + failed.message();
        }
        return status::kCannotOpen;
    }
    if (!WriteText(dir / "KESTREL.INI", kIniText, error)) {
        return status::kNotConnected;
    }
    // Written last, so the registry names a program and a directory that already exist.
    return WriteRegistry(root, image.string(), dir.string(), error);
}

std::unique_ptr<ServerPresence> MakeServerPresence() {
    return std::make_unique<NamedPresence>();
}

}  // namespace kestrel::sim
