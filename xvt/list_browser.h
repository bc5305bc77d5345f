#pragma once

// The widget of a list box. Its lines are drawn from the control's model (ControlState::entries),
// so that a list of many lines (a log viewer's 100,000 records) holds each text once in this
// layer, where FLTK's own browser kept a copy of every line. Of each line the widget keeps only
// the model entry it shows and whether it is shown selected. It follows the model through the
// calls of FLTK's browser (insert, remove, clear, lines numbered from 1), and draws a line as
// that browser draws a line of plain text.

#include <FL/Fl_Browser_.H>

#include <memory>
#include <string>
#include <vector>

namespace kestrel::xvt_internal {

struct ControlState;

class ListBrowser : public Fl_Browser_ {
  public:
    ListBrowser(int x, int y, int w, int h);
    ~ListBrowser() override;

    // The model whose entries the lines show; without one they show nothing.
    void ShowEntriesOf(std::weak_ptr<const ControlState> model);

    // Line n shows the model's entry n - 1.
    int size() const { return static_cast<int>(lines_.size()); }
    // A line more at `line` (kept between 1 and size() + 1), for the entry the model has just
    // inserted there; the lines below it move down.
    void insert(int line);
    void remove(int line);
    void clear();
    // A line for every entry of the model, selected as the model has it; the list stays scrolled
    // to the line it showed at its top.
    void Reload();

    int select(int line, int val = 1);
    int selected(int line) const;
    // The line shown at the top, 0 without lines.
    int topline() const;
    // Scrolls the line to the top, as far as the list can be scrolled.
    void topline(int line);
    // Scrolls the line into view (the first or the last line for one out of range).
    void make_visible(int line);
    // What the line shows, in FLTK's UTF-8; empty out of range.
    std::string text(int line) const;
    void SetFont(Fl_Font face, Fl_Fontsize size);

  protected:
    void* item_first() const override;
    void* item_next(void* item) const override;
    void* item_prev(void* item) const override;
    void* item_last() const override;
    int item_height(void* item) const override;
    int item_width(void* item) const override;
    void item_draw(void* item, int x, int y, int w, int h) const override;
    void* item_at(int line) const override;
    int full_height() const override;
    int incr_height() const override;
    void item_select(void* item, int val) override;
    int item_selected(void* item) const override;

  private:
    struct Line {
        int32_t index = 0;  // in the model, and in lines_
        bool selected = false;
    };

    Line* At(int line) const;
    // The lines' indexes from `first` on follow their places.
    void Renumber(size_t first);
    std::string EntryText(const Line& line) const;
    int LineHeight() const;

    std::vector<std::unique_ptr<Line>> lines_;
    std::weak_ptr<const ControlState> model_;
};

}  // namespace kestrel::xvt_internal
