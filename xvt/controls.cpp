// Controls: FLTK widgets inside the parent's pane with a plain model the program reads back.
// User actions reach the parent as E_CONTROL; program changes never do, and check boxes and
// radio buttons never change themselves.

#include <FL/Fl_Box.H>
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
#include "xvt/list_browser.h"
#include "xvt/resource.h"

namespace kestrel::xvt_internal {
namespace {

// Finds the window handle for a widget. CreateControl adds the entry and ReleaseControl takes it
// out. The map is allocated once and not destroyed at exit, so static destruction cannot pull it
// from under a late lookup.
std::unordered_map<Fl_Widget*, WINDOW>& Widgets() {
    static auto* widgets = new std::unordered_map<Fl_Widget*, WINDOW>;
    return *widgets;
}

}  // namespace

// Null for a dead handle and also for a live window that is not a control, so callers need one
// test before they use rec->ctl.
WinRecord* Control(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec && rec->ctl ? rec : nullptr;
}

// The map holds handles, not record pointers, so an entry whose window has died gives null here
// rather than a stale record.
WinRecord* RecordOfWidget(Fl_Widget* w) {
    auto it = Widgets().find(w);
    return it == Widgets().end() ? nullptr : Control(it->second);
}

namespace {

class CtlInput : public Fl_Input {
  public:
    CtlInput(int x, int y, int w, int h) : Fl_Input(x, y, w, h) {}
};

}  // namespace

// Insets from all four sides, hence twice the inset off the width and the height.
void DrawFocusCue(Fl_Widget* w, int inset) {
    DrawFocusCue(w, w->x() + inset, w->y() + inset, w->w() - 2 * inset, w->h() - 2 * inset);
}

void DrawFocusCue(Fl_Widget* w, int x, int y, int width, int height) {
    // The cue needs the focus on this very widget, and both the widget's own and FLTK's global
    // visible-focus switch on. Areas under 4 pixels either way get none.
    if (Fl::focus() != w || !w->visible_focus() || !Fl::visible_focus() || width < 4 ||
        height < 4) {
        return;
    }
    fl_color(w->active_r() ? FL_FOREGROUND_COLOR : FL_INACTIVE_COLOR);
    fl_line_style(FL_DOT);
    fl_rect(x, y, width, height);
    // FLTK keeps the line style between calls; without this reset, whatever is drawn next would be
    // dotted too.
    fl_line_style(0);
}

// To be called from a widget's handle() with each event: the cue is painted only in draw(), so it
// appears and goes away only if a focus change causes a redraw.
void RedrawOnFocusChange(Fl_Widget* w, int event) {
    if (event == FL_FOCUS || event == FL_UNFOCUS) {
        w->redraw();
    }
}

void ControlChanged(Fl_Widget* w, void*) {
    if (WinRecord* rec = RecordOfWidget(w)) {
        SendControl(rec, false, false, false);
    }
}

namespace {

// FLTK has already flipped the button when this runs, so the value is put back from ctl->checked
// before the parent hears of the click. A new state comes only if the program then calls
// xvt_ctl_set_checked.
void ToggleClicked(Fl_Widget* w, void*) {
    WinRecord* rec = RecordOfWidget(w);
    if (!rec) {
        return;
    }
    // The state stays what the program set; the dialog decides.
    static_cast<Fl_Button*>(w)->value(rec->ctl->checked ? 1 : 0);
    SendControl(rec, false, false, false);
}

// A push button with a cue that can be seen: FLTK's own dotted line lies on the frame's edge.
// Where the layer navigates (resource dialogs), Enter presses the button that has the keyboard,
// as Space does; only with the keyboard elsewhere does it reach the default button (which takes
// it as a shortcut). Code-built windows do Enter themselves.
template <class Button>
class CtlButton : public Button {
  public:
    CtlButton(int x, int y, int w, int h, bool enterPresses)
        : Button(x, y, w, h), enterPresses_(enterPresses) {}
    void draw() override {
        Button::draw();
        // Drawn after the button's own drawing, which would otherwise paint over it; box_dx keeps
        // it clear of the frame.
        DrawFocusCue(this, Fl::box_dx(this->box()) + 2);
    }
    int handle(int event) override {
        RedrawOnFocusChange(this, event);
        // Alt, Ctrl and Meta leave Enter to the base class; Shift does not. Returning 1 marks the
        // key as used, so FLTK does not offer it on as a shortcut, which would press the default
        // button as well.
        if (enterPresses_ && event == FL_KEYBOARD && Fl::focus() == this &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) &&
            (Fl::event_state() & (FL_ALT | FL_CTRL | FL_META)) == 0) {
            this->simulate_key_action();
            this->do_callback();
            return 1;
        }
        return Button::handle(event);
    }

