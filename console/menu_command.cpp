#include "console/menu_command.h"

namespace kestrel {

int32_t MenuCommand::Enable(bool /*on*/) {
    return 0;
}

}  // namespace kestrel
