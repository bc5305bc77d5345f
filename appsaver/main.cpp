// appsaver: asks the applications on the desktop to save their documents, for example before
// the UPS server shuts the computer down. Arguments are ignored; it runs unattended, so its
// messages go to standard error and nothing waits for a click.

#include "appsaver/app_saver.h"

int main() {
    return kestrel::AppSaverMain();
}