  private:
    bool enterPresses_;
};

Fl_Font FaceFor(const WinRecord& rec) {
    return FaceOf(rec.font);
}

// Builds the bare widget at window coordinates, without text, font or state, which CreateControl
// applies afterwards. native_keys is the parent's resourceDialog flag. A type without a case gives
// null.
Fl_Widget* MakeWidget(int32_t type, int x, int y, int w, int h, uint32_t flags, bool native_keys) {
    switch (type) {
        case WC_PUSHBUTTON: {
            // Enter presses the default button only where the layer navigates (resource
            // dialogs); code-built windows do Enter themselves.
            Fl_Button* b = (flags & CTL_FLAG_DEFAULT) && native_keys
                               ? static_cast<Fl_Button*>(
                                     new CtlButton<Fl_Return_Button>(x, y, w, h, native_keys))
                               : new CtlButton<Fl_Button>(x, y, w, h, native_keys);
            // Here the default flag changes only the look: the button gets another box but no
            // return shortcut.
            if ((flags & CTL_FLAG_DEFAULT) && !native_keys) {
                b->box(FL_ENGRAVED_BOX);
            }
            b->callback(ControlChanged);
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
            if (flags & CTL_FLAG_PASSWORD) {
                in->type(FL_SECRET_INPUT);
            }
            // The callback runs at each edit by the user. Setting value() from the program does
            // not run it, which keeps program changes silent.
            in->when(FL_WHEN_CHANGED);
            in->callback(ControlChanged);
            return in;
        }
        case WC_TEXT: {
            auto* box = new Fl_Box(x, y, w, h);
            Fl_Align a = FL_ALIGN_INSIDE | FL_ALIGN_CLIP | FL_ALIGN_WRAP;
            // With both justify flags set, right wins over center.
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
        case WC_LBOX:
        case WC_LISTBUTTON:
        case WC_LISTEDIT:
            return MakeListWidget(type, x, y, w, h, flags);
        default:
            return nullptr;
    }
}

// Pushes rec->title into the widget. Edits take it as their text and the other types as a label,
// while list boxes and list buttons ignore it because they show entries.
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
    // label() keeps the pointer and does not copy, so the text lives in ctl.label. Any change to
    // that string must be followed by this call, since its buffer may have moved.
    ctl.widget->label(ctl.label.c_str());
    // The parent repaints because a widget without a box of its own does not erase its old text.
    if (Fl_Group* g = ctl.widget->parent()) {
        g->redraw();
    }
}

}  // namespace

bool IsControlType(int32_t type) {
    // A range test, so it depends on the numeric order of the WC_ constants.
    return type >= WC_PUSHBUTTON && type <= WC_GROUPBOX;
}

// Climbs from the widget to the nearest owner, so the input inside a list edit resolves to the
// list edit itself. The first match decides: if its window is dead the answer is NULL_WIN, and the
// search goes no higher.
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
    // List boxes report only the double click, other controls only the two focus fields. What is
    // not filled in stays zero from the initialiser.
    if (rec->type == WC_LBOX) {
        ev.v.ctl.ci.v.lbox.dbl_click = dbl_click;
    } else {
        ev.v.ctl.ci.v.edit.focus_change = focus_change;
        ev.v.ctl.ci.v.edit.active = active;
    }
    // Dispatch stays last because the parent's handler is free to destroy this control, after
    // which rec must not be used.
    Dispatch(rec->parent, &ev);
}

