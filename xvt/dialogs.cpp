// Resource dialogs (modal ones in a nested loop) and our own message boxes.

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>
#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "xvt/code_page.h"
#include "xvt/internal.h"
#include "xvt/resource.h"

namespace kestrel::xvt_internal {
namespace {

constexpr int32_t kBoxNote = 0;
constexpr int32_t kBoxWarning = 1;
constexpr int32_t kBoxError = 2;
constexpr int32_t kBoxAsk = 3;

__attribute__((format(printf, 1, 0))) std::string Format(const char* fmt, va_list args) {
    if (!fmt) {
        return {};
    }
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

const char* TitleOf(int32_t kind) {
    WinRecord* task = Live(L().task);
    if (task && !task->title.empty()) {
        return task->title.c_str();
    }
    switch (kind) {
        case kBoxWarning:
            return "Warning";
        case kBoxError:
            return "Error";
        default:
            return "Note";
    }
}

// A box's button: Enter presses it while it has the focus, as Space does. Only when no button
// has the focus does Enter go on to the default (the first button, which takes it as a
// shortcut).
template <class Base>
class BoxButton : public Base {
  public:
    BoxButton(int x, int y, int w, int h) : Base(x, y, w, h) {}
    int handle(int event) override {
        if (event == FL_KEYBOARD && Fl::focus() == this &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            this->simulate_key_action();
            this->do_callback();
            return 1;
        }
        return Base::handle(event);
    }
};

// The button that Esc and the close box answer: the one that changes nothing. That is "Cancel"
// wherever it stands, else "No"; a box without either answers its last button (a note's "OK").
int32_t CancellingButton(const std::vector<std::string>& buttons) {
    for (const char* cancel : {"Cancel", "No"}) {
        for (size_t n = 0; n < buttons.size(); ++n) {
            if (strcasecmp(buttons[n].c_str(), cancel) == 0) {
                return static_cast<int32_t>(n);
            }
        }
    }
    return buttons.empty() ? 0 : static_cast<int32_t>(buttons.size()) - 1;
}

// The row of a box's buttons: of one size, at least the usual one, each wide enough for its
// label with room on both sides (the default button's beside its return arrow, which takes a
// square of the button's height at its right), standing at the box's bottom right.
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 10;
constexpr int kButtonRowMargin = 15;
constexpr int kLabelRoom = 10;  // on each side of a label

int ButtonWidth(const std::vector<Fl_Button*>& buttons) {
    int width = kButtonWidth;
    for (size_t n = 0; n < buttons.size(); ++n) {
        int lw = 0, lh = 0;
        buttons[n]->measure_label(lw, lh);
        const int arrow = n == 0 ? kButtonHeight : 0;
        width = std::max(width, lw + 2 * kLabelRoom + arrow);
    }
    return width;
}

// The box as a plain FLTK window; the answer is the index of the button pressed; Esc and the
// close box answer the cancelling button.
class MessageBox : public Fl_Double_Window {
  public:
    MessageBox(const std::string& text, const std::vector<std::string>& buttons, const char* title)
        : Fl_Double_Window(400, 150) {
        label_ = xvt_text::ToFltk(xvt_res::WidgetLabel(text.c_str(), false));
        auto* message = new Fl_Box(20, 15, 360, 20);
        message->label(label_.c_str());
        message->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_WRAP | FL_ALIGN_TOP);
        std::vector<Fl_Button*> row;
        for (size_t n = 0; n < buttons.size(); ++n) {
            buttonLabels_.push_back(
                xvt_text::ToFltk(xvt_res::WidgetLabel(buttons[n].c_str(), false)));
            Fl_Button* b = n == 0 ? static_cast<Fl_Button*>(new BoxButton<Fl_Return_Button>(
                                        0, 0, kButtonWidth, kButtonHeight))
                                  : new BoxButton<Fl_Button>(0, 0, kButtonWidth, kButtonHeight);
            b->label(buttonLabels_.back().c_str());
            b->callback(Pressed, reinterpret_cast<void*>(n));
            row.push_back(b);
        }
        end();
        const int count = static_cast<int>(row.size());
        const int bw = ButtonWidth(row);
        const int rowWidth = count * bw + std::max(0, count - 1) * kButtonGap;
        fl_font(FL_HELVETICA, 14);
        int tw = 340, th = 0;
        fl_measure(label_.c_str(), tw, th, 0);
        tw = std::max(tw, 200);
        const int width = std::max(tw + 40, rowWidth + 2 * kButtonRowMargin);
        if (width > tw + 40) {  // widened for the buttons: the text may take fewer lines
            tw = width - 40;
            th = 0;
            fl_measure(label_.c_str(), tw, th, 0);
        }
        const int height = th + 30 + 45;
        size(width, height);
        message->resize(20, 15, width - 40, th + 10);
        int x = width - kButtonRowMargin - rowWidth;
        for (Fl_Button* b : row) {
            b->resize(x, height - 40, bw, kButtonHeight);
            x += bw + kButtonGap;
        }
        copy_label(xvt_text::ToFltk(title).c_str());
        cancel_ = CancellingButton(buttons);
        callback([](Fl_Widget* w, void*) {
            auto* box = static_cast<MessageBox*>(w);
            box->Answer(box->cancel_);
        });
        set_modal();
    }
    static void Pressed(Fl_Widget* b, void* index) {
        static_cast<MessageBox*>(b->window())
            ->Answer(static_cast<int32_t>(reinterpret_cast<intptr_t>(index)));
    }
    void Answer(int32_t index) {
        answer_ = index;
        WakeNestedLoops();
    }
    int32_t answer_ = -1;

  private:
    int32_t cancel_ = 0;
    std::string label_;
    std::deque<std::string> buttonLabels_;
};

int32_t ShowBox(int32_t kind, const std::string& text, std::vector<std::string> buttons) {
    Layer& layer = L();
    int32_t answer = 0;
    if (layer.boxResponder) {
        answer = layer.boxResponder(kind, text, buttons);
        if (answer < 0) {
            answer = CancellingButton(buttons);  // the script pressed Esc
        } else if (answer >= static_cast<int32_t>(buttons.size())) {
            answer = 0;
        }
    } else if (layer.running && layer.displayOpen) {
        // The keyboard goes back where it was once the box is answered, the caret with it.
        Fl_Widget_Tracker focused(Fl::focus());
        auto box = std::make_unique<MessageBox>(text, buttons, TitleOf(kind));
        box->position(std::max(0, (ScreenWidth() - box->w()) / 2),
                      std::max(0, (ScreenHeight() - box->h()) / 2));
        box->show();
        MakeTransientForWindowBelow(box.get());
        box->child(1)->take_focus();  // the default button
        ++layer.modalBoxes;
        MessageBox* raw = box.get();
        RunNestedLoop([raw] { return raw->answer_ >= 0; });
        if (layer.modalBoxes > 0) {
            --layer.modalBoxes;
        }
        answer = std::max(0, raw->answer_);
        box->hide();
        if (Fl_Widget* back = focused.widget(); back && back->visible_r() && back->active_r() &&
                                                back->window() && back->window()->shown()) {
            Fl::focus(back);
            SyncFocus();
        }
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());  // no display: the text still shows
    }
    layer.boxLog.emplace_back(kind, text, std::move(buttons), answer);
    return answer;
}

}  // namespace

