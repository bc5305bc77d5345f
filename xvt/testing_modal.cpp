// The test API's modal runs: hooks that act once a menu or dialog is open, the message boxes'
// answers and log, and what holds the input meanwhile.

#include <functional>
#include <utility>

#include "xvt/internal.h"
#include "xvt/testing.h"

namespace kestrel::xvt_test {

using namespace xvt_internal;

namespace {

std::function<void()> g_menu_open;

void MenuOpenCheck(void*) {
    std::function<void()> fn = std::move(g_menu_open);
    g_menu_open = nullptr;
    if (fn && Fl::grab() != nullptr) {
        fn();
    }
}

}  // namespace

void OnMenuOpen(std::function<void()> fn) {
    Fl::remove_timeout(MenuOpenCheck);
    g_menu_open = std::move(fn);
    if (g_menu_open) {
        Fl::add_timeout(0.0, MenuOpenCheck);
    }
}

void OnDialogOpen(int32_t rid, std::function<void(WINDOW)> fn) {
    if (fn) {
        L().dialogOpenHooks[rid] = std::move(fn);
    } else {
        L().dialogOpenHooks.erase(rid);
    }
}

void SetBoxResponder(BoxResponder responder) {
    L().boxResponder = std::move(responder);
}

std::vector<BoxShown> BoxLog() {
    std::vector<BoxShown> out;
    for (const auto& [kind, text, buttons, answer] : L().boxLog) {
        out.push_back(BoxShown{kind, text, buttons, answer});
    }
    return out;
}

void ClearBoxLog() {
    L().boxLog.clear();
}

WINDOW Focused() {
    return xvt_scr_get_focus_vobj();
}

WINDOW Trapped() {
    return Live(L().trapped) ? L().trapped : NULL_WIN;
}

bool IsModalOpen() {
    return !L().modal.empty() || L().modalBoxes > 0;
}

}  // namespace kestrel::xvt_test