// Takes the widget out of the map first, so that events during the teardown no longer find the
// control. Clearing ctl.widget at the end makes a second call do nothing.
void ReleaseControl(WinRecord* rec) {
    ControlState& ctl = *rec->ctl;
    if (ctl.widget) {
        Widgets().erase(ctl.widget);
        // The focus may sit on a child of a compound widget, such as the input of a list edit, so
        // containment counts too.
        if (Fl::focus() == ctl.widget ||
            (Fl::focus() && ctl.widget->as_group() && ctl.widget->contains(Fl::focus()))) {
            Fl::focus(nullptr);
        }
        if (Fl_Group* g = ctl.widget->parent()) {
            g->remove(ctl.widget);
            g->redraw();
        }
        // Deletion is deferred to FLTK's event loop, since this can run inside the widget's own
        // callback.
        Fl::delete_widget(ctl.widget);
        ctl.widget = nullptr;
    }
}

namespace {

bool HoldsKeyboard(Fl_Widget* w) {
    return Fl::focus() && (Fl::focus() == w || (w->as_group() && w->contains(Fl::focus())));
}

// A control of a dialog that held the keyboard went off or out of sight: FLTK drops the
// keyboard, and the window would hand it to its first control when it gets it back. It goes
// to the next control that can take it, in the dialog's order. Code-built windows choose
// themselves (a form's tab order).
void PassKeyboardOn(WinRecord* rec) {
    WinRecord* parent = Live(rec->parent);
    Fl_Widget* w = rec->ctl->widget;
    Fl_Group* pane = w->parent();
    if (!parent || !parent->resourceDialog || !pane) {
        return;
    }
    const int count = pane->children();
    const int at = pane->find(w);
    // Visits every other child once, wrapping round, and never the control itself: with 4 children
    // and the control at 2, the order is 3, 0, 1.
    for (int step = 1; step < count; ++step) {
        Fl_Widget* next = pane->child((at + step) % count);
        // take_focus() is both the test and the act. It fails on widgets that accept no keyboard,
        // such as plain labels, and the search moves on.
        if (next->visible() && next->active() && next->take_focus()) {
            SyncFocus();
            return;
        }
    }
}

}  // namespace

void ControlSetVisible(WinRecord* rec, bool visible) {
    Fl_Widget* w = rec->ctl->widget;
    // Must be asked before hide(), which makes FLTK drop the focus; afterwards there would be
    // nothing left to detect. Only the widget changes here, not rec->visible.
    const bool held = !visible && HoldsKeyboard(w);
    if (visible) {
        w->show();
    } else {
        w->hide();
    }
    if (Fl_Group* g = w->parent()) {
        g->redraw();
    }
    if (held) {
        PassKeyboardOn(rec);
    }
}

void ControlSetEnabled(WinRecord* rec, bool enabled) {
    Fl_Widget* w = rec->ctl->widget;
    // Asked before deactivate() for the same reason as in ControlSetVisible.
    const bool held = !enabled && HoldsKeyboard(w);
    if (enabled) {
        w->activate();
    } else {
        w->deactivate();
    }
    if (held) {
        PassKeyboardOn(rec);
    }
}

void ControlMove(WinRecord* rec, const RCT& rct) {
    WinRecord* parent = Live(rec->parent);
    if (!parent || !parent->pane) {
        return;
    }
    // An inverted rectangle collapses to zero size instead of going negative.
    int32_t w = std::max(0, rct.right - rct.left);
    int32_t h = std::max(0, rct.bottom - rct.top);
    // The program's rectangle for a drop-down includes its open list. The full height is
    // remembered in dropHeight, and the widget gets at most the closed height.
    if (rec->type == WC_LISTBUTTON || rec->type == WC_LISTEDIT) {
        rec->ctl->dropHeight = h;
        h = std::min(h, kListButtonHeight);
    }
    // The rectangle is relative to the parent's pane, while FLTK places widgets relative to the
    // window, so the pane's origin is added. ControlOuterRect subtracts it again.
    rec->ctl->widget->resize(parent->pane->x() + rct.left, parent->pane->y() + rct.top, w, h);
    parent->pane->redraw();
}