xvt_res::DialogBase DialogBaseUnits() {
    static xvt_res::DialogBase measured{0, 0};
    if (measured.x > 0) {
        return measured;
    }
    if (!L().displayOpen) {
        return xvt_res::DialogBase{7, 16};  // no font to measure: the system font's usual size
    }
    SelectFont(xvt_layout::kSystemFont);  // the dialog font
    measured = xvt_res::DialogBaseOf(static_cast<int32_t>(fl_width(xvt_res::kBaseAlphabet) + 0.5),
                                     fl_height());
    return measured;
}

}  // namespace kestrel::xvt_internal

namespace kestrel {

using namespace xvt_internal;

WIN_DEF* xvt_res_get_dlg_def(int32_t rid) {
    const xvt_res::DialogTemplate* t = xvt_res::FindDialog(rid);
    return t ? xvt_res::BuildWinDef(*t, DialogBaseUnits()) : nullptr;
}

void xvt_res_free_win_def(WIN_DEF* def) {
    xvt_res::FreeWinDef(def);
}

WINDOW xvt_dlg_create_res(int32_t type, int32_t rid, EVENT_MASK mask, EVENT_HANDLER eh,
                          long app_data) {
    Layer& layer = L();
    if (!layer.running || (type != W_MODAL && type != W_MODELESS)) {
        return NULL_WIN;
    }
    std::unique_ptr<WIN_DEF, void (*)(WIN_DEF*)> def(xvt_res_get_dlg_def(rid), xvt_res::FreeWinDef);
    if (!def) {
        return NULL_WIN;
    }
    int32_t w = def.get()[0].rct.right - def.get()[0].rct.left;
    int32_t h = def.get()[0].rct.bottom - def.get()[0].rct.top;
    int32_t top = std::max(0, (ScreenHeight() - h) / 2);
    int32_t left = std::max(0, (ScreenWidth() - w) / 2);
    RCT rct = xvt_layout::MakeRect(top, left, top + h, left + w);
    WINDOW win = MakeWindow(type, &rct, def.get()[0].text, 0, layer.screen,
                            WSF_INVISIBLE | WSF_CLOSE, mask, eh, app_data);
    WinRecord* rec = Live(win);
    if (!rec) {
        return NULL_WIN;
    }
    rec->resourceDialog = true;
    rec->rid = rid;
    rec->dialogStyle = true;
    for (const WIN_DEF* d = def.get() + 1; d->wtype != W_NONE; ++d) {
        CreateControl(d->wtype, d->rct, d->text, win, d->ctl_flags, 0, d->ctl_id);
    }
    def.reset();
    bool modal = type == W_MODAL;
    if (modal) {
        layer.modal.push_back(win);
        rec->top->set_modal();
    }
    if (!StartWindow(win)) {
        return win;  // destroyed in its E_CREATE
    }
    if (WinRecord* after = Live(win); after && !after->visible) {
        xvt_vobj_set_visible(win, true);
    }
    auto hook = layer.dialogOpenHooks.find(rid);
    if (hook != layer.dialogOpenHooks.end() && Live(win)) {
        auto fn = hook->second;  // the hook may replace itself
        fn(win);
    }
    if (modal) {
        RunNestedLoop([win] { return !Live(win); });
    }
    return win;
}

void xvt_dm_post_note(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = Format(fmt, args);
    va_end(args);
    ShowBox(kBoxNote, text, {"OK"});
}

void xvt_dm_post_error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = Format(fmt, args);
    va_end(args);
    ShowBox(kBoxError, text, {"OK"});
}

void xvt_dm_post_warning(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = Format(fmt, args);
    va_end(args);
    ShowBox(kBoxWarning, text, {"OK"});
}

int32_t xvt_dm_post_ask(const char* b1, const char* b2, const char* b3, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = Format(fmt, args);
    va_end(args);
    std::vector<std::string> buttons;
    for (const char* b : {b1, b2, b3}) {
        if (b) {
            buttons.emplace_back(b);
        }
    }
    if (buttons.empty()) {
        buttons.emplace_back("OK");
    }
    return ShowBox(kBoxAsk, text, std::move(buttons));
}

}  // namespace kestrel
