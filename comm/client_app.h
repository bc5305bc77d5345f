#pragma once

// The root of a client process: the configuration and the error logger (MainApp), the
// connection manager and the user interface with the routing of every request (ClientApp),
// and the start-up of the whole client (ClientRuntime).
//
//   ClientRuntime app(uiFactory);          // KESTREL.INI loaded; kConfigMissing when missing
//   app.Run(argc, argv);                   // timer, finders, session, then the UI (if any)
//   app.Set(kSelectedServer, "ups1");      // attach a server
//   app.Shutdown();                        // safe to repeat; the destructor does it too

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "comm/attribute_codes.h"
#include "foundation/observable.h"
#include "foundation/relay.h"
#include "foundation/status.h"

namespace kestrel {

class ClientApp;
class ConnectionManager;
class ErrorLogger;
class HostList;
class Message;
class NtTimerService;
class UpsServiceConfig;

inline constexpr const char* kMessageTitle = "Message from Kestrel";
inline constexpr const char* kConfigMissingFormat =
    "Kestrel exiting.  Cannot find configuration file: %s";
// The note of a configuration file that is there but cannot be read (`failure`, as
// IniFile::ReadFailure says it): the program runs on the built-in settings.
std::string ConfigUnreadText(const std::string& failure);

// The user-interface object of a program (the console's); libraries and tests have none.
class UserInterface {
  public:
    virtual ~UserInterface() = default;
    // Runs the event loop on the calling thread and returns when the interface has ended.
    // The interface calls ClientApp::Shutdown when its last window goes; the application
    // object itself stays with whoever made it.
    virtual Status Run() = 0;
};

// Makes the user interface; given to the application by the program.
class UiFactory {
  public:
    virtual ~UiFactory() = default;
    // `dataSource` outlives the interface. Null: nothing to run.
    virtual std::unique_ptr<UserInterface> CreateUi(ClientApp& dataSource, int argc,
                                                    char** argv) = 0;
};

// Loads KESTREL.INI from the server's directory and creates the error logger; both are the
// process-wide ones while this object lives. A missing file leaves status kConfigMissing, a line in
// the error log, a beep and a stop notice through the prompter.
class MainApp : public Observable {
  public:
    MainApp();
    ~MainApp() override;

    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override = 0;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override = 0;
    virtual void Pause() = 0;
    virtual void Shutdown() = 0;

    // The server directory joined with "KESTREL.INI".
    const std::string& ConfigPath() const { return configPath_; }
    UpsServiceConfig* Config() const { return config_.get(); }
    ErrorLogger* Logger() const { return logger_.get(); }
    // Null until the runtime starts it, and again after Shutdown.
    NtTimerService* Timer() const { return timer_.get(); }

  protected:
    // Stops the firing thread and deletes the service; the process-wide pointer goes with it.
    void DeleteTimer();

    std::unique_ptr<NtTimerService> timer_;
    std::unique_ptr<UpsServiceConfig> config_;
    std::unique_ptr<ErrorLogger> logger_;

  private:
    std::string configPath_;
};

// The data source of the user interface and of the library functions: every registration,
// read, write and group request of the process enters client communications here.
//
// Registrations are counted per code: the application registers itself at the connection
// manager for the first observer of a code and unregisters there after the last one.
// Requests, registrations and Shutdown come from the program's own threads; Shutdown must not
// run while another thread is inside a request. Notify runs on any thread.
class ClientApp : public MainApp {
  public:
    explicit ClientApp(UiFactory* uiFactory = nullptr);
    // Shuts down (when not done yet), then deletes the user interface.
    ~ClientApp() override;

    // Without a connection manager nothing is registered and 0 is returned; kAlreadyRegistered for
    // an observer already registered for the code.
    [[nodiscard]] int32_t Register(int32_t code, Observable* observer) override;
    [[nodiscard]] int32_t Unregister(int32_t code, Observable* observer) override;
    // kSelectedServer attaches the named server: on 0 the observers get kServerChanged with the
    // name as the session took it, then the link's poll thread starts; on kConnectFailed and
    // kConnectCancelled they get kCommState = kCommLost. kNotConnected without a connection
    // manager.
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    // Cuts an attach (Set of kSelectedServer) under way on another thread short: it answers
    // kConnectCancelled at once, and the observers get kCommState = kCommLost, as the server
    // before it is gone. Called before Shutdown, never during it.
    void CancelAttach();
    // kNotConnected without a connection manager.
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;
    // One second through the timer service, when there is one.
    void Pause() override;
    // Stops the delivery of deferred updates, deletes the connection manager (finders,
    // session, link and its threads), then the timer service. Idempotent.
    void Shutdown() override;
    // Creates the user interface through the factory and runs it; 0 when it has ended, or at
    // once without a factory.
    virtual Status CreateAndRunUi(int argc, char** argv);
    // kNotConnected without a connection manager.
    virtual Status SetGroup(Message* message);
    virtual Status GetGroup(Message* message);
    // The merged host list as a snapshot no finder thread changes; null without a connection
    // manager or without a list.
    virtual std::shared_ptr<const HostList> HostListSnapshot();

    ConnectionManager* Manager() const { return manager_.get(); }
    UserInterface* Ui() const { return ui_.get(); }

  protected:
    // The connection manager a run creates (not yet initialised); tests give a fake.
    virtual std::unique_ptr<ConnectionManager> MakeConnectionManager();

    // A new manager serves the observers kept from an earlier run as well.
    void RegisterObservedCodesAtManager();

    std::unique_ptr<ConnectionManager> manager_;
    std::unique_ptr<UserInterface> ui_;
    std::mutex registrationLock_;  // guards manager_ and the count of calls made at it

  private:
    // Registers or withdraws the application at the manager for the code. The call is made
    // without the registration lock (an observer may register from inside a notification that
    // holds a code list's lock); Shutdown waits for such calls before it deletes the manager.
    int32_t AtManager(int32_t code, bool withdraw);

    UiFactory* uiFactory_;
    std::condition_variable managerIdle_;
    int32_t managerCalls_ = 0;
    Relay relay_{*this, [this](int32_t code) { return AtManager(code, false); },
                 [this](int32_t code) { return AtManager(code, true); }};
};

// The start-up of a client process.
class ClientRuntime : public ClientApp {
  public:
    explicit ClientRuntime(UiFactory* uiFactory = nullptr);
    ~ClientRuntime() override;

    // Binds the thread to the first processor (when PinThreads is on), starts sockets, the timer
    // service ("NT Timer Loop") and the connection manager (finders, session), then runs the user
    // interface. Returns when the interface has ended (at once without one): 0, or the failure of
    // the connection manager's start (also written to the error log; the interface runs all the
    // same). kConfigMissing without starting anything when the configuration file is missing. A
    // second Run while running starts nothing and gives 0.
    virtual Status Run(int argc, char** argv);
    // ClientApp's, then the name look-ups go back to the built-in gate.
    void Shutdown() override;

  private:
    bool socketsStarted_ = false;
    bool lookupGateInstalled_ = false;
};

}  // namespace kestrel