RCT ControlOuterRect(const WinRecord& rec) {
    WinRecord* parent = Live(rec.parent);
    Fl_Widget* w = rec.ctl->widget;
    int32_t ox = parent && parent->pane ? parent->pane->x() : 0;
    int32_t oy = parent && parent->pane ? parent->pane->y() : 0;
    // Gives back the height the program asked for: a list button moved to height 100 reports 100,
    // however short its closed widget is.
    int32_t h = std::max(w->h(), rec.ctl->dropHeight);
    // MakeRect takes top, left, bottom, right, so y comes before x.
    return xvt_layout::MakeRect(w->y() - oy, w->x() - ox, w->y() - oy + h, w->x() - ox + w->w());
}

// Edits are read from the widget, because typing does not update rec->title. A list button answers
// its selected entry, or an empty string when nothing valid is selected.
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
        // The first matching entry wins among duplicates; a title that matches none clears the
        // selection.
        rec->ctl->sel = it == e.end() ? -1 : static_cast<int32_t>(it - e.begin());
        Mirror(rec);
        return;
    }
    // ApplyLabel reads rec->title, not the argument, so the caller must have stored the new title
    // there first.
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
    } else if (auto* b = dynamic_cast<ListBrowser*>(w)) {
        b->SetFont(face, size);
    } else if (auto* m = dynamic_cast<Fl_Menu_*>(w)) {
        m->textfont(face);
        m->textsize(size);
        // Reached for list buttons, not for list edits: Fl_Input_Choice is a group rather than an
        // Fl_Menu_, hence its own branch below.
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

// Makes the record, then the widget, links the two, and only then applies font, text and flags,
// since those steps work through rec->ctl->widget. It refuses a parent that is dying or has no
// pane, and both scroll bar types.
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
    // A control starts with its parent's font; later changes to the parent's font are not followed
    // from here.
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
    // FLTK adds each new widget to the current group. With none set, the control joins no group by
    // accident and can be placed in the pane explicitly below.
    Fl_Group::current(nullptr);
    ctl.widget = MakeWidget(type, host->x() + rct.left, host->y() + rct.top, w, h, flags,
                            parent_rec->resourceDialog);
    if (auto* list = dynamic_cast<ListBrowser*>(ctl.widget)) {
        list->ShowEntriesOf(rec->ctl);
    }
    Fl_Group::current(saved);
    // Added in front of the window scroll bar, which stays the pane's last child.
    if (parent_rec->vbar) {
        host->insert(*ctl.widget, host->find(parent_rec->vbar));
    } else {
        host->add(ctl.widget);
    }
    Widgets()[ctl.widget] = win;
    // Creation order is kept here, and xvt_win_get_ctl searches in that order.
    parent_rec->children.push_back(win);
    ApplyControlFontDefault(rec);
    ApplyLabel(rec);
    if (flags & CTL_FLAG_NO_FOCUS) {
        ctl.widget->clear_visible_focus();
    }
    if (flags & CTL_FLAG_CHECKED) {
        // Both copies are set: ToggleClicked restores the button from ctl.checked, so a value set
        // on the widget alone would be lost at the first click.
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

void ApplyControlFontDefault(WinRecord* rec) {
    // With the default font this does nothing at all, so it cannot bring a control back from
    // another font; ControlApplyFont can.
    if (rec->font == xvt_layout::FontSpec{}) {
        return;  // FLTK's own default is the system font already
    }
    ControlApplyFont(rec);
}

}  // namespace kestrel::xvt_internal

// --- the API -------------------------------------------------------------------------------

namespace kestrel {

using namespace xvt_internal;

WINDOW xvt_ctl_create(int32_t type, const RCT* rct, const char* title, WINDOW parent,
                      uint32_t ctl_flags, long app_data, int32_t id) {
    return rct ? CreateControl(type, *rct, title, parent, ctl_flags, app_data, id) : NULL_WIN;
}

// Creates from this one definition only, whereas xvt_dlg_create_res walks a whole array up to
// W_NONE.
WINDOW xvt_ctl_create_def(const WIN_DEF* def, WINDOW parent, long app_data) {
    return def ? CreateControl(def->wtype, def->rct, def->text, parent, def->ctl_flags, app_data,
                               def->ctl_id)
               : NULL_WIN;
}

// Looks at direct children only. Child windows that are not controls are skipped, and with
// duplicate ids the control created first is returned.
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
    // 0 also stands for "not a control", so it cannot be told apart from a control whose id is 0.
    return rec ? rec->ctl->id : 0;
}

void xvt_ctl_set_checked(WINDOW ctl, BOOLEAN checked) {
    WinRecord* rec = Control(ctl);
    if (!rec || (rec->type != WC_CHECKBOX && rec->type != WC_RADIOBUTTON)) {
        return;
    }
    // State and widget change together, and no E_CONTROL follows because value() runs no callback.
    // Other control types are ignored.
    rec->ctl->checked = checked;
    static_cast<Fl_Button*>(rec->ctl->widget)->value(checked ? 1 : 0);
}

BOOLEAN xvt_ctl_is_checked(WINDOW ctl) {
    WinRecord* rec = Control(ctl);
    return rec && rec->ctl->checked;
}

// Clears the others first and then checks ctl, which need not be in the group. A null group leaves
// everything as it was, ctl included.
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

namespace {

Fl_Input_* EditOf(WINDOW ctl) {
    WinRecord* rec = Control(ctl);
    if (rec && rec->type == WC_EDIT) {
        return static_cast<Fl_Input_*>(rec->ctl->widget);
    }
    if (rec && rec->type == WC_LISTEDIT) {
        // A list edit's text belongs to its inner input, which is what the selection calls need.
        return static_cast<Fl_Input_Choice*>(rec->ctl->widget)->input();
    }
    return nullptr;
}

}  // namespace

void xvt_ctl_get_text_sel(WINDOW ctl, int32_t* start, int32_t* end) {
    Fl_Input_* in = EditOf(ctl);
    // FLTK counts bytes of UTF-8, the program characters: the lead bytes before each place.
    auto characters = [in](int bytes) {
        // For "é1", held as C3 A9 31, byte place 2 gives 1 character and place 3 gives 2. Start is
        // the mark and end the caret, so start can be the larger.
        std::string_view text(in->value(), static_cast<size_t>(std::min(bytes, in->size())));
        return static_cast<int32_t>(std::count_if(text.begin(), text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    };
    if (start) {
        *start = in ? characters(in->mark()) : 0;
    }
    if (end) {
        *end = in ? characters(in->position()) : 0;
    }
}

void xvt_ctl_set_text_sel(WINDOW ctl, int32_t start, int32_t end) {
    Fl_Input_* in = EditOf(ctl);
    if (!in) {
        return;
    }
    // Windows order: the caret goes to `end`, the mark stays at `start`. The program counts
    // characters of its single-byte text, FLTK bytes of the UTF-8 it holds.
    std::string_view text(in->value(), static_cast<size_t>(in->size()));
    // Negative places count as 0, and places past the text end at its length. In "é1", start 1 and
    // end 2 become mark 2 and caret 3.
    auto offset = [&](int32_t characters) {
        return static_cast<int>(
            xvt_text::Utf8OffsetOf(text, static_cast<size_t>(std::max(characters, 0))));
    };
    in->position(offset(end), offset(start));
}

}  // namespace kestrel
