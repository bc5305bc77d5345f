#include "sim/upssim/server_install.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/status.h"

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
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            if (error != nullptr) {
                *error = "cannot write " + temporary.string();
            }
            return false;
        }
    }
    std::error_code failed;
    fs::rename(temporary, path, failed);
    if (failed && error != nullptr) {
        *error = "cannot write " + path.string() + ": " + failed.message();
    }
    return !failed;
}

// Registry values written in the registry file's text form.
// TODO(K03): replace with the platform registry once it exists.
int32_t WriteRegistry(const std::string& root, const std::string& image, const std::string& dir,
                      std::string* error) {
    std::string text;
    text += "[HKEY_LOCAL_MACHINE\\" + std::string(kServerKey) + "]\n";
    text += "ImagePath=sz:" + image + "\n";
    text += "Pathname=sz:" + dir + "\n\n";
    text += "[HKEY_LOCAL_MACHINE\\" + std::string(kServiceKey) + "]\n";
    text += "Port=sz:COM1:\n";
    text += "FirstMessageDelay=dword:5\n";
    text += "MessageInterval=dword:30\n";
    text += "CommandFile=sz:\n";
    fs::path file = fs::path(root) / "registry.reg";
    if (!WriteText(file, text, error)) {
        return status::kNotConnected;
    }
    chmod(file.c_str(), 0600);
    return status::kOk;
}

class PendingPresence : public ServerPresence {
public:
    // TODO(K02): the named mutex and event once the kernel-object layer exists.
    int32_t Acquire() override { return status::kOk; }
    bool WaitForStopEvent(int32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return false;
    }
};

}  // namespace

std::string ServerDirectory(const std::string& root) {
    return (fs::path(root) / "drive" / "c" / "NRV" / "UPS").string();
}

int32_t InstallServer(const std::string& root, const std::string& program, std::string* error) {
    fs::path dir = ServerDirectory(root);
    std::error_code failed;
    fs::create_directories(dir, failed);
    fs::path image = dir / "upssim";
    if (!failed) {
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
    return WriteRegistry(root, image.string(), dir.string(), error);
}

std::unique_ptr<ServerPresence> MakeServerPresence() {
    return std::make_unique<PendingPresence>();
}

}  // namespace kestrel::sim
