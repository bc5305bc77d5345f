// serialups: a UPS on a pseudo-terminal, for tests of the serial probe.
//
// It prints the terminal's path on the first line of its output, then one line for each thing
// that happens on the line, and ends when its standard input closes. A pseudo-terminal has no
// modem lines, so the line mode a probe uses cannot be seen; probes open the port once per line
// mode, so each open is a session of its own, counted from 1 (the first line mode). A session
// begins with the first byte after the port was opened and ends when it is closed. The close
// is seen through inotify on the terminal's device: the master's hang-up lasts only until the
// next open, which a probe may do at once.
//
// Output lines: "<session> <ms since the session began> <what>", what being
//   line <baud> <data bits><parity><stop bits> raw|cooked noflow|rtscts|xonxoff
//   rx <byte in hex>              a byte received
//   tx <bytes in hex>             an answer sent
//   stream start | stream stop <bytes sent>
//   hangup                        the probe closed the port

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "foundation/text.h"
#include "platform/files/unique_fd.h"

namespace {

using kestrel::HexDigit;

using Clock = std::chrono::steady_clock;

constexpr char kUsage[] =
    "usage: serialups [option]...\n"
    "A UPS on a pseudo-terminal: prints the terminal's path, then what happens on the line;\n"
    "ends when standard input closes.\n"
    "  --kind KIND      answers of one kind of UPS:\n"
    "                     linnet  SM / Q-firmware / no model (the default)\n"
    "                     plover  SM / 0-firmware / no model\n"
    "                     osprey  SM / other firmware / no model\n"
    "                     smart   SM / Q-firmware / model \"Linnet 700\"\n"
    "                     simple  SM / NA / model \"Osprey 1400\"\n"
    "                     mute    SM / NA / no model\n"
    "                     none    nothing at all\n"
    "  --session N      the options after it apply to session N only (0: every session)\n"
    "  --answer C=TEXT  answer command C with TEXT and a CR\n"
    "  --garbage C      answer C with noise and a CR\n"
    "  --stream C       answer C with noise that never ends in a CR, until the next command\n"
    "  --silent C       no answer to C\n"
    "  --delay C=MS     answer C after MS milliseconds\n"
    "C is one character or \\xNN; TEXT may hold \\r, \\n, \\\\ and \\xNN.\n"
    "Example, a UPS that answers only in the second line mode:\n"
    "  serialups --session 1 --kind none --session 2 --kind linnet\n";

// Roughly the pace of 2400 baud.
constexpr auto kStreamByteTime = std::chrono::milliseconds(4);
constexpr auto kHangupPoll = std::chrono::milliseconds(5);
// The longest wait for bytes written just before a close; poll returns sooner if they are there.
constexpr int kLateBytes = 5;  // ms
// Without the closing CR, so a garbage answer is 25 bytes long.
constexpr std::size_t kGarbageLength = 24;

enum class Action { kAnswer, kGarbage, kStream, kSilent };

// A default rule is silent, which is what RuleFor returns when nothing matches. The text matters
// for kAnswer only and is kept without its CR, which Received adds.
struct Rule {
    Action action = Action::kSilent;
    std::string text;
};

// The settings of one session number, or of all sessions under number 0. Delays are kept apart
// from the rules so that a session can slow down an answer it takes from scope 0.
struct Scope {
    bool silentAll = false;
    std::map<uint8_t, Rule> rules;
    std::map<uint8_t, int> delays;
};

// An answer on its way. An ordinary one loses its bytes as they are written and goes when none are
// left; a stream holds no bytes and stays queued, its due time moving forward with each byte sent.
struct Pending {
    Clock::time_point due;
    std::string bytes;
    bool stream = false;
};

// Does not return, so the parsers below may use an optional's value right after the check that
// calls it.
[[noreturn]] void Usage(const char* problem) {
    std::fprintf(stderr, "serialups: %s\n%s", problem, kUsage);
    std::exit(2);
}

// Takes one possibly escaped character off the front of `text`.
std::optional<uint8_t> TakeChar(std::string_view& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // A backslash at the very end has nothing to escape and stands for itself.
    if (text[0] != '\\' || text.size() < 2) {
        uint8_t c = static_cast<uint8_t>(text[0]);
        text.remove_prefix(1);
        return c;
    }
    char kind = text[1];
    // \x0D gives 0 * 16 + 13 = 13. With fewer than two hex digits after the x, the switch below
    // rejects the escape.
    if (kind == 'x' && text.size() >= 4 && HexDigit(text[2]) >= 0 && HexDigit(text[3]) >= 0) {
        uint8_t c = static_cast<uint8_t>(HexDigit(text[2]) * 16 + HexDigit(text[3]));
        text.remove_prefix(4);
        return c;
    }
    text.remove_prefix(2);
    switch (kind) {
        case 'r':
            return '\r';
        case 'n':
            return '\n';
        case '\\':
            return '\\';
        default:
            return std::nullopt;
    }
}

// The whole text has to be a single character: \x01 gives 1, while "YV" leaves a V over and ends
// the program.
uint8_t ParseCommand(std::string_view text) {
    auto c = TakeChar(text);
    if (!c || !text.empty()) {
        Usage("a command is one character or \\xNN");
    }
    return *c;
}

// "C=VALUE" into the command and the value.
std::pair<uint8_t, std::string_view> ParsePair(std::string_view text) {
    // The command is taken before the equals sign is looked for, so "==A" is the command '=' with
    // the value "A".
    auto c = TakeChar(text);
    if (!c || text.empty() || text[0] != '=') {
        Usage("expected C=VALUE");
    }
    text.remove_prefix(1);
    return {*c, text};
}

std::string Unescape(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        auto c = TakeChar(text);
        if (!c) {
            Usage("bad escape in a text");
        }
        out.push_back(static_cast<char>(*c));
    }
    return out;
}

