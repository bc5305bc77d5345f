#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/observable.h"
#include "foundation/status.h"

namespace kestrel {

class RollingLogFile;

// The rolling error log file: name, size limit and roll percentage from the configuration
// (ErrorLogName, ErrorLogMaxSize, ErrorLogRollPercentage). A default name lies in the server
// directory.
class ErrorLogFile : public BaseObject {
  public:
    ErrorLogFile();
    ~ErrorLogFile() override;

    virtual int32_t MaxSize() const;
    virtual std::string Path() const;
    virtual void SetMaxSize(int32_t bytes);
    // Appends one line (the header first when the file is new) and rolls past the limit.
    virtual Status Write(const std::string& line);
    virtual Status Clear();
    virtual Status SetPath(const std::string& path);
    // The errno of the last failed open of the log file (0 when the last open went through).
    int OpenError() const;

    static constexpr const char* kHeader = "Date     Time     Error\n=======================\n";

  private:
    std::unique_ptr<RollingLogFile> log_;
};

// The process-wide error log. Every subsystem reports the failures that matter through it as
// one text; each report becomes one dated line. Control characters in a text (it may come from
// the network), C1 (0x80-0x9F) included, are replaced by blanks, so that a report can never
// forge a second line or steer the terminal that shows the log.
class ErrorLogger : public Observable {
  public:
    ErrorLogger();
    ~ErrorLogger() override;

    // The process-wide logger, null when there is none.
    static ErrorLogger* Instance();

    // 2015 the log's path, 2016 its size limit (1); any other code 0, buffer untouched.
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;
    // 2015 a new path, 2016 a new size limit, 2316 empty the log (1); any other code 0.
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;

    // Writes "%m/%d/%y %H:%M:%S text" (and the run-time library's text for the current error
    // number when `withError` is 1). `source` and `line` name the reporting place and are not
    // written. Always 0.
    virtual Status Report(const char* text, const char* source, int32_t line, int32_t withError);

    static constexpr std::size_t kMaxLine = 511;

  private:
    std::unique_ptr<ErrorLogFile> log_;
};

// Reports through the process-wide logger when there is one.
void ReportError(const std::string& text, const char* source = "", int32_t line = 0,
                 int32_t withError = 0);

}  // namespace kestrel
