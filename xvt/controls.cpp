// Controls: FLTK widgets inside the parent's pane with a plain model the program reads back.
// User actions reach the parent as E_CONTROL; program changes never do, and check boxes and
// radio buttons never change themselves.

#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "xvt/code_page.h"
#include "xvt/internal.h"
#include "xvt/resource.h"

namespace kestrel::xvt_internal {
namespace {

constexpr int32_t kListButtonHeight = 25;

std::unordered_map<Fl_Widget*, WINDOW>& Widgets() {
    static auto* widgets = new std::unordered_map<Fl_Widget*, WINDOW>;
    return *widgets;
}

WinRecord* Control(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec && rec->ctl ? rec : nullptr;
}

WinRecord* ListControl(WINDOW win) {
    WinRecord* rec = Control(win);
    return rec && (rec->type == WC_LBOX || rec->type == WC_LISTBUTTON || rec->type == WC_LISTEDIT)
               ? rec
               : nullptr;
}

WinRecord* RecordOfWidget(Fl_Widget* w) {
    auto it = Widgets().find(w);
    return it == Widgets().end() ? nullptr : Control(it->second);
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

void Mirror(WinRecord* rec);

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

// --- widget classes ---------------------------------------------------------------------------

class CtlChoice : public Fl_Choice {
  public:
    CtlChoice(int x, int y, int w, int h) : Fl_Choice(x, y, w, h) {}
    int handle(int event) override {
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

class CtlBrowser : public Fl_Browser {
  public:
    CtlBrowser(int x, int y, int w, int h) : Fl_Browser(x, y, w, h) {}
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
    int handle(int event) override {
        bool press = event == FL_PUSH;
        bool dbl = press && Fl::event_clicks() > 0;
        bool on_item = press && find_item(Fl::event_y()) != nullptr;
        int used = Fl_Browser::handle(event);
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

class CtlInput : public Fl_Input {
  public:
    CtlInput(int x, int y, int w, int h) : Fl_Input(x, y, w, h) {}
};

void Changed(Fl_Widget* w, void*) {
    if (WinRecord* rec = RecordOfWidget(w)) {
        SendControl(rec, false, false, false);
    }
}

void ToggleClicked(Fl_Widget* w, void*) {
    WinRecord* rec = RecordOfWidget(w);
    if (!rec) {
        return;
    }
    // The state stays what the program set; the dialog decides.
    static_cast<Fl_Button*>(w)->value(rec->ctl->checked ? 1 : 0);
    SendControl(rec, false, false, false);
}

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

Fl_Font FaceFor(const WinRecord& rec) {
    return FaceOf(rec.font);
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

// Writes the model into the widget (no callbacks come of it).
void Mirror(WinRecord* rec) {
    ControlState& ctl = *rec->ctl;
    if (ctl.suspended || HeldItems(rec)) {
        return;
    }
    switch (rec->type) {
        case WC_LBOX: {
            auto* b = static_cast<CtlBrowser*>(ctl.widget);
            int top = b->topline();
            b->clear();
            for (size_t i = 0; i < ctl.entries.size(); ++i) {
                b->add(xvt_text::ToFltk(ctl.entries[i]).c_str());
                if (ctl.selected[i]) {
                    b->select(static_cast<int>(i) + 1, 1);
                }
            }
            if (top > 0 && top <= b->size()) {
                b->topline(top);
            }
            break;
        }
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

Fl_Widget* MakeWidget(int32_t type, int x, int y, int w, int h, uint32_t flags, bool native_keys) {
    switch (type) {
        case WC_PUSHBUTTON: {
            // Enter presses the default button only where the layer navigates (resource
            // dialogs); code-built windows do Enter themselves.
            Fl_Button* b = (flags & CTL_FLAG_DEFAULT) && native_keys
                               ? new Fl_Return_Button(x, y, w, h)
                               : new Fl_Button(x, y, w, h);
            if ((flags & CTL_FLAG_DEFAULT) && !native_keys) {
                b->box(FL_ENGRAVED_BOX);
            }
            b->callback(Changed);
            return b;
        }
        case WC_CHECKBOX: {
            auto* b = new Fl_Check_Button(x, y, w, h);
            b->callback(ToggleClicked);
            return b;
        }
        case WC_RADIOBUTTON: {
            auto* b = new Fl_Round_Button(x, y, w, h);
            b->type(FL_TOGGLE_BUTTON);  // never clears its neighbours itself
            b->callback(ToggleClicked);
            return b;
        }
        case WC_EDIT: {
            auto* in = new CtlInput(x, y, w, h);
            in->when(FL_WHEN_CHANGED);
            in->callback(Changed);
            return in;
        }
        case WC_TEXT: {
            auto* box = new Fl_Box(x, y, w, h);
            Fl_Align a = FL_ALIGN_INSIDE | FL_ALIGN_CLIP | FL_ALIGN_WRAP;
            a |= (flags & CTL_FLAG_JUST_RIGHT)    ? FL_ALIGN_RIGHT
                 : (flags & CTL_FLAG_JUST_CENTER) ? FL_ALIGN_CENTER
                                                  : FL_ALIGN_LEFT;
            box->align(a | FL_ALIGN_TOP);
            return box;
        }
        case WC_GROUPBOX: {
            auto* box = new Fl_Box(FL_ENGRAVED_FRAME, x, y, w, h, nullptr);
            box->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
            return box;
        }
        case WC_LBOX: {
            auto* b = new CtlBrowser(x, y, w, h);
            b->type((flags & CTL_FLAG_MULTIPLE) ? FL_MULTI_BROWSER : FL_HOLD_BROWSER);
            b->format_char(0);  // entries are shown literally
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
            e->callback(Changed);
            e->menubutton()->callback(ListEditPicked);
            return e;
        }
        default:
            return nullptr;
    }
}

void ApplyLabel(WinRecord* rec) {
    ControlState& ctl = *rec->ctl;
    switch (rec->type) {
        case WC_EDIT:
            static_cast<Fl_Input*>(ctl.widget)->value(xvt_text::ToFltk(rec->title).c_str());
            return;
        case WC_LBOX:
        case WC_LISTBUTTON:
            return;
        case WC_LISTEDIT:
            static_cast<Fl_Input_Choice*>(ctl.widget)->value(xvt_text::ToFltk(rec->title).c_str());
            return;
        default:
            break;
    }
    bool buttons =
        rec->type == WC_PUSHBUTTON || rec->type == WC_CHECKBOX || rec->type == WC_RADIOBUTTON;
    ctl.label = xvt_text::ToFltk(xvt_res::WidgetLabel(rec->title.c_str(), buttons));
    ctl.widget->label(ctl.label.c_str());
    if (Fl_Group* g = ctl.widget->parent()) {
        g->redraw();
    }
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

bool IsControlType(int32_t type) {
    return type >= WC_PUSHBUTTON && type <= WC_GROUPBOX;
}

WINDOW HandleOfWidget(Fl_Widget* widget) {
    for (Fl_Widget* w = widget; w; w = w->parent()) {
        auto it = Widgets().find(w);
        if (it != Widgets().end()) {
            return Live(it->second) ? it->second : NULL_WIN;
        }
        if (auto* pane = dynamic_cast<XvtPane*>(w)) {
            return Live(pane->owner_) ? pane->owner_ : NULL_WIN;
        }
        if (auto* top = dynamic_cast<XvtTopWindow*>(w)) {
            return Live(top->owner_) ? top->owner_ : NULL_WIN;
        }
    }
    return NULL_WIN;
}

void SendControl(WinRecord* rec, bool focus_change, bool active, bool dbl_click) {
    EVENT ev{};
    ev.type = E_CONTROL;
    ev.v.ctl.id = rec->ctl->id;
    ev.v.ctl.ci.type = rec->type;
    ev.v.ctl.ci.win = rec->self;
    if (rec->type == WC_LBOX) {
        ev.v.ctl.ci.v.lbox.dbl_click = dbl_click;
    } else {
        ev.v.ctl.ci.v.edit.focus_change = focus_change;
        ev.v.ctl.ci.v.edit.active = active;
    }
    Dispatch(rec->parent, &ev);
}

void ReleaseControl(WinRecord* rec) {
    ControlState& ctl = *rec->ctl;
    if (ctl.widget) {
        Widgets().erase(ctl.widget);
        if (Fl::focus() == ctl.widget ||
            (Fl::focus() && ctl.widget->as_group() && ctl.widget->contains(Fl::focus()))) {
            Fl::focus(nullptr);
        }
        if (Fl_Group* g = ctl.widget->parent()) {
            g->remove(ctl.widget);
            g->redraw();
        }
        Fl::delete_widget(ctl.widget);
        ctl.widget = nullptr;
    }
}

void ControlSetVisible(WinRecord* rec, bool visible) {
    Fl_Widget* w = rec->ctl->widget;
    if (visible) {
        w->show();
    } else {
        w->hide();
    }
    if (Fl_Group* g = w->parent()) {
        g->redraw();
    }
}

void ControlSetEnabled(WinRecord* rec, bool enabled) {
    if (enabled) {
        rec->ctl->widget->activate();
    } else {
        rec->ctl->widget->deactivate();
    }
}

void ControlMove(WinRecord* rec, const RCT& rct) {
    WinRecord* parent = Live(rec->parent);
    if (!parent || !parent->pane) {
        return;
    }
    int32_t w = std::max(0, rct.right - rct.left);
    int32_t h = std::max(0, rct.bottom - rct.top);
    if (rec->type == WC_LISTBUTTON || rec->type == WC_LISTEDIT) {
        rec->ctl->dropHeight = h;
        h = std::min(h, kListButtonHeight);
    }
    rec->ctl->widget->resize(parent->pane->x() + rct.left, parent->pane->y() + rct.top, w, h);
    parent->pane->redraw();
}

RCT ControlOuterRect(const WinRecord& rec) {
    WinRecord* parent = Live(rec.parent);
    Fl_Widget* w = rec.ctl->widget;
    int32_t ox = parent && parent->pane ? parent->pane->x() : 0;
    int32_t oy = parent && parent->pane ? parent->pane->y() : 0;
    int32_t h = std::max(w->h(), rec.ctl->dropHeight);
    return xvt_layout::MakeRect(w->y() - oy, w->x() - ox, w->y() - oy + h, w->x() - ox + w->w());
}

std::string ControlTitle(const WinRecord& rec) {
    const ControlState& ctl = *rec.ctl;
    switch (rec.type) {
        case WC_EDIT:
            return xvt_text::FromFltk(static_cast<Fl_Input*>(ctl.widget)->value());
        case WC_LISTEDIT:
            return xvt_text::FromFltk(static_cast<Fl_Input_Choice*>(ctl.widget)->value());
        case WC_LISTBUTTON:
            return ctl.sel >= 0 && ctl.sel < static_cast<int32_t>(ctl.entries.size())
                       ? ctl.entries[ctl.sel]
                       : std::string();
        default:
            return rec.title;
    }
}

void ControlSetTitle(WinRecord* rec, const std::string& title) {
    if (rec->type == WC_LISTBUTTON) {
        auto& e = rec->ctl->entries;
        auto it = std::find(e.begin(), e.end(), title);
        rec->ctl->sel = it == e.end() ? -1 : static_cast<int32_t>(it - e.begin());
        Mirror(rec);
        return;
    }
    ApplyLabel(rec);
}

void ControlApplyFont(WinRecord* rec) {
    Fl_Widget* w = rec->ctl->widget;
    Fl_Font face = FaceFor(*rec);
    auto size = static_cast<Fl_Fontsize>(rec->font.pixels);
    w->labelfont(face);
    w->labelsize(size);
    if (auto* in = dynamic_cast<Fl_Input_*>(w)) {
        in->textfont(face);
        in->textsize(size);
    } else if (auto* b = dynamic_cast<Fl_Browser*>(w)) {
        b->textfont(face);
        b->textsize(size);
    } else if (auto* m = dynamic_cast<Fl_Menu_*>(w)) {
        m->textfont(face);
        m->textsize(size);
        Mirror(rec);
    } else if (auto* ic = dynamic_cast<Fl_Input_Choice*>(w)) {
        ic->textfont(face);
        ic->textsize(size);
        Mirror(rec);
    }
    if (Fl_Group* g = w->parent()) {
        g->redraw();
    }
}

WINDOW CreateControl(int32_t type, const RCT& rct, const char* title, WINDOW parent, uint32_t flags,
                     long app_data, int32_t id) {
    WinRecord* parent_rec = Live(parent);
    if (!L().running || !parent_rec || parent_rec->dying || !parent_rec->pane ||
        !IsControlType(type) || type == WC_HSCROLL || type == WC_VSCROLL) {
        return NULL_WIN;
    }
    WINDOW win = NewRecord(type, parent);
    WinRecord* rec = Any(win);
    rec->appData = app_data;
    rec->title = title ? title : "";
    rec->mask = 0;
    rec->font = parent_rec->font;
    rec->ctl = std::make_shared<ControlState>();
    ControlState& ctl = *rec->ctl;
    ctl.id = id;
    ctl.flags = flags;
    int32_t w = std::max(0, rct.right - rct.left);
    int32_t h = std::max(0, rct.bottom - rct.top);
    if (type == WC_LISTBUTTON || type == WC_LISTEDIT) {
        ctl.dropHeight = h;
    }
    XvtPane* host = parent_rec->pane;
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    ctl.widget = MakeWidget(type, host->x() + rct.left, host->y() + rct.top, w, h, flags,
                            parent_rec->resourceDialog);
    Fl_Group::current(saved);
    // Added in front of the window scroll bar, which stays the pane's last child.
    if (parent_rec->vbar) {
        host->insert(*ctl.widget, host->find(parent_rec->vbar));
    } else {
        host->add(ctl.widget);
    }
    Widgets()[ctl.widget] = win;
    parent_rec->children.push_back(win);
    ApplyControlFontDefault(rec);
    ApplyLabel(rec);
    if (flags & CTL_FLAG_NO_FOCUS) {
        ctl.widget->clear_visible_focus();
    }
    if (flags & CTL_FLAG_CHECKED) {
        ctl.checked = true;
        if (auto* b = dynamic_cast<Fl_Button*>(ctl.widget)) {
            b->value(1);
        }
    }
    if (flags & CTL_FLAG_DISABLED) {
        rec->enabled = false;
        ctl.widget->deactivate();
    }
    rec->visible = (flags & CTL_FLAG_INVISIBLE) == 0;
    if (!rec->visible) {
        ctl.widget->hide();
    }
    Mirror(rec);
    host->redraw();
    return win;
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

void ApplyControlFontDefault(WinRecord* rec) {
    if (rec->font == xvt_layout::FontSpec{}) {
        return;  // FLTK's own default is the system font already
    }
    ControlApplyFont(rec);
}

// --- the window scroll bar --------------------------------------------------------------------

XvtScrollbar::XvtScrollbar(WINDOW owner_win, int x, int y, int w, int h)
    : Fl_Scrollbar(x, y, w, h), owner_(owner_win) {
    type(FL_VERTICAL);
    clear_visible_focus();
}

void XvtScrollbar::Mirror(const ScrollState& s) {
    int32_t total = std::max(1, s.max - s.min + std::max(1, s.proportion));
    Fl_Scrollbar::value(s.pos, std::max(1, s.proportion), s.min, total);
    redraw();
}

namespace {

// The thumb's place in the trough, as the bar draws it.
void ThumbSpan(const Fl_Scrollbar& bar, const ScrollState& s, int32_t* top, int32_t* length) {
    int32_t arrow = bar.w();
    int32_t track = std::max(0, bar.h() - 2 * arrow);
    int32_t total = std::max(1, s.max - s.min + std::max(1, s.proportion));
    int32_t size =
        static_cast<int32_t>(static_cast<double>(std::max(1, s.proportion)) / total * track + 0.5);
    size = std::min(track, std::max(size, arrow / 2 + 1));
    int32_t range = s.max - s.min;
    int32_t offset = range > 0
                         ? static_cast<int32_t>(static_cast<int64_t>(track - size) *
                                                (std::clamp(s.pos, s.min, s.max) - s.min) / range)
                         : 0;
    *top = arrow + offset;
    *length = size;
}

}  // namespace

int32_t XvtScrollbar::HitTest(int32_t local_y) const {
    WinRecord* rec = Live(owner_);
    if (!rec) {
        return SC_NONE;
    }
    if (local_y < w()) {
        return SC_LINE_UP;
    }
    if (local_y >= h() - w()) {
        return SC_LINE_DOWN;
    }
    int32_t top = 0, length = 0;
    ThumbSpan(*this, rec->vscroll, &top, &length);
    if (local_y < top) {
        return SC_PAGE_UP;
    }
    if (local_y >= top + length) {
        return SC_PAGE_DOWN;
    }
    return SC_THUMB;
}

int32_t XvtScrollbar::PosAt(int32_t thumb_top) const {
    WinRecord* rec = Live(owner_);
    if (!rec) {
        return 0;
    }
    const ScrollState& s = rec->vscroll;
    int32_t top = 0, length = 0;
    ThumbSpan(*this, s, &top, &length);
    int32_t free = h() - 2 * w() - length;
    if (free <= 0 || s.max <= s.min) {
        return s.min;
    }
    int32_t offset = std::clamp(thumb_top - w(), 0, free);
    return s.min +
           static_cast<int32_t>((static_cast<int64_t>(offset) * (s.max - s.min) + free / 2) / free);
}

void XvtScrollbar::Send(int32_t what, int32_t pos) {
    WINDOW win = owner_;
    EVENT ev{};
    ev.type = E_VSCROLL;
    ev.v.scroll.what = what;
    ev.v.scroll.pos = pos;
    Dispatch(win, &ev);
    // The bar shows what the program set, whatever it was asked.
    if (WinRecord* rec = Live(win); rec && rec->vbar == this) {
        Mirror(rec->vscroll);
    }
}

int XvtScrollbar::handle(int event) {
    WinRecord* rec = Live(owner_);
    if (!rec) {
        return 0;
    }
    int32_t local_y = Fl::event_y() - y();
    switch (event) {
        case FL_PUSH: {
            if (!active_r()) {
                return 1;
            }
            int32_t what = HitTest(local_y);
            if (what == SC_THUMB) {
                int32_t top = 0, length = 0;
                ThumbSpan(*this, rec->vscroll, &top, &length);
                dragging_ = true;
                grabOffset_ = local_y - top;
                return 1;
            }
            if (what != SC_NONE) {
                Send(what, rec->vscroll.pos);
            }
            return 1;
        }
        case FL_DRAG:
            if (dragging_) {
                Send(SC_THUMBTRACK, PosAt(local_y - grabOffset_));
            }
            return 1;
        case FL_RELEASE:
            if (dragging_) {
                dragging_ = false;
                Send(SC_THUMB, PosAt(local_y - grabOffset_));
            }
            return 1;
        case FL_ENTER:
        case FL_LEAVE:
        case FL_MOVE:
            return 1;
        default:
            return 0;
    }
}

void CreateScrollbar(WinRecord* rec) {
    if (!rec->pane || rec->vbar) {
        return;
    }
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    rec->vbar = new XvtScrollbar(rec->self, 0, 0, 16, 1);
    Fl_Group::current(saved);
    rec->pane->add(rec->vbar);
    PlaceScrollbar(rec);
    rec->vbar->Mirror(rec->vscroll);
}

void PlaceScrollbar(WinRecord* rec) {
    XvtPane* p = rec->pane;
    int32_t width = std::min(16, p->w());
    rec->vbar->resize(p->x() + p->w() - width, p->y(), width, p->h());
}

}  // namespace kestrel::xvt_internal

// --- the API -------------------------------------------------------------------------------

namespace kestrel {

using namespace xvt_internal;

WINDOW xvt_ctl_create(int32_t type, const RCT* rct, const char* title, WINDOW parent,
                      uint32_t ctl_flags, long app_data, int32_t id) {
    return rct ? CreateControl(type, *rct, title, parent, ctl_flags, app_data, id) : NULL_WIN;
}

WINDOW xvt_ctl_create_def(const WIN_DEF* def, WINDOW parent, long app_data) {
    return def ? CreateControl(def->wtype, def->rct, def->text, parent, def->ctl_flags, app_data,
                               def->ctl_id)
               : NULL_WIN;
}

WINDOW xvt_win_get_ctl(WINDOW win, int32_t id) {
    WinRecord* rec = Live(win);
    if (!rec) {
        return NULL_WIN;
    }
    for (WINDOW child : rec->children) {
        WinRecord* c = Live(child);
        if (c && c->ctl && c->ctl->id == id) {
            return child;
        }
    }
    return NULL_WIN;
}

int32_t xvt_ctl_get_id(WINDOW ctl) {
    WinRecord* rec = Control(ctl);
    return rec ? rec->ctl->id : 0;
}

void xvt_ctl_set_checked(WINDOW ctl, BOOLEAN checked) {
    WinRecord* rec = Control(ctl);
    if (!rec || (rec->type != WC_CHECKBOX && rec->type != WC_RADIOBUTTON)) {
        return;
    }
    rec->ctl->checked = checked;
    static_cast<Fl_Button*>(rec->ctl->widget)->value(checked ? 1 : 0);
}

BOOLEAN xvt_ctl_is_checked(WINDOW ctl) {
    WinRecord* rec = Control(ctl);
    return rec && rec->ctl->checked;
}

void xvt_ctl_check_radio_button(WINDOW ctl, const WINDOW* group, int32_t count) {
    if (!group) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (group[i] != ctl) {
            xvt_ctl_set_checked(group[i], false);
        }
    }
    xvt_ctl_set_checked(ctl, true);
}

void xvt_ctl_set_text_sel(WINDOW ctl, int32_t start, int32_t end) {
    WinRecord* rec = Control(ctl);
    Fl_Input_* in = nullptr;
    if (rec && rec->type == WC_EDIT) {
        in = static_cast<Fl_Input_*>(rec->ctl->widget);
    } else if (rec && rec->type == WC_LISTEDIT) {
        in = static_cast<Fl_Input_Choice*>(rec->ctl->widget)->input();
    }
    if (!in) {
        return;
    }
    // Windows order: the caret goes to `end`, the mark stays at `start`. The program counts
    // characters of its single-byte text, FLTK bytes of the UTF-8 it holds.
    std::string_view text(in->value(), static_cast<size_t>(in->size()));
    auto offset = [&](int32_t characters) {
        return static_cast<int>(
            xvt_text::Utf8OffsetOf(text, static_cast<size_t>(std::max(characters, 0))));
    };
    in->position(offset(end), offset(start));
}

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
            static_cast<CtlBrowser*>(c.widget)->insert(index + 1, xvt_text::ToFltk(text).c_str());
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

namespace {

WinRecord* Bar(WINDOW win, int32_t type) {
    WinRecord* rec = Live(win);
    return rec && rec->vbar && type != HSCROLL ? rec : nullptr;
}

}  // namespace

void xvt_sbar_set_range(WINDOW win, int32_t type, int32_t min, int32_t max) {
    if (WinRecord* rec = Bar(win, type)) {
        rec->vscroll.min = min;
        rec->vscroll.max = std::max(min, max);
        rec->vscroll.pos = std::clamp(rec->vscroll.pos, min, rec->vscroll.max);
        rec->vbar->Mirror(rec->vscroll);
    }
}

void xvt_sbar_set_pos(WINDOW win, int32_t type, int32_t pos) {
    if (WinRecord* rec = Bar(win, type)) {
        rec->vscroll.pos = std::clamp(pos, rec->vscroll.min, rec->vscroll.max);
        rec->vbar->Mirror(rec->vscroll);
    }
}

void xvt_sbar_set_proportion(WINDOW win, int32_t type, int32_t proportion) {
    if (WinRecord* rec = Bar(win, type)) {
        rec->vscroll.proportion = std::max(1, proportion);
        rec->vbar->Mirror(rec->vscroll);
    }
}

int32_t xvt_sbar_get_pos(WINDOW win, int32_t type) {
    WinRecord* rec = Bar(win, type);
    return rec ? rec->vscroll.pos : 0;
}

void xvt_sbar_get_range(WINDOW win, int32_t type, int32_t* min, int32_t* max) {
    WinRecord* rec = Bar(win, type);
    if (min) {
        *min = rec ? rec->vscroll.min : 0;
    }
    if (max) {
        *max = rec ? rec->vscroll.max : 0;
    }
}

int32_t xvt_sbar_get_proportion(WINDOW win, int32_t type) {
    WinRecord* rec = Bar(win, type);
    return rec ? rec->vscroll.proportion : 0;
}

}  // namespace kestrel
