// Menu bars: our MENU_ITEM tree per window, built into FLTK items; a pick is E_COMMAND.

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Window.H>

#include <cstdlib>
#include <cstring>

#include "xvt/code_page.h"
#include "xvt/internal.h"
#include "xvt/resource.h"

namespace kestrel::xvt_internal {

MenuState::~MenuState() {
    xvt_res::FreeMenuTree(tree);
}

namespace {

constexpr int32_t kMenuBarHeight = 25;

void Picked(Fl_Widget* widget, void* data) {
    auto* top = dynamic_cast<XvtTopWindow*>(widget->window());
    if (!top || !Live(top->owner_) || InputBlocked(top->owner_)) {
        return;
    }
    EVENT ev{};
    ev.type = E_COMMAND;
    ev.v.cmd.tag = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    ev.v.cmd.shift = (Fl::event_state() & FL_SHIFT) != 0;
    ev.v.cmd.control = (Fl::event_state() & FL_CTRL) != 0;
    Dispatch(top->owner_, &ev);
}

void AddLevel(MenuBuild* m, const MENU_ITEM* level) {
    for (const MENU_ITEM* item = level; item && item->tag != 0; ++item) {
        if (item->separator) {
            if (!m->items.empty() && m->items.back().text) {
                m->items.back().flags |= FL_MENU_DIVIDER;
            }
            continue;
        }
        m->labels.push_back(xvt_text::ToFltk(xvt_res::MenuLabel(item->text)));
        int flags = 0;
        if (!item->enabled) {
            flags |= FL_MENU_INACTIVE;
        }
        if (item->checkable) {
            flags |= FL_MENU_TOGGLE;
        }
        if (item->checked) {
            flags |= FL_MENU_VALUE;
        }
        if (item->child) {
            flags |= FL_SUBMENU;
        }
        m->items.push_back(Fl_Menu_Item{m->labels.back().c_str(), 0, item->child ? nullptr : Picked,
                                        reinterpret_cast<void*>(static_cast<intptr_t>(item->tag)),
                                        flags, FL_NORMAL_LABEL, FL_HELVETICA, 14,
                                        FL_FOREGROUND_COLOR});
        if (item->child) {
            AddLevel(m, item->child);
            m->items.push_back(Fl_Menu_Item{nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0});
        }
    }
}

void Show(MenuState* m) {
    m->bar->menu(m->shown->items.data());
    m->bar->redraw();
}

// The bar counts the events it is handling: a pulldown runs its own loop inside one, where
// timers and posted messages may change the menu.
class XvtMenuBar : public Fl_Menu_Bar {
  public:
    XvtMenuBar(std::weak_ptr<MenuState> state, int x, int y, int w, int h)
        : Fl_Menu_Bar(x, y, w, h), state_(std::move(state)) {}
    int handle(int event) override {
        std::shared_ptr<MenuState> m = state_.lock();  // kept while its items may be in use
        if (!m) {
            return Fl_Menu_Bar::handle(event);
        }
        ++m->inBar;
        int used = IsMenuKey(event) ? OpenFirstMenu() : Fl_Menu_Bar::handle(event);
        if (--m->inBar == 0 && m->pending && m->bar == this) {
            m->shown = std::move(m->pending);
            Show(m.get());
        }
        return used;
    }

  private:
    // F10 alone opens the bar's first menu, as desktop menu bars do; Alt and a menu's
    // mnemonic letter open that menu (FLTK's own shortcut handling).
    bool IsMenuKey(int event) const {
        return event == FL_SHORTCUT && Fl::event_key() == FL_F + 10 &&
               (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) == 0 && menu() &&
               menu()->text && visible_r();
    }
    int OpenFirstMenu() {
        const Fl_Menu_Item* first = menu();
        while (first->text && !first->activevisible()) {
            first = first->next();
        }
        if (!first->text) {
            return 0;
        }
        picked(menu()->pulldown(x(), y(), w(), h(), first, this, nullptr, 1));
        return 1;
    }

    std::weak_ptr<MenuState> state_;
};

WinRecord* WithMenu(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec && rec->menu && rec->menu->tree ? rec : nullptr;
}

// The flags an open popup may take from a rebuild: an item enabled or greyed, checked or not.
constexpr int kLiveFlags = FL_MENU_INACTIVE | FL_MENU_VALUE;

// Whether `fresh` differs from `shown` only in the live flags: the same items, labels and
// structure, so an open popup can show the new states in the items it points into.
bool OnlyStatesDiffer(const MenuBuild& shown, const MenuBuild& fresh) {
    if (shown.items.size() != fresh.items.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shown.items.size(); ++i) {
        const Fl_Menu_Item& a = shown.items[i];
        const Fl_Menu_Item& b = fresh.items[i];
        if ((a.text == nullptr) != (b.text == nullptr) ||
            (a.text != nullptr && std::strcmp(a.text, b.text) != 0) ||
            a.user_data() != b.user_data() || (a.flags & ~kLiveFlags) != (b.flags & ~kLiveFlags)) {
            return false;
        }
    }
    return true;
}

}  // namespace

void RebuildMenu(WinRecord* rec) {
    MenuState& m = *rec->menu;
    auto fresh = std::make_unique<MenuBuild>();
    AddLevel(fresh.get(), m.tree);
    fresh->items.push_back(Fl_Menu_Item{nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0});
    if (m.inBar > 0) {
        // A popup is open on the shown items. Items enabled or checked meanwhile (the menu
        // rules' reads answered after it opened) take effect in it at once: the user sees them
        // and can pick them. Anything else waits until the popup closes.
        if (m.shown && OnlyStatesDiffer(*m.shown, *fresh)) {
            for (std::size_t i = 0; i < fresh->items.size(); ++i) {
                Fl_Menu_Item& item = m.shown->items[i];
                item.flags = (item.flags & ~kLiveFlags) | (fresh->items[i].flags & kLiveFlags);
            }
            for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
                if (w->menu_window()) {
                    w->redraw();
                }
            }
        }
        m.pending = std::move(fresh);
        return;
    }
    m.pending.reset();
    m.shown = std::move(fresh);
    Show(&m);
}

