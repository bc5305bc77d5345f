#include "foundation/error_logger.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "foundation/config_manager.h"
#include "foundation/registry_key.h"
#include "foundation/rolling_log_file.h"
#include "foundation/status.h"
#include "platform/config/path.h"
#include "platform/config/settings.h"
#include "platform/files/file_replace.h"

namespace kestrel {

namespace {

std::atomic<ErrorLogger*> g_logger{nullptr};

int32_t ConfigNumber(int32_t id, int32_t fallback) {
    std::string text;
    ConfigManager* config = ConfigManager::Instance();
    if (config == nullptr || config->GetById(id, text) == Status::kNoSchemaRow) {
        return fallback;
    }
    String value(text.c_str());
    int32_t number = fallback;
    (void)value.ToLong(number, 10);  // a text that is not a whole number keeps the fallback
    return number;
}

// The server directory, or the Root without an installation.
std::string LogDirectory() {
    std::string directory = ServerDirectory();
    return directory.empty() ? platform::RootDirectory() : directory;
}

// A log name as a path: Windows forms map into the Root, and a relative name lies in the server
// directory, as the default name does, rather than in the working directory of whichever
// process logs.
std::string LogPathOf(const std::string& name) {
    std::string path = platform::NativePath(name);
    if (!path.empty() && path.front() != '/') {
        path = platform::JoinPath(LogDirectory(), path);
    }
    return path;
}

}  // namespace

ErrorLogFile::ErrorLogFile() {
    std::string name = "kestrel.err";
    std::string path;
    ConfigManager* config = ConfigManager::Instance();
    if (config != nullptr && config->GetById(107, name) == Status::kOk && !name.empty()) {
        path = LogPathOf(name);  // configured: exactly there
    } else {
        path = platform::JoinPath(LogDirectory(), name.empty() ? "kestrel.err" : name);
    }
    log_ = std::make_unique<RollingLogFile>(path.c_str(), "at", '\n', kHeader,
                                            ConfigNumber(108, 50000), ConfigNumber(109, 30));
}

ErrorLogFile::~ErrorLogFile() = default;

int32_t ErrorLogFile::MaxSize() const {
    return log_->MaxSize();
}

std::string ErrorLogFile::Path() const {
    return log_->CurrentPath();
}

void ErrorLogFile::SetMaxSize(int32_t bytes) {
    log_->SetMaxSize(bytes);
}

Status ErrorLogFile::Write(const std::string& line) {
    // The log answers the characters written; a dated line is never 7 or 10 characters long,
    // so those two are its failures.
    int32_t written = log_->Write(line.c_str());
    return written == status::kCannotOpen || written == status::kWriteFailed ? ToStatus(written)
                                                                             : Status::kOk;
}

Status ErrorLogFile::Clear() {
    return log_->Truncate();
}

Status ErrorLogFile::SetPath(const std::string& path) {
    return log_->SetPath(LogPathOf(path).c_str());
}

int ErrorLogFile::OpenError() const {
    return log_->OpenError();
}

ErrorLogger::ErrorLogger() : log_(std::make_unique<ErrorLogFile>()) {
    g_logger.store(this, std::memory_order_release);
}

ErrorLogger::~ErrorLogger() {
    ErrorLogger* self = this;
    g_logger.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

ErrorLogger* ErrorLogger::Instance() {
    return g_logger.load(std::memory_order_acquire);
}

int32_t ErrorLogger::Get(int32_t code, std::string& buffer) {
    switch (code) {
        case 2015:
            buffer = log_->Path();  // a copy taken under the file's lock
            return 1;
        case 2016:
            buffer = std::to_string(log_->MaxSize());
            return 1;
        default:
            return status::kOk;
    }
}

int32_t ErrorLogger::Set(int32_t code, const std::string& value) {
    switch (code) {
        case 2015:
            (void)log_->SetPath(value);  // the code is handled even when the path is refused
            return 1;
        case 2016: {
            int32_t bytes = 0;
            if (String(value.c_str()).ToLong(bytes, 10) == 1) {
                log_->SetMaxSize(bytes);
            }
            return 1;
        }
        case 2316:
            (void)log_->Clear();  // the code is handled even when the log cannot be emptied
            return 1;
        default:
            return status::kOk;
    }
}

Status ErrorLogger::Report(const char* text, const char*, int32_t, int32_t withError) {
    int savedErrno = errno;
    std::string body = text != nullptr ? text : "";
    for (char& c : body) {
        // C0, DEL and C1: the log is single-byte text, where 0x80-0x9F are controls too.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) {
            c = ' ';
        }
    }
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char date[32];
    std::strftime(date, sizeof date, "%m/%d/%y %H:%M:%S", &parts);
    std::string line = std::string(date) + " " + body;
    if (withError == 1) {
        char message[256];
        line += " ";
        line += strerror_r(savedErrno, message, sizeof message);
    }
    if (line.size() > kMaxLine) {
        line.resize(kMaxLine);
    }
    if (log_->Write(line) == Status::kCannotOpen && platform::IsRefusedFile(log_->OpenError())) {
        // A link or a FIFO planted at the log: told where someone may read it, with the line it
        // would have held. A log that cannot be opened for any other reason stays silent.
        std::fprintf(stderr, "%s: the error log %s is not written: %s. %s\n",
                     program_invocation_short_name, log_->Path().c_str(),
                     platform::FileErrorText(log_->OpenError()).c_str(), line.c_str());
    }
    return Status::kOk;
}

void ReportError(const std::string& text, const char* source, int32_t line, int32_t withError) {
    if (ErrorLogger* logger = ErrorLogger::Instance()) {
        // Reporting an error has no failure of its own to pass on.
        (void)logger->Report(text.c_str(), source, line, withError);
    }
}

}  // namespace kestrel
