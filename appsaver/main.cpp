// appsaver: asks the applications on the desktop to save their documents, for example before
// the UPS server shuts the computer down. Arguments are ignored. It runs unattended: its
// messages are boxes on the desktop that nothing waits for (standard error without a display).

#include "appsaver/app_saver.h"
#include "platform/tray/box_prompter.h"

int main() {
    using kestrel::platform::BoxPrompter;
    std::unique_ptr<BoxPrompter> boxes = BoxPrompter::Open(BoxPrompter::Mode::kDetached);
    kestrel::platform::ScopedPrompter prompts(boxes.get());
    return kestrel::AppSaverMain();
}
