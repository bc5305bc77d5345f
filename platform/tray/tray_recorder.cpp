// The recording tray, for tests and for machines without a desktop.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/files/file_replace.h"
#include "platform/tray/tray_icon.h"

namespace kestrel::platform {

namespace {

// One budget for a whole PopupMenu call: its deadline is fixed once, so other input lines do not
// extend it.
constexpr int kMenuWaitMs = 10000;

const char* OperationName(TrayOperation operation) {
    switch (operation) {
        case TrayOperation::kAdd:
            return "ADD";
        case TrayOperation::kModify:
            return "MODIFY";
        case TrayOperation::kDelete:
            return "DELETE";
    }
    return "?";
}

// Tabs and line ends would break the record's fields.
std::string Field(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return out;
}

class RecorderTray : public TrayIcon {
  public:
    // Clicks read from the FIFO are posted to `queue_`, so Run must be given this same queue to
    // see them. An empty `inputFifo` leaves `input_` invalid, and nothing is then read.
    RecorderTray(MessageQueue& queue, std::string recordFile, const std::string& inputFifo)
        : queue_(queue), recordFile_(std::move(recordFile)) {
        if (!inputFifo.empty()) {
            // Read and write: the FIFO never reads as ended when a writer closes it.
            input_.Reset(open(inputFifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        }
    }

    const char* Kind() const override { return recordFile_.empty() ? "none" : "recorder"; }

    // Builds one record of three fields: a modify with icon BATTICON and tooltip "On battery"
    // writes MODIFY, BATTICON and On battery with tabs between. False means that the file could
    // not be opened or the line was not written in full.
    bool Notify(TrayOperation operation, const std::string& tooltip,
                const std::string& icon) override {
        return Record(std::string(OperationName(operation)) + "\t" + Field(icon) + "\t" +
                      Field(tooltip));
    }

    void Run(MessageQueue& queue,
             const std::function<bool(const WindowMessage&)>& dispatch) override {
        for (;;) {
            // The queue is drained before each wait, so clicks that ReadInput has just posted are
            // dispatched before the next poll, which has no time-out.
            while (auto message = queue.TryGet()) {
                if (!dispatch(*message)) {
                    return;
                }
            }
            pollfd watched[2] = {{queue.Fd(), POLLIN, 0}, {input_.Get(), POLLIN, 0}};
            // A count of 1 keeps an invalid input out of the poll; its `revents` stays at the 0
            // set above.
            int ready = poll(watched, input_.Valid() ? 2 : 1, -1);
            if (ready < 0 && errno != EINTR) {
                return;
            }
            if (ready > 0 && (watched[1].revents & POLLIN) != 0) {
                ReadInput();
            }
        }
    }

    // Records the items offered, waits for a "MENU n" line and returns n, or 0 when none comes in
    // time. A choice read earlier, even by Run, is still in `choices_` and answers at once.
    // Without an input the wait is skipped and the result is 0.
    int32_t PopupMenu(const std::vector<TrayMenuItem>& items) override {
        std::string line = "MENU";
        for (const TrayMenuItem& item : items) {
            line += "\t" + std::to_string(item.command) + "=" + Field(item.text);
        }
        (void)Record(line);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMenuWaitMs);
        while (choices_.empty() && input_.Valid()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd watched{input_.Get(), POLLIN, 0};
            if (poll(&watched, 1, static_cast<int>(left.count())) > 0) {
                ReadInput();
            }
        }
        int32_t chosen = 0;
        if (!choices_.empty()) {
            chosen = choices_.front();
            choices_.pop_front();
        }
        (void)Record("CHOSE\t" + std::to_string(chosen));
        return chosen;
    }

  private:
    bool Record(const std::string& line) {
        if (recordFile_.empty()) {
            // Without a file there is nothing to record, which counts as success, so Notify does
            // not fail on a tray of kind "none".
            return true;
        }
        std::lock_guard<std::mutex> hold(lock_);
        // Not through a link or into a FIFO planted at the file.
        UniqueFd file = OpenPlainFile(recordFile_, O_WRONLY | O_APPEND | O_CREAT, 0600);
        if (!file.Valid()) {
            return false;
        }
        const std::string text = line + "\n";
        // One write per line: lines of several processes never mix.
        return write(file.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Reads until the non-blocking FIFO is empty, then takes whole lines out of `pending_`. A line
    // split between reads waits there: "MEN" and later "U 3" with its line end give the one choice
    // 3. Other lines than the three known forms are dropped.
    void ReadInput() {
        char bytes[256];
        ssize_t got = 0;
        while ((got = read(input_.Get(), bytes, sizeof bytes)) > 0) {
            pending_.append(bytes, static_cast<std::size_t>(got));
        }
        std::size_t end = 0;
        while ((end = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line == "DOUBLECLICK") {
                queue_.Post({kTrayCallbackMessage, 0, kTrayDoubleClick});
            } else if (line == "RIGHTDOWN") {
                queue_.Post({kTrayCallbackMessage, 0, kTrayRightDown});
            } else if (line.rfind("MENU ", 0) == 0) {
                // Skips the five characters of "MENU "; text that is no number gives 0, the same
                // value as no choice.
                choices_.push_back(std::atoi(line.c_str() + 5));
            }
        }
    }

    MessageQueue& queue_;
    std::string recordFile_;
    std::mutex lock_;
    UniqueFd input_;
    std::string pending_;
    std::deque<int32_t> choices_;
};

}  // namespace

std::unique_ptr<TrayIcon> MakeRecorderTray(MessageQueue& queue, const std::string& recordFile,
                                           const std::string& inputFifo) {
    return std::make_unique<RecorderTray>(queue, recordFile, inputFifo);
}

// The environment wins over the desktop, and KESTREL_TRAY_INPUT is looked at only when
// KESTREL_TRAY_RECORD is set and not empty. Without a desktop tray the caller still gets an
// object, one that records and reads nothing.
std::unique_ptr<TrayIcon> MakeTrayIcon(MessageQueue& queue, TrayIconPainter painter) {
    const char* record = std::getenv("KESTREL_TRAY_RECORD");
    if (record != nullptr && *record != '\0') {
        const char* input = std::getenv("KESTREL_TRAY_INPUT");
        return MakeRecorderTray(queue, record, input != nullptr ? input : "");
    }
    if (auto desktop = MakeDesktopTray(queue, std::move(painter))) {
        return desktop;
    }
    return MakeRecorderTray(queue, "", "");
}

}  // namespace kestrel::platform
