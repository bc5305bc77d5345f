/*
 * Gives FLTK's browser base lines that hold no text, only an index into the control's entries and
 * a selection flag. The base refers to lines by raw pointer through the item_ overrides, so each
 * Line is allocated on its own and stays put when lines_ grows. EntryText fetches the text anew
 * for each measuring or drawing. The model is changed first, then insert, remove, clear or Reload
 * brings the lines into step.
 */
#include "xvt/list_browser.h"

#include <FL/fl_draw.H>

#include <algorithm>

#include "xvt/code_page.h"
#include "xvt/internal.h"

namespace kestrel::xvt_internal {

ListBrowser::ListBrowser(int x, int y, int w, int h) : Fl_Browser_(x, y, w, h) {}

ListBrowser::~ListBrowser() = default;

void ListBrowser::ShowEntriesOf(std::weak_ptr<const ControlState> model) {
    model_ = std::move(model);
    redraw();
}

ListBrowser::Line* ListBrowser::At(int line) const {
    return line >= 1 && line <= size() ? lines_[static_cast<size_t>(line - 1)].get() : nullptr;
}

void ListBrowser::Renumber(size_t first) {
    for (size_t i = first; i < lines_.size(); ++i) {
        lines_[i]->index = static_cast<int32_t>(i);
    }
}

void ListBrowser::insert(int line) {
    line = std::clamp(line, 1, size() + 1);
    auto made = std::make_unique<Line>();
    Line* item = made.get();
    if (Line* below = At(line)) {
        // If the line below was the top one, the base takes the new line as top instead.
        inserting(below, item);
    }
    lines_.insert(lines_.begin() + (line - 1), std::move(made));
    Renumber(static_cast<size_t>(line - 1));
    redraw_line(item);
}

void ListBrowser::remove(int line) {
    Line* item = At(line);
    if (item == nullptr) {
        return;
    }
    // Must come before the erase: the base drops its pointers to the line and may step to a
    // neighbour through its index.
    deleting(item);
    lines_.erase(lines_.begin() + (line - 1));
    Renumber(static_cast<size_t>(line - 1));
}

void ListBrowser::clear() {
    lines_.clear();
    new_list();
}

void ListBrowser::Reload() {
    std::shared_ptr<const ControlState> model = model_.lock();
    const size_t count = model ? model->entries.size() : 0;
    // Read before new_list, which forgets the top line.
    int top = topline();
    // The lines are the model's anew: whatever the base remembered of them goes first.
    new_list();
    lines_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        if (!lines_[i]) {
            lines_[i] = std::make_unique<Line>();
        }
        lines_[i]->index = static_cast<int32_t>(i);
        lines_[i]->selected = false;
    }
    // Without a model count is 0, so the null pointer is not touched. Selecting through the base
    // lets a single-selection list remember its line.
    for (size_t i = 0; i < count && i < model->selected.size(); ++i) {
        if (model->selected[i]) {
            (void)Fl_Browser_::select(lines_[i].get(), 1);
        }
    }
    if (top > 0 && top <= size()) {
        topline(top);
    }
}

int ListBrowser::select(int line, int val) {
    Line* item = At(line);
    return item ? Fl_Browser_::select(item, val) : 0;
}

int ListBrowser::selected(int line) const {
    Line* item = At(line);
    return item && item->selected ? 1 : 0;
}

int ListBrowser::topline() const {
    const auto* item = static_cast<const Line*>(top());
    return item ? item->index + 1 : 0;
}

void ListBrowser::topline(int line) {
    line = std::clamp(line, 1, std::max(size(), 1));
    int x = 0, y = 0, w = 0, h = 0;
    bbox(x, y, w, h);
    position(std::min((line - 1) * LineHeight(), full_height() - h));
}

void ListBrowser::make_visible(int line) {
    if (size() > 0) {
        display(At(std::clamp(line, 1, size())));
    }
}

std::string ListBrowser::text(int line) const {
    Line* item = At(line);
    return item ? EntryText(*item) : std::string();
}

void ListBrowser::SetFont(Fl_Font face, Fl_Fontsize size) {
    textfont(face);
    textsize(size);
    redraw();
}

std::string ListBrowser::EntryText(const Line& line) const {
    std::shared_ptr<const ControlState> model = model_.lock();
    // The model can run ahead of the widget, as while a list is suspended; an index past the
    // entries then shows nothing.
    if (!model || line.index < 0 || static_cast<size_t>(line.index) >= model->entries.size()) {
        return std::string();
    }
    return xvt_text::ToFltk(model->entries[static_cast<size_t>(line.index)]);
}

int ListBrowser::LineHeight() const {
    // fl_height measures the current font, so the font is set first.
    fl_font(textfont(), textsize());
    return std::max(2, fl_height());
}

void* ListBrowser::item_first() const {
    return lines_.empty() ? nullptr : lines_.front().get();
}

void* ListBrowser::item_next(void* item) const {
    return At(static_cast<const Line*>(item)->index + 2);
}

void* ListBrowser::item_prev(void* item) const {
    return At(static_cast<const Line*>(item)->index);
}

void* ListBrowser::item_last() const {
    return lines_.empty() ? nullptr : lines_.back().get();
}

int ListBrowser::item_height(void* /*item*/) const {
    return LineHeight();
}

int ListBrowser::item_width(void* item) const {
    std::string shown = EntryText(*static_cast<const Line*>(item));
    fl_font(textfont(), textsize());
    // The 6 pixels are the margins of 3 that item_draw leaves on either side.
    return static_cast<int>(fl_width(shown.c_str())) + 6;
}

void ListBrowser::item_draw(void* item, int x, int y, int w, int h) const {
    const auto& line = *static_cast<const Line*>(item);
    std::string shown = EntryText(line);
    if (w <= 6 || shown.empty()) {
        return;
    }
    Fl_Color colour = textcolor();
    if (line.selected) {
        colour = fl_contrast(colour, selection_color());
    }
    // Dimmed last, so that a selected line's contrast colour is dimmed too.
    if (!active_r()) {
        colour = fl_inactive(colour);
    }
    fl_font(textfont(), textsize());
    fl_color(colour);
    // Literally: no symbols, no formatting characters.
    fl_draw(shown.c_str(), x + 3, y, w - 6, h, FL_ALIGN_LEFT, nullptr, 0);
}

void* ListBrowser::item_at(int line) const {
    return At(line);
}

int ListBrowser::full_height() const {
    // Saves walking the lines; it holds only while item_height is the same for every line.
    return size() * LineHeight();
}

int ListBrowser::incr_height() const {
    return textsize() + 2;
}

void ListBrowser::item_select(void* item, int val) {
    static_cast<Line*>(item)->selected = val != 0;
}

int ListBrowser::item_selected(void* item) const {
    return static_cast<const Line*>(item)->selected ? 1 : 0;
}

}  // namespace kestrel::xvt_internal