void SetKind(Scope& scope, std::string_view kind) {
    struct Kind {
        const char* name;
        const char* firmware;  // null: no answer
        const char* model;
    };
    static constexpr Kind kKinds[] = {
        {"linnet", "Q6.3", nullptr},     {"plover", "05.1", nullptr},
        {"osprey", "K2.7", nullptr},     {"smart", "Q6.3", "Linnet 700"},
        {"simple", "NA", "Osprey 1400"}, {"mute", "NA", nullptr},
    };
    // Drops the rules already set in this scope but keeps its delays. An --answer therefore has to
    // come after the --kind it refines.
    scope.rules.clear();
    scope.silentAll = kind == "none";
    if (scope.silentAll) {
        return;
    }
    for (const Kind& entry : kKinds) {
        if (kind == entry.name) {
            scope.rules['Y'] = {Action::kAnswer, "SM"};
            scope.rules['V'] = {Action::kAnswer, entry.firmware};
            // No model is stored as a silent rule, not left out: otherwise RuleFor would go on to
            // scope 0. With "--kind smart --session 2 --kind mute", session 2 gives no answer to
            // 0x01 instead of "Linnet 700".
            scope.rules[0x01] = entry.model != nullptr ? Rule{Action::kAnswer, entry.model}
                                                       : Rule{Action::kSilent, {}};
            return;
        }
    }
    Usage("unknown kind");
}

std::string Hex(std::string_view bytes) {
    std::string out;
    char digits[3];
    for (char c : bytes) {
        // The cast matters where char is signed: byte 80 would otherwise print as FFFFFF80 and be
        // cut to FF.
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
        out += digits;
    }
    return out;
}

