// List controls: list boxes, list buttons and list edits, whose entries the program keeps in
// the control's model and the widget mirrors.

#include <FL/Fl_Choice.H>
#include <FL/Fl_Input_Choice.H>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "xvt/code_page.h"
#include "xvt/internal.h"
#include "xvt/list_browser.h"
#include "xvt/resource.h"

namespace kestrel::xvt_internal {
namespace {

WinRecord* ListControl(WINDOW win) {
    WinRecord* rec = Control(win);
    return rec && (rec->type == WC_LBOX || rec->type == WC_LISTBUTTON || rec->type == WC_LISTEDIT)
               ? rec
               : nullptr;
}

// Menu items for a list button or list edit: the entries shown literally. The items point into
// the labels, which a deque keeps in place as it grows. An open drop-down points into both, and
// runs its own loop inside an event of the widget, where timers and posted messages may change
// the list: the items are then left alone (stale) and rebuilt once the widget's last event
// returns. While they lag the model, a pick from them is mapped to the entry it shows.
struct ItemArray {
    std::deque<std::string> labels;
    std::vector<Fl_Menu_Item> items;
    int32_t handling = 0;
    bool stale = false;
    std::vector<int32_t> toModel;  // while stale: each shown item's entry in the model, -1 gone
};

// One event of a list button or list edit, run by `handle`; a change of the list meanwhile is
// mirrored once it returns.
template <typename Handle>
int HandleHoldingItems(Fl_Widget* widget, ItemArray* array, Handle handle) {
    Fl_Widget_Tracker alive(widget);
    ++array->handling;
    int used = handle();
    if (alive.deleted()) {
        return used;
    }
    if (--array->handling == 0 && array->stale) {
        if (WinRecord* rec = RecordOfWidget(widget)) {
            Mirror(rec);
        }
    }
    return used;
}

// The model entry of the shown item; -1 when it is gone.
int32_t ModelIndex(const ItemArray& array, int32_t shown) {
    if (!array.stale) {
        return shown;
    }
    return shown >= 0 && shown < static_cast<int32_t>(array.toModel.size()) ? array.toModel[shown]
                                                                            : -1;
}

// An entry as a menu item's label, shown as it is: the widgets' label rule (an "@" would start
// a symbol), and a menu item marks a shortcut with every "&" it finds.
std::string ItemLabel(const std::string& entry) {
    std::string label;
    for (char c : xvt_res::WidgetLabel(entry.c_str(), false)) {
        label += c == '&' ? std::string("&&") : std::string(1, c);
    }
    return xvt_text::ToFltk(label);
}

Fl_Menu_Item EntryItem(const std::string& label, Fl_Font font, int size) {
    return Fl_Menu_Item{label.c_str(),
                        0,
                        nullptr,
                        nullptr,
                        0,
                        FL_NORMAL_LABEL,
                        font,
                        static_cast<Fl_Fontsize>(size),
                        FL_FOREGROUND_COLOR};
}

void FillItems(const ControlState& ctl, ItemArray* out, Fl_Font font, int size) {
    out->stale = false;
    out->toModel.clear();
    out->labels.clear();
    out->items.clear();
    out->items.reserve(ctl.entries.size() + 1);
    for (const std::string& e : ctl.entries) {
        out->labels.push_back(ItemLabel(e));
        out->items.push_back(EntryItem(out->labels.back(), font, size));
    }
    out->items.push_back(Fl_Menu_Item{nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0});
}

// Adds the model's last entry to the items (the end marker moves one on). False when the items
// were not built yet. The array may move: `menu` then points at its new place.
bool AppendItem(const ControlState& ctl, ItemArray* array, Fl_Menu_* menu, Fl_Font font, int size) {
    if (array->items.empty() || ctl.entries.empty()) {
        return false;
    }
    const Fl_Menu_Item* before = array->items.data();
    array->labels.push_back(ItemLabel(ctl.entries.back()));
    array->items.back() = EntryItem(array->labels.back(), font, size);
    array->items.push_back(Fl_Menu_Item{nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0});
    if (array->items.data() != before) {
        const Fl_Menu_Item* value = menu->mvalue();
        menu->menu(array->items.data());
        menu->value(value ? &array->items[value - before] : nullptr);
    }
    menu->redraw();
    return true;
}

class CtlChoice : public Fl_Choice {
  public:
    CtlChoice(int x, int y, int w, int h) : Fl_Choice(x, y, w, h) {}
    void draw() override {
        Fl_Choice::draw();
        DrawFocusCue(this, Fl::box_dx(box()) + 2);
    }
    int handle(int event) override {
        RedrawOnFocusChange(this, event);
        if ((event == FL_FOCUS || event == FL_UNFOCUS) && (!menu() || !menu()->text)) {
            // FLTK's choice refuses the keyboard while it has no items: a dialog whose lists
            // fill once its values come would open with the keyboard past them.
            return Fl::visible_focus() ? 1 : 0;
        }
        if (event == FL_PUSH) {
            Opening();
        }
        return HandleHoldingItems(this, &array_, [&] { return Fl_Choice::handle(event); });
    }
    void Opening() {
        // The drop-down is about to open: the native hook hears of it (WM_CTLCOLORLISTBOX)
        // so that the program may size the list.
        WinRecord* rec = RecordOfWidget(this);
        if (native::MessageHook hook = L().hook; hook && rec) {
            long result = 0;
            hook(native::FromWindow(rec->self), 0x134, 0, 1, &result);
        }
    }
    ItemArray array_;
};

class CtlInputChoice : public Fl_Input_Choice {
  public:
    CtlInputChoice(int x, int y, int w, int h) : Fl_Input_Choice(x, y, w, h) {
        // Its drop-downs open only through the list edit's own events (one tab stop, as the
        // input and its button are); a focused button would take keys past the count.
        menubutton()->clear_visible_focus();
    }
    int handle(int event) override {
        return HandleHoldingItems(this, &array_, [&] { return Fl_Input_Choice::handle(event); });
    }
    ItemArray array_;
};

class CtlBrowser : public ListBrowser {
  public:
    CtlBrowser(int x, int y, int w, int h) : ListBrowser(x, y, w, h) {}
    // Brings the line into view. FLTK centres a line that lies far out of view, which leaves
    // blank rows below the last one: the list never scrolls past its end.
    void ShowLine(int line) {
        make_visible(line);
        int x = 0, y = 0, w = 0, h = 0;
        bbox(x, y, w, h);
        int most = std::max(0, full_height() - h);
        if (position() > most) {
            position(most);
        }
    }
    void draw() override {
        ListBrowser::draw();
        int x = 0, y = 0, w = 0, h = 0;
        bbox(x, y, w, h);                                // the entries' area, beside the scroll bar
        DrawFocusCue(this, x + 1, y + 1, w - 2, h - 2);  // an empty list shows it too
    }
    int handle(int event) override {
        RedrawOnFocusChange(this, event);
        if (event == FL_KEYBOARD &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            // A list of several selected lines would take Enter to select the current line
            // alone; Enter is the window's, which presses its default button.
            return 0;
        }
        bool press = event == FL_PUSH;
        bool dbl = press && Fl::event_clicks() > 0;
        bool on_item = press && find_item(Fl::event_y()) != nullptr;
        int used = ListBrowser::handle(event);
        if (event == FL_PUSH || event == FL_DRAG || event == FL_RELEASE || event == FL_KEYBOARD) {
            Sync(on_item && !dbl, dbl && on_item);
        }
        return used;
    }
    // Takes the widget's selection into the model; an event when it changed (or for a click
    // on an entry), and the double-click event after it.
    void Sync(bool clicked, bool dbl) {
        WinRecord* rec = RecordOfWidget(this);
        if (!rec) {
            return;
        }
        ControlState& ctl = *rec->ctl;
        bool changed = false;
        ctl.sel = -1;
        for (size_t i = 0; i < ctl.entries.size(); ++i) {
            char now = selected(static_cast<int>(i) + 1) ? 1 : 0;
            if (ctl.selected[i] != now) {
                ctl.selected[i] = now;
                changed = true;
            }
            if (now && ctl.sel < 0) {
                ctl.sel = static_cast<int32_t>(i);
            }
        }
        WINDOW self = rec->self;
        if (changed || clicked) {
            SendControl(rec, false, false, false);
        }
        if (dbl) {
            if (WinRecord* after = Control(self)) {
                SendControl(after, false, false, true);
            }
        }
    }
};

void ChoicePicked(Fl_Widget* w, void*) {
    WinRecord* rec = RecordOfWidget(w);
    if (!rec) {
        return;
    }
    auto* choice = static_cast<CtlChoice*>(w);
    int32_t index = ModelIndex(choice->array_, choice->value());
    if (index < 0) {
        return;  // the entry went while the list was down
    }
    rec->ctl->sel = index;
    SendControl(rec, false, false, false);
}

void ListEditPicked(Fl_Widget* button, void*) {
    WinRecord* rec = RecordOfWidget(button->parent());
    if (!rec) {
        return;
    }
    auto* edit = static_cast<CtlInputChoice*>(rec->ctl->widget);
    int32_t index = ModelIndex(edit->array_, static_cast<Fl_Menu_Button*>(button)->value());
    if (index < 0 || index >= static_cast<int>(rec->ctl->entries.size())) {
        return;
    }
    rec->ctl->sel = index;
    edit->input()->value(xvt_text::ToFltk(rec->ctl->entries[index]).c_str());
    SendControl(rec, false, false, false);
}

ItemArray* ItemsOf(WinRecord* rec) {
    if (rec->type == WC_LISTBUTTON) {
        return &static_cast<CtlChoice*>(rec->ctl->widget)->array_;
    }
    if (rec->type == WC_LISTEDIT) {
        return &static_cast<CtlInputChoice*>(rec->ctl->widget)->array_;
    }
    return nullptr;
}

// The items of a list button or list edit that must not change now (suspended, or a drop-down
// may be open), marked stale; nullptr when they may.
ItemArray* HeldItems(WinRecord* rec) {
    ItemArray* a = ItemsOf(rec);
    if (!a || (!rec->ctl->suspended && a->handling == 0)) {
        return nullptr;
    }
    if (!a->stale && !a->items.empty()) {
        a->stale = true;
        a->toModel.resize(a->items.size() - 1);
        std::iota(a->toModel.begin(), a->toModel.end(), 0);
    }
    return a;
}

// Held items follow the model's entries: one inserted (delta 1) or removed (-1) at `at`. The
// entries still shown keep their order, so only a tail moves (an append moves nothing).
void ShownMoved(ItemArray* a, int32_t at, int32_t delta) {
    for (auto m = a->toModel.rbegin(); m != a->toModel.rend(); ++m) {
        if (*m < 0) {
            continue;
        }
        if (*m < at) {
            break;
        }
        *m = delta < 0 && *m == at ? -1 : *m + delta;
    }
}

}  // namespace

void Mirror(WinRecord* rec) {
    ControlState& ctl = *rec->ctl;
    if (ctl.suspended || HeldItems(rec)) {
        return;
    }
    switch (rec->type) {
        case WC_LBOX:
            static_cast<CtlBrowser*>(ctl.widget)->Reload();
            break;
        case WC_LISTBUTTON: {
            auto* c = static_cast<CtlChoice*>(ctl.widget);
            FillItems(ctl, &c->array_, c->textfont(), c->textsize());
            c->menu(c->array_.items.data());
            if (ctl.sel >= 0) {
                c->value(ctl.sel);
            } else {
                c->value(-1);
            }
            c->redraw();
            break;
        }
        case WC_LISTEDIT: {
            auto* e = static_cast<CtlInputChoice*>(ctl.widget);
            FillItems(ctl, &e->array_, e->textfont(), e->textsize());
            e->menubutton()->menu(e->array_.items.data());
            e->redraw();
            break;
        }
        default:
            break;
    }
}

namespace {

// A list box's selection: a single-selection box remembers its one selected entry (`sel`), so
// that a change touches only the entries it changes, in the model and in the widget.
void SetListBoxSel(WinRecord* rec, int32_t index, bool selected) {
    ControlState& c = *rec->ctl;
    auto count = static_cast<int32_t>(c.entries.size());
    auto* b = static_cast<CtlBrowser*>(c.widget);
    bool shown = !c.suspended;
    if (index == -1 && !selected) {
        std::fill(c.selected.begin(), c.selected.end(), 0);
        c.sel = -1;
        if (shown) {
            b->deselect();
        }
        return;
    }
    if (index < 0 || index >= count) {
        return;
    }
    bool single = (c.flags & CTL_FLAG_MULTIPLE) == 0;
    if (single && selected && c.sel >= 0 && c.sel != index) {
        c.selected[c.sel] = 0;
        if (shown) {
            b->select(c.sel + 1, 0);
        }
    }
    c.selected[index] = selected ? 1 : 0;
    if (single) {
        c.sel = selected ? index : (c.sel == index ? -1 : c.sel);
    }
    if (shown) {
        b->select(index + 1, selected ? 1 : 0);
        if (selected) {
            b->ShowLine(index + 1);
        }
    }
}

// An entry added at the end of a list button or list edit: one item more, not a new mirror.
bool MirrorAppended(WinRecord* rec) {
    ControlState& ctl = *rec->ctl;
    if (rec->type == WC_LISTBUTTON) {
        auto* c = static_cast<CtlChoice*>(ctl.widget);
        return AppendItem(ctl, &c->array_, c, c->textfont(), c->textsize());
    }
    auto* e = static_cast<CtlInputChoice*>(ctl.widget);
    return AppendItem(ctl, &e->array_, e->menubutton(), e->textfont(), e->textsize());
}

int32_t SelectedCount(const ControlState& ctl, int32_t type) {
    if (type == WC_LBOX && (ctl.flags & CTL_FLAG_MULTIPLE) != 0) {
        return static_cast<int32_t>(std::count(ctl.selected.begin(), ctl.selected.end(), 1));
    }
    return ctl.sel >= 0 ? 1 : 0;
}

int32_t FirstSelected(const ControlState& ctl, int32_t type) {
    if (type == WC_LBOX && (ctl.flags & CTL_FLAG_MULTIPLE) != 0) {
        auto it = std::find(ctl.selected.begin(), ctl.selected.end(), 1);
        return it == ctl.selected.end() ? -1 : static_cast<int32_t>(it - ctl.selected.begin());
    }
    return ctl.sel;
}

char* CopyOut(const std::string& s, char* buf, int32_t len) {
    if (!buf || len <= 0) {
        return nullptr;
    }
    size_t n = std::min(s.size(), static_cast<size_t>(len - 1));
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
    return buf;
}

}  // namespace

Fl_Widget* MakeListWidget(int32_t type, int x, int y, int w, int h, uint32_t flags) {
    switch (type) {
        case WC_LBOX: {
            auto* b = new CtlBrowser(x, y, w, h);
            b->type((flags & CTL_FLAG_MULTIPLE) ? FL_MULTI_BROWSER : FL_HOLD_BROWSER);
            b->when(FL_WHEN_NEVER);
            return b;
        }
        case WC_LISTBUTTON: {
            auto* c = new CtlChoice(x, y, w, std::min(h, kListButtonHeight));
            c->callback(ChoicePicked);
            c->when(FL_WHEN_CHANGED);
            return c;
        }
        case WC_LISTEDIT: {
            auto* e = new CtlInputChoice(x, y, w, std::min(h, kListButtonHeight));
            e->when(FL_WHEN_CHANGED);
            e->input()->when(FL_WHEN_CHANGED);
            e->callback(ControlChanged);
            e->menubutton()->callback(ListEditPicked);
            return e;
        }
        default:
            return nullptr;
    }
}

bool UserChooses(WinRecord* rec, int32_t index, bool double_click) {
    ControlState& ctl = *rec->ctl;
    if (index < 0 || index >= static_cast<int32_t>(ctl.entries.size()) || !ctl.widget->active_r() ||
        !ctl.widget->visible_r() || InputBlocked(rec->self)) {
        return false;
    }
    switch (rec->type) {
        case WC_LBOX: {
            auto* b = static_cast<CtlBrowser*>(ctl.widget);
            if ((ctl.flags & CTL_FLAG_MULTIPLE) == 0) {
                b->deselect();
            }
            b->select(index + 1, 1);
            b->Sync(true, false);
            if (double_click && Control(rec->self)) {
                b->Sync(false, true);
            }
            return true;
        }
        case WC_LISTBUTTON: {
            auto* c = static_cast<CtlChoice*>(ctl.widget);
            c->Opening();
            c->value(index);
            c->do_callback();
            return true;
        }
        case WC_LISTEDIT: {
            auto* e = static_cast<CtlInputChoice*>(ctl.widget);
            e->menubutton()->value(index);
            ListEditPicked(e->menubutton(), nullptr);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace kestrel::xvt_internal

namespace kestrel {

using namespace xvt_internal;

BOOLEAN xvt_list_add(WINDOW ctl, int32_t index, const char* text) {
    WinRecord* rec = ListControl(ctl);
    if (!rec || !text) {
        return false;
    }
    ControlState& c = *rec->ctl;
    auto count = static_cast<int32_t>(c.entries.size());
    if (index < 0 || index > count) {
        index = count;
    }
    c.entries.insert(c.entries.begin() + index, text);
    c.selected.insert(c.selected.begin() + index, 0);
    if (c.sel >= index) {
        ++c.sel;
    }
    if (ItemArray* held = HeldItems(rec)) {
        ShownMoved(held, index, 1);
    } else if (!c.suspended) {
        if (rec->type == WC_LBOX) {
            static_cast<CtlBrowser*>(c.widget)->insert(index + 1);
        } else if (index + 1 != static_cast<int32_t>(c.entries.size()) || !MirrorAppended(rec)) {
            Mirror(rec);
        }
    }
    return true;
}

BOOLEAN xvt_list_rem(WINDOW ctl, int32_t index) {
    WinRecord* rec = ListControl(ctl);
    if (!rec || index < 0 || index >= static_cast<int32_t>(rec->ctl->entries.size())) {
        return false;
    }
    ControlState& c = *rec->ctl;
    c.entries.erase(c.entries.begin() + index);
    c.selected.erase(c.selected.begin() + index);
    if (c.sel == index) {
        c.sel = -1;
    } else if (c.sel > index) {
        --c.sel;
    }
    if (ItemArray* held = HeldItems(rec)) {
        ShownMoved(held, index, -1);
    } else if (!c.suspended) {
        if (rec->type == WC_LBOX) {
            static_cast<CtlBrowser*>(c.widget)->remove(index + 1);
        } else {
            Mirror(rec);
        }
    }
    return true;
}

BOOLEAN xvt_list_clear(WINDOW ctl) {
    WinRecord* rec = ListControl(ctl);
    if (!rec) {
        return false;
    }
    rec->ctl->entries.clear();
    rec->ctl->selected.clear();
    rec->ctl->sel = -1;
    if (ItemArray* held = HeldItems(rec)) {
        held->toModel.clear();  // no item shown has its entry any more
    }
    Mirror(rec);
    return true;
}

int32_t xvt_list_count_all(WINDOW ctl) {
    WinRecord* rec = ListControl(ctl);
    return rec ? static_cast<int32_t>(rec->ctl->entries.size()) : 0;
}

int32_t xvt_list_count_sel(WINDOW ctl) {
    WinRecord* rec = ListControl(ctl);
    return rec ? SelectedCount(*rec->ctl, rec->type) : 0;
}

BOOLEAN xvt_list_is_sel(WINDOW ctl, int32_t index) {
    WinRecord* rec = ListControl(ctl);
    if (!rec || index < 0 || index >= static_cast<int32_t>(rec->ctl->entries.size())) {
        return false;
    }
    return rec->type == WC_LBOX ? rec->ctl->selected[index] != 0 : rec->ctl->sel == index;
}

int32_t xvt_list_get_sel_index(WINDOW ctl) {
    WinRecord* rec = ListControl(ctl);
    return rec ? FirstSelected(*rec->ctl, rec->type) : -1;
}

void xvt_list_set_sel(WINDOW ctl, int32_t index, BOOLEAN selected) {
    WinRecord* rec = ListControl(ctl);
    if (!rec) {
        return;
    }
    ControlState& c = *rec->ctl;
    auto count = static_cast<int32_t>(c.entries.size());
    if (rec->type == WC_LBOX) {
        SetListBoxSel(rec, index, selected);
        return;
    }
    if (index == -1 && !selected) {
        c.sel = -1;
    } else if (index < 0 || index >= count) {
        return;
    } else {
        c.sel = selected ? index : (c.sel == index ? -1 : c.sel);
    }
    if (c.suspended || (rec->type == WC_LISTBUTTON && HeldItems(rec))) {
        return;  // shown when the items are rebuilt
    }
    if (rec->type == WC_LISTBUTTON) {
        auto* choice = static_cast<CtlChoice*>(c.widget);
        // By item: the index form counts the whole menu first.
        choice->value(c.sel >= 0 ? &choice->array_.items[c.sel] : nullptr);
    } else if (c.sel >= 0) {
        static_cast<CtlInputChoice*>(c.widget)->value(xvt_text::ToFltk(c.entries[c.sel]).c_str());
    }
}

char* xvt_list_get_elt(WINDOW ctl, int32_t index, char* buf, int32_t len) {
    WinRecord* rec = ListControl(ctl);
    if (!rec || index < 0 || index >= static_cast<int32_t>(rec->ctl->entries.size())) {
        return nullptr;
    }
    return CopyOut(rec->ctl->entries[index], buf, len);
}

char* xvt_list_get_first_sel(WINDOW ctl, char* buf, int32_t len) {
    WinRecord* rec = ListControl(ctl);
    int32_t index = rec ? FirstSelected(*rec->ctl, rec->type) : -1;
    return index < 0 ? nullptr : CopyOut(rec->ctl->entries[index], buf, len);
}

void xvt_list_suspend(WINDOW ctl) {
    if (WinRecord* rec = ListControl(ctl)) {
        rec->ctl->suspended = true;
    }
}

void xvt_list_resume(WINDOW ctl) {
    WinRecord* rec = ListControl(ctl);
    if (rec && rec->ctl->suspended) {
        rec->ctl->suspended = false;
        Mirror(rec);
    }
}

}  // namespace kestrel
