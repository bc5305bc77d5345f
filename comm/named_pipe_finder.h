#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "comm/server_finder.h"
#include "foundation/status.h"
#include "foundation/thread.h"
#include "platform/lan/mailslot.h"

namespace kestrel {

using MailslotHandle = std::unique_ptr<platform::Mailslot>;

// The mailslot functions of the finder, with the program's status codes.
// Creates the mailslot (reads wait 2 s until told otherwise): 0, or kMailslotCreateFailed.
Status CreateReplyMailslot(const std::string& name, uint32_t maxMessage, MailslotHandle& out);
// One message to a mailslot: 0, kMailslotOpenFailed for a name that cannot be opened, or
// kMailslotWriteFailed.
Status WriteMailslot(const std::string& name, const char* text, uint16_t length);
// One message of at most `length` bytes, waiting `timeoutMs`: 0 with the byte count in `length`
// and `count`; kTimeout; kMailslotReadFailed for anything else, a longer message included.
Status ReadMailslot(MailslotHandle& slot, char* buffer, uint16_t& length, int32_t& count,
                    int32_t timeoutMs);
// 0, or kMailslotCloseFailed when there is none.
Status CloseMailslot(MailslotHandle& slot);
// This computer's name, at most 63 characters.
void NetComputerName(std::string& out);
// 0 when the service runs (Windows NT only), else kServiceNotRunning.
Status ServiceRunning(const char* service);
// "\mailslot\%08d" of a process id.
std::string ReplyMailslotName(int32_t processId);

// Finds the UPS servers of the LAN Manager network: a query to the servers' mailslot on every
// computer of the domain, the answers read from a mailslot of this process. Hosts are "NMP",
// reached over named pipes.
class NamedPipeFinder : public UpsServerFinder {
  public:
    static constexpr const char* kThreadName = "NRV NP Client";
    static constexpr const char* kTransport = "NMP";
    static constexpr uint32_t kMaxMessage = 1024;
    static constexpr int32_t kReplyCapacity = 256;
    // Time-outs forgiven in a pass before the first answer.
    static constexpr int32_t kQuietWaits = 9;

    NamedPipeFinder() = default;
    ~NamedPipeFinder() override;

    // kServiceNotRunning without the workstation service; else starts the thread (0, or
    // kThreadNotStarted).
    Status Start() override;
    // Asks the thread to stop, ends the read it is waiting in, and waits for it.
    Status Stop() override;

    // One reply: the host is what stands between "\\" and the next "\" of the 2011 value (case
    // kept; "Unknown Host" when the value has no such form), the address the whole value. A
    // name that is not a plain host name is not listed: it would become part of pipe and share
    // paths, and "." would name this computer. Records are told apart by their name and transport
    // byte for byte.
    virtual void OnReply(const char* text, const char* transport, const char* address);

    // The waits of a pass: each read wait (until the first answer, one read waits all that are
    // left), and the pause after it (also after a failed write).
    int32_t ReadWaitMs() const { return readWaitMs_; }
    int32_t PauseMs() const { return pauseMs_; }

  protected:
    friend class NamedPipeFinderThread;
    // The query to every server, and one read of the reply mailslot: it sleeps until an
    // answer, its time-out or the stop.
    virtual Status WriteQuery(const std::string& name, const std::string& text);
    virtual Status ReadReply(MailslotHandle& slot, char* buffer, uint16_t& length, int32_t& count,
                             int32_t timeoutMs);

    int32_t readWaitMs_ = 1000;
    int32_t pauseMs_ = 4000;
};

// The finder's thread: makes the reply mailslot, then one pass after another until stopped.
class NamedPipeFinderThread : public Thread {
  public:
    explicit NamedPipeFinderThread(NamedPipeFinder& finder);
    void Run() override;
    // Ends the read of the reply mailslot under way and every later one (from any thread).
    void CancelReads();

  private:
    void Pass(const std::string& broadcast, const std::string& query);

    NamedPipeFinder& finder_;
    std::mutex slotMutex_;  // guards slot_ (made and closed by the thread) and cancelled_
    MailslotHandle slot_;
    bool cancelled_ = false;
};

}  // namespace kestrel