// What a probe set the line to, as the master end sees it.
std::string DescribeLine(int master) {
    termios t{};
    if (tcgetattr(master, &t) != 0) {
        return "unknown";
    }
    static constexpr struct {
        speed_t speed;
        int baud;
    } kSpeeds[] = {{B300, 300},     {B1200, 1200},   {B2400, 2400},
                   {B4800, 4800},   {B9600, 9600},   {B19200, 19200},
                   {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    // Stays 0 for a speed that is not in the table.
    int baud = 0;
    for (const auto& entry : kSpeeds) {
        if (cfgetospeed(&t) == entry.speed) {
            baud = entry.baud;
        }
    }
    int bits = (t.c_cflag & CSIZE) == CS8   ? 8
               : (t.c_cflag & CSIZE) == CS7 ? 7
               : (t.c_cflag & CSIZE) == CS6 ? 6
                                            : 5;
    char parity = (t.c_cflag & PARENB) == 0 ? 'N' : (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
    int stop = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    // Raw means that nothing on the way changes, echoes or collects the bytes. XON/XOFF is not
    // part of the test because it is reported as flow control, so "raw xonxoff" is possible.
    bool raw = (t.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL)) == 0 &&
               (t.c_oflag & OPOST) == 0 &&
               (t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN)) == 0;
    // Hardware flow control is named first, so a line with both kinds set shows as rtscts.
    const char* flow = (t.c_cflag & CRTSCTS) != 0          ? "rtscts"
                       : (t.c_iflag & (IXON | IXOFF)) != 0 ? "xonxoff"
                                                           : "noflow";
    char line[80];
    std::snprintf(line, sizeof line, "line %d %d%c%d %s %s", baud, bits, parity, stop,
                  raw ? "raw" : "cooked", flow);
    return line;
}

// The simulated device, driven by one thread in Run. Received turns each incoming byte into an
// entry of pending_, SendDue writes the entries whose time has come, and EndSession throws away
// what is left when the port closes. Both descriptors are borrowed and must stay open while Run is
// working.
class SerialUps {
  public:
    SerialUps(std::map<int, Scope> scopes, int master, int closes)
        : scopes_(std::move(scopes)), master_(master), closes_(closes) {}

    // Until standard input closes.
    void Run() {
        for (;;) {
            pollfd fds[3] = {{master_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}, {closes_, POLLIN, 0}};
            // Sleeps until the next answer is due or something arrives. Without inotify the third
            // entry is left out.
            poll(fds, closes_ >= 0 ? 3 : 2, NextWait());
            bool hungUp = false;
            // Input is read before a hang-up counts, as both can be reported together; Drain then
            // tells whether the other end has gone.
            if ((fds[0].revents & POLLIN) != 0) {
                hungUp = !Drain();
            } else if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
                hungUp = true;
            }
            // With inotify only a close event ends a session; the hang-up state serves as the
            // signal when there is no watch.
            if (closes_ >= 0) {
                ReadCloses();
            } else if (hungUp) {
                EndSession();
            }
            // Comes after the end of a session, so that answers owed to a closed port are dropped
            // and not sent into the next session.
            SendDue();
            if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char scratch[256];
                // What is typed is thrown away; only end of file or an error stops the loop, after
                // a last Drain has logged the bytes still waiting.
                if (read(STDIN_FILENO, scratch, sizeof scratch) <= 0) {
                    Drain();
                    return;
                }
            }
            if (hungUp) {
                // The master reports the hang-up until the next open: do not spin on it.
                std::this_thread::sleep_for(kHangupPoll);
            }
        }
    }

  private:
    void ReadCloses() {
        // Aligned because the bytes are read in place as inotify_event structures. Each is
        // followed by len bytes of name, which the step at the end of the loop has to skip as
        // well.
        alignas(inotify_event) char buffer[4096];
        ssize_t got = 0;
        while ((got = read(closes_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_CLOSE) != 0) {
                    // What was written before the close still belongs to this session; the
                    // terminal hands it over a moment later.
                    pollfd late{master_, POLLIN, 0};
                    poll(&late, 1, kLateBytes);
                    Drain();
                    EndSession();
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

    // Reads what has arrived; false once the other end has hung up.
    bool Drain() {
        uint8_t buffer[256];
        for (;;) {
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got > 0) {
                for (ssize_t i = 0; i < got; ++i) {
                    Received(buffer[i]);
                }
                continue;
            }
            // EAGAIN means that the queue is empty for now, which relies on the master being
            // non-blocking. End of file or another error counts as a hang-up.
            return got < 0 && errno == EAGAIN;
        }
    }

    void Received(uint8_t byte) {
        auto now = Clock::now();
        // The first byte opens the session. By then the probe has normally set up the line, so
        // this is the time to describe it. The start time must be set before Log, which counts
        // from it.
        if (!inSession_) {
            inSession_ = true;
            ++session_;
            sessionStart_ = now;
            Log(DescribeLine(master_));
        }
        char text[16];
        std::snprintf(text, sizeof text, "rx %02X", byte);
        Log(text);
        // Any byte ends a running stream, even one that has no rule.
        StopStream();
        const Rule rule = RuleFor(byte);
        if (rule.action == Action::kSilent) {
            return;
        }
        // The delay counts from the arrival of the command, and answers do not wait for each
        // other: if Y has a delay of 500 and V none, "YV" gets the answer to V first.
        Pending answer{now + std::chrono::milliseconds(DelayFor(byte)), rule.text,
                       rule.action == Action::kStream};
        if (rule.action == Action::kGarbage) {
            answer.bytes = Noise(kGarbageLength) + "\r";
        } else if (rule.action == Action::kAnswer) {
            answer.bytes += '\r';
        }
        pending_.push_back(answer);
    }

    // Looks in the session's own scope and then in scope 0. With the example in the usage text, Y
    // gets nothing in session 1 and "SM" in session 2; session 3 has no scope and takes the
    // default kind from scope 0.
    Rule RuleFor(uint8_t byte) const {
        for (int key : {session_, 0}) {
            auto scope = scopes_.find(key);
            if (scope == scopes_.end()) {
                continue;
            }
            auto rule = scope->second.rules.find(byte);
            if (rule != scope->second.rules.end()) {
                return rule->second;
            }
            // Checked after the rules, so "--kind none --answer Y=SM" answers Y and nothing else.
            // It also keeps the search from reaching scope 0.
            if (scope->second.silentAll) {
                return {};
            }
        }
        return {};
    }

    // Searched independently of the rule: silentAll has no effect here, and a delay of 0 in a
    // session overrides a longer one in scope 0.
    int DelayFor(uint8_t byte) const {
        for (int key : {session_, 0}) {
            auto scope = scopes_.find(key);
            if (scope != scopes_.end() && scope->second.delays.count(byte) != 0) {
                return scope->second.delays.at(byte);
            }
        }
        return 0;
    }

    void SendDue() {
        auto now = Clock::now();
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            if (it->stream) {
                if (!streaming_) {
                    streaming_ = true;
                    streamed_ = 0;
                    Log("stream start");
                }
                std::string byte = Noise(1);
                // Only bytes the terminal accepted are counted; a refused noise byte is simply
                // lost.
                if (write(master_, byte.data(), 1) == 1) {
                    ++streamed_;
                }
                // Counted from now and not from the old due time, so a late round does not cause a
                // burst to catch up.
                it->due = now + kStreamByteTime;
                ++it;
                continue;
            }
            // The write may be partial. If "SM\r" goes out as two bytes, "tx 53 4D" is logged and
            // the CR stays queued for the next round.
            ssize_t sent = write(master_, it->bytes.data(), it->bytes.size());
            if (sent > 0) {
                Log("tx " +
                    Hex(std::string_view(it->bytes).substr(0, static_cast<std::size_t>(sent))));
                it->bytes.erase(0, static_cast<std::size_t>(sent));
            }
            if (it->bytes.empty()) {
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Removes streams from the queue and leaves ordinary answers in it. A stream that was still
    // waiting out its delay goes without a "stream stop" line, as it never logged a start.
    void StopStream() {
        for (auto it = pending_.begin(); it != pending_.end();) {
            it = it->stream ? pending_.erase(it) : it + 1;
        }
        if (streaming_) {
            streaming_ = false;
            Log("stream stop " + std::to_string(streamed_));
        }
    }

    void EndSession() {
        // Makes a second call harmless, and a close without any byte received leaves no trace in
        // the output.
        if (!inSession_) {
            return;
        }
        // Before the hangup line, so that the stop of a stream is logged inside its session. The
        // session number is kept until the next first byte raises it.
        StopStream();
        pending_.clear();
        Log("hangup");
        inSession_ = false;
    }

    int NextWait() const {
        if (pending_.empty()) {
            return 100;
        }
        auto next = pending_.front().due;
        // The queue is in order of arrival, not of due time, so every entry has to be looked at.
        for (const Pending& p : pending_) {
            next = std::min(next, p.due);
        }
        // Rounded up: with 0.4 ms left, a wait of 0 would make Run spin until the time came. An
        // overdue entry gives 0.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        return ms < 0 ? 0 : static_cast<int>(ms);
    }

    // Bytes of line noise: anything but CR and LF.
    std::string Noise(std::size_t count) {
        std::string out;
        while (out.size() < count) {
            // A linear congruential step, wrapping at 32 bits. The byte comes from bits 16 to 23
            // because the lowest bits of such a generator repeat quickly. The starting value is
            // fixed, so the sequence is the same in every run.
            noise_ = noise_ * 1103515245u + 12345u;
            char c = static_cast<char>((noise_ >> 16) & 0xFF);
            if (c != '\r' && c != '\n') {
                out.push_back(c);
            }
        }
        return out;
    }

    void Log(const std::string& what) {
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sessionStart_);
        std::printf("%d %lld %s\n", session_, static_cast<long long>(ms.count()), what.c_str());
        // Output to a pipe is buffered in blocks; without the flush a test would not see the line
        // when it happens.
        std::fflush(stdout);
    }

    std::map<int, Scope> scopes_;
    int master_;
    int closes_;  // inotify on the terminal's device, or -1
    // 0 until the first byte of the first session; Received raises it before it looks up a rule.
    int session_ = 0;
    bool inSession_ = false;
    Clock::time_point sessionStart_ = Clock::now();
    std::deque<Pending> pending_;
    bool streaming_ = false;
    std::size_t streamed_ = 0;
    uint32_t noise_ = 0x2400;
};

}  // namespace

int main(int argc, char** argv) {
    std::map<int, Scope> scopes;
    // The default is in place before the options are read, so a --kind without a session replaces
    // it.
    SetKind(scopes[0], "linnet");
    int current = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            Usage("an option lacks its value");
        }
        std::string_view value = argv[++i];
        // Creates an empty scope for a new session number, which leaves everything to scope 0. The
        // --session option itself only changes which scope the next option gets.
        Scope& scope = scopes[current];
        if (option == "--kind") {
            SetKind(scope, value);
        } else if (option == "--session") {
            char* end = nullptr;
            long number = std::strtol(argv[i], &end, 10);
            if (*end != '\0' || number < 0 || number > 1000) {
                Usage("a session is a number from 0");
            }
            current = static_cast<int>(number);
        } else if (option == "--answer") {
            auto [command, text] = ParsePair(value);
            scope.rules[command] = {Action::kAnswer, Unescape(text)};
        } else if (option == "--garbage") {
            scope.rules[ParseCommand(value)] = {Action::kGarbage, {}};
        } else if (option == "--stream") {
            scope.rules[ParseCommand(value)] = {Action::kStream, {}};
        } else if (option == "--silent") {
            scope.rules[ParseCommand(value)] = {Action::kSilent, {}};
        } else if (option == "--delay") {
            auto [command, text] = ParsePair(value);
            char* end = nullptr;
            // strtol needs a terminated string, which a view does not promise.
            std::string ms(text);
            long delay = std::strtol(ms.c_str(), &end, 10);
            if (ms.empty() || *end != '\0' || delay < 0 || delay > 600000) {
                Usage("a delay is a number of milliseconds");
            }
            scope.delays[command] = static_cast<int>(delay);
        } else {
            Usage("unknown option");
        }
    }

    // Non-blocking, because Drain reads until nothing is left. The other end can be opened only
    // after grantpt and unlockpt.
    kestrel::platform::UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!master.Valid() || grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0) {
        std::perror("serialups: pseudo-terminal");
        return 1;
    }
    std::printf("%s\n", ptsname(master.Get()));
    std::fflush(stdout);
    kestrel::platform::UniqueFd closes(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // A failed watch is not fatal: Run then falls back on the master's hang-up.
    if (closes.Valid() && inotify_add_watch(closes.Get(), ptsname(master.Get()), IN_CLOSE) < 0) {
        closes.Reset();
    }
    SerialUps(std::move(scopes), master.Get(), closes.Get()).Run();
    return 0;
}