bool AttachMenuBar(WinRecord* rec, int32_t rid) {
    const xvt_res::MenuBarTemplate* t = xvt_res::FindMenuBar(rid);
    MENU_ITEM* tree = t ? xvt_res::BuildMenuTree(t->entries) : nullptr;
    if (!tree || !rec->top) {
        return false;
    }
    rec->menu = std::make_shared<MenuState>();
    rec->menu->rid = rid;
    rec->menu->tree = tree;
    XvtTopWindow* top = rec->top;
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    rec->menu->bar = new XvtMenuBar(rec->menu, 0, 0, top->w(), kMenuBarHeight);
    Fl_Group::current(saved);
    rec->menu->bar->box(FL_FLAT_BOX);
    top->add(rec->menu->bar);
    top->menuHeight_ = kMenuBarHeight;
    int32_t w = top->w(), h = top->h() + kMenuBarHeight;
    if (rec->dialogStyle || (rec->flags & WSF_SIZE) == 0) {
        top->size_range(w, h, w, h);
    }
    top->resize(top->x(), top->y() - kMenuBarHeight, w, h);
    RebuildMenu(rec);
    return true;
}

}  // namespace kestrel::xvt_internal

namespace kestrel {

using namespace xvt_internal;

MENU_ITEM* xvt_menu_get_tree(WINDOW win) {
    WinRecord* rec = WithMenu(win);
    return rec ? xvt_res::CopyMenuTree(rec->menu->tree) : nullptr;
}

void xvt_menu_set_tree(WINDOW win, const MENU_ITEM* tree) {
    WinRecord* rec = WithMenu(win);
    if (!rec || !tree) {
        return;
    }
    MENU_ITEM* copy = xvt_res::CopyMenuTree(tree);
    xvt_res::FreeMenuTree(rec->menu->tree);
    rec->menu->tree = copy;
    RebuildMenu(rec);
}

void xvt_res_free_menu_tree(MENU_ITEM* tree) {
    xvt_res::FreeMenuTree(tree);
}

MENU_ITEM* xvt_res_get_menu(int32_t rid) {
    const xvt_res::MenuBarTemplate* t = xvt_res::FindMenuBar(rid);
    return t ? xvt_res::BuildMenuTree(t->entries) : nullptr;
}

void xvt_menu_set_item_enabled(WINDOW win, int32_t tag, BOOLEAN enabled) {
    WinRecord* rec = WithMenu(win);
    MENU_ITEM* item = rec ? xvt_res::FindMenuItem(rec->menu->tree, tag) : nullptr;
    if (item && item->enabled != enabled) {
        item->enabled = enabled;
        RebuildMenu(rec);
    }
}

void xvt_menu_set_item_checked(WINDOW win, int32_t tag, BOOLEAN checked) {
    WinRecord* rec = WithMenu(win);
    MENU_ITEM* item = rec ? xvt_res::FindMenuItem(rec->menu->tree, tag) : nullptr;
    if (item && item->checked != checked) {
        item->checked = checked;
        RebuildMenu(rec);
    }
}

void xvt_menu_set_item_title(WINDOW win, int32_t tag, const char* title) {
    WinRecord* rec = WithMenu(win);
    MENU_ITEM* item = rec ? xvt_res::FindMenuItem(rec->menu->tree, tag) : nullptr;
    if (!item || !title || item->separator) {
        return;
    }
    free(item->text);
    item->text = strdup(title);
    item->mkey = xvt_res::MnemonicOf(title);
    RebuildMenu(rec);
}

void xvt_menu_update(WINDOW win) {
    if (WinRecord* rec = WithMenu(win)) {
        rec->menu->bar->redraw();
    }
}

char* xvt_res_get_menu_data(int32_t rid, int32_t tag, int32_t index) {
    const xvt_res::MenuBarTemplate* t = xvt_res::FindMenuBar(rid);
    if (!t) {
        return nullptr;
    }
    for (const xvt_res::MenuItemData& d : t->data) {
        if (d.tag == tag && d.index == index && d.text) {
            return strdup(d.text);
        }
    }
    return nullptr;
}

}  // namespace kestrel
