#pragma once

// The toolkit layer: the C-style window API the window classes are written against, over FLTK.
// Only the user-interface thread may call it, except where a function says otherwise
// (see xvt/native.h for the three thread-safe entry points).

#include <cstddef>
#include <cstdint>

namespace kestrel {

// Opaque, copyable window handle: an index into the layer's handle table plus a generation, so
// a handle that outlived its window is recognised and every call on it does nothing.
struct XvtWindowTag;
using WINDOW = XvtWindowTag*;
inline constexpr WINDOW NULL_WIN = nullptr;

using BOOLEAN = bool;
inline constexpr bool TRUE = true;
inline constexpr bool FALSE = false;

// Colours: palette index in the top byte, then red, green and blue. The top byte is ignored.
using COLOR = uint32_t;
inline constexpr COLOR COLOR_RED = 0x01FF0000;
inline constexpr COLOR COLOR_GREEN = 0x0200FF00;
inline constexpr COLOR COLOR_BLUE = 0x030000FF;
inline constexpr COLOR COLOR_CYAN = 0x0400FFFF;
inline constexpr COLOR COLOR_MAGENTA = 0x05FF00FF;
inline constexpr COLOR COLOR_YELLOW = 0x06FFFF00;
inline constexpr COLOR COLOR_BLACK = 0x07000000;
inline constexpr COLOR COLOR_DKGRAY = 0x08404040;
inline constexpr COLOR COLOR_GRAY = 0x09808080;
inline constexpr COLOR COLOR_LTGRAY = 0x0AC0C0C0;
inline constexpr COLOR COLOR_WHITE = 0x0BFFFFFF;

// Rectangle in the order top, left, bottom, right; right and bottom are exclusive.
struct RCT {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
struct PNT {
    int16_t h;
    int16_t v;
};

// A wider coordinate held to the int16_t range of RCT and PNT: it clamps, never wraps. The
// parameters are 64-bit so that a sum of 32-bit values reaches here whole.
constexpr int16_t ClampCoordinate(int64_t v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}
constexpr RCT MakeRect(int64_t top, int64_t left, int64_t bottom, int64_t right) {
    return RCT{ClampCoordinate(top), ClampCoordinate(left), ClampCoordinate(bottom),
               ClampCoordinate(right)};
}
constexpr PNT MakePoint(int64_t h, int64_t v) {
    return PNT{ClampCoordinate(h), ClampCoordinate(v)};
}

// Window types; 12 to 22 are the control types.
enum WIN_TYPE : int32_t {
    W_NONE = 0,
    W_DOC = 1,
    W_PLAIN = 2,
    W_CHILD = 7,
    W_MODAL = 10,
    W_MODELESS = 11,
    WC_PUSHBUTTON = 12,
    WC_RADIOBUTTON = 13,
    WC_CHECKBOX = 14,
    WC_HSCROLL = 15,
    WC_VSCROLL = 16,
    WC_EDIT = 17,
    WC_TEXT = 18,
    WC_LBOX = 19,
    WC_LISTBUTTON = 20,
    WC_LISTEDIT = 21,
    WC_GROUPBOX = 22,
    W_TASK = 100,    // the task window (layer record only)
    W_SCREEN = 101,  // the screen pseudo-window
};
inline constexpr int32_t WD_MODAL = W_MODAL;

// Window flags. Only WSF_VSCROLL carries a fixed meaning; 0x10 and 0x80 are accepted and ignored.
inline constexpr uint32_t WSF_SIZE = 0x1;
inline constexpr uint32_t WSF_CLOSE = 0x2;
inline constexpr uint32_t WSF_VSCROLL = 0x8;
inline constexpr uint32_t WSF_INVISIBLE = 0x800;

// Events. The numbers fix the mask bits: an event is delivered only when bit (1 << type) is set.
enum EVENT_TYPE : int32_t {
    E_CREATE = 0,
    E_DESTROY = 1,
    E_FOCUS = 2,
    E_SIZE = 3,
    E_UPDATE = 4,
    E_CLOSE = 5,
    E_MOUSE_DOWN = 6,
    E_MOUSE_UP = 7,
    E_MOUSE_MOVE = 8,
    E_MOUSE_DBL = 9,
    E_CHAR = 10,
    E_VSCROLL = 11,
    E_HSCROLL = 12,
    E_COMMAND = 13,
    E_FONT = 14,
    E_CONTROL = 15,
    E_TIMER = 16,
    E_QUIT = 17,
    E_HELP = 18,
    E_USER = 19,
};
inline constexpr int32_t kEventTypeCount = 20;

using EVENT_MASK = uint32_t;
inline constexpr EVENT_MASK EM_NONE = 0;
inline constexpr EVENT_MASK EM_ALL = 0xFFFFFFFFu;
constexpr EVENT_MASK EventBit(int32_t type) {
    return EVENT_MASK{1} << type;
}

// Scroll-bar requests (E_VSCROLL, E_HSCROLL).
enum SCROLL_CONTROL : int32_t {
    SC_NONE = 0,
    SC_LINE_UP = 1,
    SC_LINE_DOWN = 2,
    SC_PAGE_UP = 3,
    SC_PAGE_DOWN = 4,
    SC_THUMB = 5,
    SC_THUMBTRACK = 6,
};

struct CONTROL_INFO {
    int32_t type;  // the control's WIN_TYPE
    WINDOW win;
    union {
        struct {
            BOOLEAN focus_change;
            BOOLEAN active;
        } edit;
        struct {
            BOOLEAN dbl_click;
        } lbox;
        struct {
            int32_t what;  // SCROLL_CONTROL
            int32_t pos;
        } scroll;
    } v;
};

struct EVENT {
    int32_t type;  // EVENT_TYPE
    union {
        struct {
            int32_t width;
            int32_t height;
        } size;
        struct {
            RCT rct;  // bounding box of the region being painted
        } update;
        struct {
            PNT where;
            BOOLEAN shift;
            BOOLEAN control;
            int32_t button;  // 0 left
        } mouse;
        struct {
            int32_t ch;
            BOOLEAN shift;
            BOOLEAN control;
        } chr;
        BOOLEAN active;  // E_FOCUS
        BOOLEAN query;   // E_QUIT
        struct {
            int32_t what;  // SCROLL_CONTROL
            int32_t pos;
        } scroll;
        struct {
            int32_t tag;
            BOOLEAN shift;
            BOOLEAN control;
        } cmd;
        struct {
            int32_t id;
            CONTROL_INFO ci;
        } ctl;
        struct {
            long id;
        } timer;
        struct {
            long id;
            void* ptr;
        } user;
    } v;
};

using EVENT_HANDLER = long (*)(WINDOW, EVENT*);

// Drawing tools.
enum PAT_STYLE : int32_t { PAT_NONE = 0, PAT_HOLLOW = 1, PAT_SOLID = 2 };
enum PEN_STYLE : int32_t { P_SOLID = 0 };
enum DRAW_MODE : int32_t { M_COPY = 0, M_XOR = 2 };

struct CPEN {
    int16_t width;
    int32_t pat;  // PAT_STYLE
    int32_t style;
    COLOR color;
};
struct CBRUSH {
    int32_t pat;  // PAT_STYLE
    COLOR color;
};
struct DRAW_CTOOLS {
    CPEN pen;
    CBRUSH brush;
    int32_t mode;  // DRAW_MODE
    COLOR fore_color;
    COLOR back_color;
    BOOLEAN opaque_text;
};

// Standard pens and brushes (xvt_dwin_set_std_cpen / _cbrush).
inline constexpr int32_t TL_PEN_BLACK = 1;   // black, 1 pixel
inline constexpr int32_t TL_PEN_HOLLOW = 2;  // no outline
inline constexpr int32_t TL_PEN_WHITE = 4;   // white, 1 pixel
inline constexpr int32_t TL_BRUSH_BLACK = 0;
inline constexpr int32_t TL_BRUSH_WHITE = 1;

// Fonts: the caller owns every FONT_OBJ it gets and releases it with xvt_font_destroy.
struct XvtFont;
using FONT_OBJ = XvtFont*;
inline constexpr uint32_t XVT_FS_NONE = 0;
inline constexpr uint32_t XVT_FS_BOLD = 1;

// Attributes (xvt_vobj_get_attr / set_attr).
inline constexpr int32_t ATTR_CTL_BUTTON_HEIGHT = 200;
inline constexpr int32_t ATTR_CTL_LISTBUTTON_HEIGHT = 202;
inline constexpr int32_t ATTR_CTL_VERT_SBAR_WIDTH = 204;
inline constexpr int32_t ATTR_CTL_LIST_LINE_HEIGHT = 205;
inline constexpr int32_t ATTR_CTL_ROW_HEIGHT = 206;
inline constexpr int32_t ATTR_SCREEN_WINDOW = 300;
inline constexpr int32_t ATTR_TASK_WINDOW = 301;
inline constexpr int32_t ATTR_SCREEN_HEIGHT = 400;
inline constexpr int32_t ATTR_SCREEN_WIDTH = 401;
inline constexpr int32_t ATTR_DOCFRAME_WIDTH = 500;
inline constexpr int32_t ATTR_DOCFRAME_HEIGHT = 501;
inline constexpr int32_t ATTR_DLGFRAME_WIDTH = 502;
inline constexpr int32_t ATTR_DLGFRAME_HEIGHT = 503;
inline constexpr int32_t ATTR_MENU_HEIGHT = 506;
inline constexpr int32_t ATTR_TITLE_HEIGHT = 507;
inline constexpr int32_t ATTR_NATIVE_WINDOW = 602;
inline constexpr int32_t ATTR_NATIVE_MESSAGE_HOOK = 703;
inline constexpr int32_t ATTR_SUPPRESS_UPDATE_CHECK = 704;
inline constexpr int32_t ATTR_APP_FLAG_10008 = 10008;
inline constexpr int32_t ATTR_CREATION_HOOK = 10019;

// Called for the next window created with its creation data (a record whose first 32-bit word
// carries style bits); attribute 10019. Bit 0 set: a dialog-style top-level (fixed size).
using XVT_CREATION_HOOK = void (*)(void* creation_data);
inline constexpr uint32_t kCreationDialogStyle = 0x1;

struct XVT_CONFIG {
    int32_t menu_bar_rid;
    int32_t about_box_rid;
    const char* base_appl_name;
    const char* appl_name;
    const char* taskwin_title;
};

// --- application -------------------------------------------------------------------------

// Opens the display, creates the task window (E_CREATE, then E_SIZE to task_eh) and runs the
// event loop on the calling thread until the task window is destroyed. The handler may be
// null. Returns at once when the display cannot be opened.
void xvt_app_create(int argc, char** argv, unsigned long flags, EVENT_HANDLER task_eh,
                    XVT_CONFIG* config);
// Answers a query E_QUIT: sends E_QUIT with the query flag off to the task window.
void xvt_app_allow_quit();
// Destroys the application (the task window).
void xvtv_app_destroy();

// --- windows and objects -------------------------------------------------------------------

[[nodiscard]] WINDOW xvt_win_create(int32_t type, const RCT* rct, const char* title,
                                    int32_t menu_rid, WINDOW parent, uint32_t flags,
                                    EVENT_MASK mask, EVENT_HANDLER eh, long app_data);
long xvt_win_dispatch_event(WINDOW win, EVENT* ev);
EVENT_MASK xvt_win_get_event_mask(WINDOW win);
void xvt_win_set_event_mask(WINDOW win, EVENT_MASK mask);

// The screen pseudo-window and the task window (attributes 300 and 301); NULL_WIN when the
// layer does not run.
WINDOW xvt_win_get_screen();
WINDOW xvt_win_get_task();

// Queues E_USER (v.user.id, v.user.ptr) for the window: delivered on the user-interface thread
// through its handler and mask, in order with native posted messages (xvt/native.h), also
// inside nested loops. Any thread. False, and nothing queued, when the window is gone; an event
// whose window goes (or whose app data is cleared) before delivery is dropped and handed to the
// native drop handler as message native::kPostedUserEvent (wparam the id, lparam the pointer).
[[nodiscard]] BOOLEAN xvt_win_post_user(WINDOW win, long id, void* ptr);

void xvt_vobj_destroy(WINDOW win);
long xvt_vobj_get_data(WINDOW win);
void xvt_vobj_set_data(WINDOW win, long data);
void xvt_vobj_set_visible(WINDOW win, BOOLEAN visible);
BOOLEAN xvt_vobj_is_valid(WINDOW win);
void xvt_vobj_set_enabled(WINDOW win, BOOLEAN enabled);
void xvt_vobj_move(WINDOW win, const RCT* rct);
RCT* xvt_vobj_get_client_rect(WINDOW win, RCT* rct);
RCT* xvt_vobj_get_outer_rect(WINDOW win, RCT* rct);
WINDOW xvt_vobj_get_parent(WINDOW win);
int32_t xvt_vobj_get_type(WINDOW win);
// Copies the title into buf (at most sz bytes, always terminated); returns buf, or null.
[[nodiscard]] char* xvt_vobj_get_title(WINDOW win, char* buf, int32_t sz);
void xvt_vobj_set_title(WINDOW win, const char* title);
long xvt_vobj_get_attr(WINDOW win, int32_t attr);
void xvt_vobj_set_attr(WINDOW win, int32_t attr, long value);

BOOLEAN xvt_rect_has_point(const RCT* rct, PNT pnt);
BOOLEAN xvt_rect_is_empty(const RCT* rct);

// --- drawing ----------------------------------------------------------------------------

DRAW_CTOOLS* xvt_dwin_get_draw_ctools(WINDOW win, DRAW_CTOOLS* ctools);
void xvt_dwin_set_draw_ctools(WINDOW win, const DRAW_CTOOLS* ctools);
void xvt_dwin_set_std_cpen(WINDOW win, int32_t std_pen);
void xvt_dwin_set_std_cbrush(WINDOW win, int32_t std_brush);
void xvt_dwin_set_cpen(WINDOW win, const CPEN* pen);
void xvt_dwin_set_cbrush(WINDOW win, const CBRUSH* brush);
void xvt_dwin_set_draw_mode(WINDOW win, int32_t mode);
void xvt_dwin_set_fore_color(WINDOW win, COLOR color);
void xvt_dwin_set_back_color(WINDOW win, COLOR color);

void xvt_dwin_clear(WINDOW win, COLOR color);
void xvt_dwin_draw_rect(WINDOW win, const RCT* rct);
void xvt_dwin_draw_oval(WINDOW win, const RCT* rct);
void xvt_dwin_draw_polygon(WINDOW win, const PNT* points, int32_t count);
void xvt_dwin_draw_set_pos(WINDOW win, PNT pnt);
PNT xvt_dwin_get_pos(WINDOW win);
void xvt_dwin_draw_line(WINDOW win, PNT pnt);
// y is the baseline; len -1 draws the whole text.
void xvt_dwin_draw_text(WINDOW win, int32_t x, int32_t y, const char* s, int32_t len);

void xvt_dwin_invalidate_rect(WINDOW win, const RCT* rct);  // null: the whole client area
BOOLEAN xvt_dwin_is_update_needed(WINDOW win, const RCT* rct);
void xvt_dwin_update(WINDOW win);
void xvt_dwin_scroll_rect(WINDOW win, const RCT* rct, int32_t dh, int32_t dv);

// --- fonts ------------------------------------------------------------------------------

void xvt_dwin_set_font_native_desc(WINDOW win, const char* desc);
void xvt_dwin_get_font_metrics(WINDOW win, int32_t* leading, int32_t* ascent, int32_t* descent);
int32_t xvt_dwin_get_text_width(WINDOW win, const char* s, int32_t len);
int32_t xvt_dwin_get_font_size(WINDOW win);            // pixels
[[nodiscard]] FONT_OBJ xvt_dwin_get_font(WINDOW win);  // a copy, owned by the caller
void xvt_dwin_set_font(WINDOW win, FONT_OBJ font);
[[nodiscard]] FONT_OBJ xvt_font_create();
void xvt_font_set_family(FONT_OBJ font, const char* family);
void xvt_font_set_size(FONT_OBJ font, int32_t points);
void xvt_font_set_style(FONT_OBJ font, uint32_t style);
void xvt_font_destroy(FONT_OBJ font);

// --- timers, odds and ends ------------------------------------------------------------------

// A repeating timer for the window (E_TIMER while the mask holds bit 16); 0 on failure.
[[nodiscard]] long xvt_timer_create(WINDOW win, int32_t interval_ms);
void xvt_timer_destroy(long id);

void xvt_scr_set_busy_cursor();
// The cursor a top-level window shows from now on (over it and its children), until it is set
// again: CURSOR_WAIT while the window waits for its server, CURSOR_ARROW otherwise.
typedef int32_t CURSOR;
#define CURSOR_ARROW 0
#define CURSOR_WAIT 1
void xvt_win_set_cursor(WINDOW win, CURSOR cursor);
void xvt_scr_beep();

// Text-edit objects are never created; always FALSE.
BOOLEAN xvt_tx_process_event(WINDOW win, EVENT* ev);

// --- controls ---------------------------------------------------------------------------------

// Control flags (xvt_ctl_create, WIN_DEF::ctl_flags).
inline constexpr uint32_t CTL_FLAG_DISABLED = 0x1;
inline constexpr uint32_t CTL_FLAG_CHECKED = 0x2;
inline constexpr uint32_t CTL_FLAG_INVISIBLE = 0x4;
inline constexpr uint32_t CTL_FLAG_DEFAULT = 0x8;
inline constexpr uint32_t CTL_FLAG_MULTIPLE = 0x10;  // list box with several selected items
inline constexpr uint32_t CTL_FLAG_JUST_RIGHT = 0x20;
inline constexpr uint32_t CTL_FLAG_JUST_CENTER = 0x40;
inline constexpr uint32_t CTL_FLAG_PASSWORD = 0x80;    // edit field that shows its text masked
inline constexpr uint32_t CTL_FLAG_NO_FOCUS = 0x8000;  // never takes the keyboard focus

// One window or control of a definition; an array of them ends with an entry of type W_NONE.
// From xvt_res_get_dlg_def the first entry is the dialog itself (W_MODAL or W_MODELESS) and the
// texts belong to the array (xvt_res_free_win_def).
struct WIN_DEF {
    int32_t wtype;  // WIN_TYPE
    RCT rct;        // pixels; controls in the parent's client coordinates
    char* text;
    int32_t ctl_id;
    uint32_t ctl_flags;
};

// A control of the type (WC_PUSHBUTTON ... WC_GROUPBOX) in the parent's client area; it gets no
// E_CREATE, its events reach the parent as E_CONTROL. NULL_WIN when refused.
[[nodiscard]] WINDOW xvt_ctl_create(int32_t type, const RCT* rct, const char* title, WINDOW parent,
                                    uint32_t ctl_flags, long app_data, int32_t id);
[[nodiscard]] WINDOW xvt_ctl_create_def(const WIN_DEF* def, WINDOW parent, long app_data);
WINDOW xvt_win_get_ctl(WINDOW win, int32_t id);  // NULL_WIN when there is none
int32_t xvt_ctl_get_id(WINDOW ctl);

void xvt_ctl_set_checked(WINDOW ctl, BOOLEAN checked);
BOOLEAN xvt_ctl_is_checked(WINDOW ctl);
// Checks `ctl` and clears every other button of the array.
void xvt_ctl_check_radio_button(WINDOW ctl, const WINDOW* group, int32_t count);
// Caret (start == end) or selection of an edit, in characters (bytes of the single-byte text).
void xvt_ctl_set_text_sel(WINDOW ctl, int32_t start, int32_t end);
// The same read back: the mark in `start`, the caret in `end`; both 0 for what is no edit.
void xvt_ctl_get_text_sel(WINDOW ctl, int32_t* start, int32_t* end);

// Lists (list boxes, list buttons, list edits). Program changes send no events.
[[nodiscard]] BOOLEAN xvt_list_add(WINDOW ctl, int32_t index,
                                   const char* text);  // index -1: at the end
[[nodiscard]] BOOLEAN xvt_list_rem(WINDOW ctl, int32_t index);
[[nodiscard]] BOOLEAN xvt_list_clear(WINDOW ctl);
int32_t xvt_list_count_all(WINDOW ctl);
int32_t xvt_list_count_sel(WINDOW ctl);
BOOLEAN xvt_list_is_sel(WINDOW ctl, int32_t index);
int32_t xvt_list_get_sel_index(WINDOW ctl);  // the first selected; -1 when none
// Selects (or clears) the entry; index -1 with FALSE clears every selection.
void xvt_list_set_sel(WINDOW ctl, int32_t index, BOOLEAN selected);
// Copies the entry (at most len - 1 bytes, terminated); returns buf, or null when refused.
[[nodiscard]] char* xvt_list_get_elt(WINDOW ctl, int32_t index, char* buf, int32_t len);
[[nodiscard]] char* xvt_list_get_first_sel(WINDOW ctl, char* buf, int32_t len);
// Between suspend and resume the widget is not updated (bulk adds); resume shows the result.
void xvt_list_suspend(WINDOW ctl);
void xvt_list_resume(WINDOW ctl);

// The window scroll bar (window flag WSF_VSCROLL). It only reports requests as E_VSCROLL; the
// program sets the position after each one.
enum SCROLL_TYPE : int32_t { HSCROLL = 0, VSCROLL = 1, HVSCROLL = 2 };
void xvt_sbar_set_range(WINDOW win, int32_t type, int32_t min, int32_t max);
void xvt_sbar_set_pos(WINDOW win, int32_t type, int32_t pos);
void xvt_sbar_set_proportion(WINDOW win, int32_t type, int32_t proportion);
int32_t xvt_sbar_get_pos(WINDOW win, int32_t type);
void xvt_sbar_get_range(WINDOW win, int32_t type, int32_t* min, int32_t* max);
int32_t xvt_sbar_get_proportion(WINDOW win, int32_t type);

// --- focus and pointer ----------------------------------------------------------------------

// Keys of E_CHAR beyond the characters (which are 1 to 255).
inline constexpr int32_t K_TAB = 9;
inline constexpr int32_t K_ENTER = 13;
inline constexpr int32_t K_ESC = 27;
inline constexpr int32_t K_UP = 301;
inline constexpr int32_t K_DOWN = 302;
inline constexpr int32_t K_RIGHT = 303;
inline constexpr int32_t K_LEFT = 304;
inline constexpr int32_t K_PREV = 305;  // page up
inline constexpr int32_t K_NEXT = 306;  // page down
inline constexpr int32_t K_BTAB = 315;

void xvt_scr_set_focus_vobj(WINDOW win);
WINDOW xvt_scr_get_focus_vobj();
WINDOW xvt_scr_get_focus_topwin();
// Every mouse event goes to the window until released (or the window goes).
void xvt_win_trap_pointer(WINDOW win);
void xvt_win_release_pointer();

// --- menus and resources ---------------------------------------------------------------------

// A menu tree: arrays ended by an entry with tag 0. Texts keep their "~" mnemonic marks. Trees
// from xvt_menu_get_tree are allocated with malloc (texts with strdup, arrays with calloc) and
// released with xvt_res_free_menu_tree; a tree given to xvt_menu_set_tree is copied.
struct MENU_ITEM {
    int32_t tag;
    char* text;
    int16_t mkey;  // the mnemonic letter, 0 when none
    BOOLEAN enabled;
    BOOLEAN checked;
    BOOLEAN checkable;
    BOOLEAN separator;
    MENU_ITEM* child;
};

[[nodiscard]] MENU_ITEM* xvt_menu_get_tree(WINDOW win);  // null when the window has no menu bar
void xvt_menu_set_tree(WINDOW win, const MENU_ITEM* tree);
void xvt_res_free_menu_tree(MENU_ITEM* tree);
[[nodiscard]] MENU_ITEM* xvt_res_get_menu(int32_t rid);  // a copy of the resource's tree, or null
void xvt_menu_set_item_enabled(WINDOW win, int32_t tag, BOOLEAN enabled);
void xvt_menu_set_item_checked(WINDOW win, int32_t tag, BOOLEAN checked);
void xvt_menu_set_item_title(WINDOW win, int32_t tag, const char* title);
void xvt_menu_update(WINDOW win);
// The item's data text number `index` of menu resource `rid` (malloc'd, freed by the caller);
// null when there is none.
[[nodiscard]] char* xvt_res_get_menu_data(int32_t rid, int32_t tag, int32_t index);

// The dialog template `rid` in pixels (see WIN_DEF); null when there is none.
[[nodiscard]] WIN_DEF* xvt_res_get_dlg_def(int32_t rid);
void xvt_res_free_win_def(WIN_DEF* def);

// Builds the dialog of template `rid` with its controls (hidden; E_CREATE with every control
// there), shows it and, for WD_MODAL, runs a nested loop until it is destroyed (other windows
// take no input; posted messages and timers go on). Returns the dialog's handle (stale once a
// modal dialog returns), or NULL_WIN when refused.
[[nodiscard]] WINDOW xvt_dlg_create_res(int32_t type, int32_t rid, EVENT_MASK mask,
                                        EVENT_HANDLER eh, long app_data);

// --- message boxes ----------------------------------------------------------------------------

// Modal boxes with printf-style texts; post_ask returns the index (0, 1, 2) of the button
// pressed. The first is the default: Enter presses the focused button, which is the first until
// the user moves the focus. Esc and the close box answer the button that changes nothing:
// "Cancel" wherever it stands, else "No", else the last button.
void xvt_dm_post_note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void xvt_dm_post_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void xvt_dm_post_warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[nodiscard]] int32_t xvt_dm_post_ask(const char* b1, const char* b2, const char* b3,
                                      const char* fmt, ...) __attribute__((format(printf, 4, 5)));

// A WINDOW kept in a byte buffer (at least sizeof(WINDOW) bytes).
void xvt_store_window(void* buffer, WINDOW win);
WINDOW xvt_load_window(const void* buffer);

}  // namespace kestrel
