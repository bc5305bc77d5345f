#include "console/menus/application_shutdown_item.h"

#include <cstdlib>
#include <cstring>

#include "console/resources/menu_bar.h"
#include "foundation/status.h"

namespace kestrel {

namespace {

// The result the console tests before making the item's command.
constexpr Status kNoPlace = Status::kNoDirectory;

}  // namespace

Status InsertApplicationShutdownItem(MENU_ITEM* tree) {
    MENU_ITEM* menu = tree;
    while (menu != nullptr && menu->tag != 0 && menu->tag != menu_tag::kConfiguration) {
        ++menu;
    }
    if (menu == nullptr || menu->tag == 0 || menu->child == nullptr) {
        return kNoPlace;
    }
    std::size_t count = 0;
    std::size_t after = 0;
    bool found = false;
    for (; menu->child[count].tag != 0; ++count) {
        if (!found && menu->child[count].tag == menu_tag::kCommunicationParameters) {
            after = count;
            found = true;
        }
    }
    if (!found) {
        return kNoPlace;
    }
    // One more entry and the zero end entry; the entries move over with their texts and
    // sub-menus, so only the old array is freed.
    auto* items = static_cast<MENU_ITEM*>(std::calloc(count + 2, sizeof(MENU_ITEM)));
    if (items == nullptr) {
        return Status::kCannotAllocate;
    }
    std::memcpy(items, menu->child, (after + 1) * sizeof(MENU_ITEM));
    MENU_ITEM& item = items[after + 1];
    item.tag = menu_tag::kApplicationShutdown;
    item.text = strdup("~Application Shutdown Parameters...");
    item.mkey = 'A';
    item.enabled = TRUE;
    std::memcpy(items + after + 2, menu->child + after + 1,
                (count - after - 1) * sizeof(MENU_ITEM));
    std::free(menu->child);
    menu->child = items;
    return Status::kOk;
}

}  // namespace kestrel
