/*
 * Wraps the client application in a data source that the new console owns, and passes a copy of
 * the stored factories, which stay usable here.
 */
#include "console/app/console_ui_factory.h"

#include "console/app/console_data_source.h"
#include "console/app/console_ui.h"

namespace kestrel {

std::unique_ptr<UserInterface> ConsoleUiFactory::CreateUi(ClientApp& dataSource, int argc,
                                                          char** argv) {
    return std::make_unique<ConsoleUi>(std::make_unique<ClientAppDataSource>(dataSource), argc,
                                       argv, factories_);
}

}  // namespace kestrel
