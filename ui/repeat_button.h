#pragma once

#include <cstdint>

#include "ui/rect.h"
#include "ui/repeat_press.h"
#include "ui/repeat_timer.h"
#include "ui/window_base.h"

namespace kestrel {

// An owner-drawn button that takes the pointer while pressed and repeats its step, faster and
// faster, while held over it; a release over it steps once more.
class RepeatButton : public WindowBase {
  public:
    RepeatButton(Observable* owner, const Rect& rect, WINDOW parent, int32_t type,
                 const char* title, int32_t menu, uint32_t flags, EVENT_MASK mask);
    // A button deleted mid-hold leaves neither its timer nor the pointer trap behind.
    ~RepeatButton() override;

    int32_t EventHandler(WINDOW win, EVENT* ev) override;
    void Draw() override;

    virtual void Step() = 0;
    // The face: pressed while held over the button, released otherwise.
    virtual void Draw(const RCT& rect);
    virtual void OnMouseDown(PNT point, bool shift, bool control, int32_t button);
    virtual void OnMouseMove(PNT point);
    virtual void OnMouseUp(PNT point, bool shift, bool control, int32_t button);

    bool IsPressed() const { return press_.Pressed(); }
    bool IsInside() const { return press_.Inside(); }
    const RepeatTimer& Timer() const { return timer_; }

  protected:
    // The arrow of an arrow button over the face, grey when `greyed`.
    void DrawArrow(bool up, bool greyed);

  private:
    void Apply(const RepeatEffects& effects);

    RepeatPress press_;
    RepeatTimer timer_;
};

}  // namespace kestrel
