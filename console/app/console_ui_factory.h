#pragma once

// The console as the client application's user interface.

#include <memory>

#include "comm/client_app.h"
#include "console/app/console_factories.h"

namespace kestrel {

class ConsoleUiFactory : public UiFactory {
  public:
    explicit ConsoleUiFactory(ConsoleFactories factories = StandardConsoleFactories())
        : factories_(std::move(factories)) {}
    std::unique_ptr<UserInterface> CreateUi(ClientApp& dataSource, int argc, char** argv) override;

  private:
    ConsoleFactories factories_;
};

}  // namespace kestrel
