// The window base without a display: the owner chain, paint locks, colours and the child list.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "tests/ui/window_fakes.h"
#include "ui/window_base.h"

namespace kestrel::ui_tests {
namespace {

// An object nobody has registered at may have no registry; that counts as 0, so a test can ask at
// any level of a chain.
int32_t Count(const Observable& o, int32_t code) {
    return o.Registry() ? o.Registry()->CountFor(code) : 0;
}

// top (no owner) <- mid <- leaf
struct Chain {
    // The windows write to the log from their destructors, so it is declared first and goes last.
    // The leaf is held by pointer so that a test can delete it while mid and top live on.
    std::vector<std::string> log;
    LoggedWindow top{&log, "top", nullptr};
    LoggedWindow mid{&log, "mid", &top};
    std::unique_ptr<LoggedWindow> leaf = std::make_unique<LoggedWindow>(&log, "leaf", &mid);
};

TEST(WindowOwnerChain, RegistrationsClimbOnceAndAnswerAsTheOwnerDoes) {
    Chain c;
    Recorder a, b;
    struct Step {
        const char* what;
        WindowBase* at;
        Recorder* observer;
        int32_t code;
        int32_t want;
        // Observers of the step's code expected at each level afterwards. The steps share one
        // chain, so the counts build up: code 5 stands at 1, 1, 1 when b arrives and goes to 2, 1,
        // 1.
        int32_t leafCount, midCount, topCount;
    } steps[] = {
        {"first observer: the owner's answer", c.leaf.get(), &a, 5, status::kOk, 1, 1, 1},
        {"the same again: nothing changes anywhere", c.leaf.get(), &a, 5,
         status::kAlreadyRegistered, 1, 1, 1},
        {"a second observer: added here, the owner already relays", c.leaf.get(), &b, 5,
         status::kAlreadyRegistered, 2, 1, 1},
        {"no owner: the local result", &c.top, &a, 6, status::kOk, 0, 0, 1},
        {"no owner, again", &c.top, &a, 6, status::kAlreadyRegistered, 0, 0, 1},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.at->Register(s.code, s.observer), s.want) << s.what;
        EXPECT_EQ(Count(*c.leaf, s.code), s.leafCount) << s.what;
        EXPECT_EQ(Count(c.mid, s.code), s.midCount) << s.what;
        EXPECT_EQ(Count(c.top, s.code), s.topCount) << s.what;
    }
    // Notified at the top, the update passes through mid and the leaf to both recorders. One entry
    // in each shows that nothing is delivered twice.
    AttributeUpdate update(5, "230");
    EXPECT_EQ(c.top.Notify(&update), 0);
    EXPECT_EQ(a.seen, (std::vector<int32_t>{5})) << "handed down the chain";
    EXPECT_EQ(b.seen, (std::vector<int32_t>{5}));
    // With a gone the leaf still has b, so its own registration at mid must stay. When b goes too,
    // the leaf's count falls to 0; it withdraws at mid, and mid in turn at top.
    EXPECT_EQ(c.leaf->Unregister(5, &a), 0);
    EXPECT_EQ(Count(c.mid, 5), 1) << "b still wants it";
    EXPECT_EQ(c.leaf->Unregister(5, &b), 0);
    EXPECT_EQ(Count(c.mid, 5), 0) << "the last departure climbs";
    EXPECT_EQ(Count(c.top, 5), 0);
}

TEST(WindowOwnerChain, ADeletedWindowIsWithdrawnAtEveryLevel) {
    Chain c;
    Recorder a;
    ASSERT_EQ(c.leaf->Register(5, &a), 0);
    ASSERT_EQ(Count(c.mid, 5), 1);
    // A window registered straight at a level above its owner, as some dialogs do.
    ASSERT_EQ(c.top.Register(5, c.leaf.get()), status::kOk);
    // Two registrations at top lead to the leaf: mid's, made on its behalf, and the leaf's own.
    // Deleting the leaf has to clear both, or the notification below would run into a freed
    // window.
    c.leaf.reset();
    EXPECT_EQ(Count(c.mid, 5), 0);
    EXPECT_EQ(Count(c.top, 5), 0) << "mid relayed the code for the leaf alone";
    AttributeUpdate update(5, "230");
    EXPECT_EQ(c.top.Notify(&update), 0);  // reaches no freed object (ASan)
    EXPECT_TRUE(a.seen.empty());
}

TEST(WindowOwnerChain, AttributeRequestsGoToTheOwner) {
    FakeOwner console;
    std::vector<std::string> log;
    LoggedWindow pane(&log, "pane", &console);
    LoggedWindow inner(&log, "inner", &pane);
    // 77 and 78 are the fixed answers of FakeOwner, so seeing them means the request went up
    // through pane and the answer came back unchanged.
    EXPECT_EQ(inner.SetAttribute(2010, "120"), 77);
    EXPECT_EQ(console.sets, (std::vector<std::string>{"2010=120"}));
    std::string value;
    EXPECT_EQ(inner.GetAttribute(2011, value), 78);
    EXPECT_EQ(value, "value of 2011");
    Recorder r;
    EXPECT_EQ(inner.Register(9, &r), 0);
    EXPECT_EQ(Count(console, 9), 1) << "the chain ends at the console";
}

TEST(WindowPaintLock, ClampsAtZeroAndAlwaysReachesTheOwner) {
    FakeOwner console;
    std::vector<std::string> log;
    LoggedWindow mid(&log, "mid", &console);
    LoggedWindow leaf(&log, "leaf", &mid);
    struct Step {
        int32_t lock;
        int32_t leafCount, midCount;
    } steps[] = {{1, 1, 1}, {1, 2, 2}, {0, 1, 1}, {0, 0, 0}, {0, 0, 0}};
    for (const Step& s : steps) {
        // A lock of 1 counts up and 0 counts down, at the leaf and then at mid. The fourth step
        // takes 1 to 0; the fifth finds 0, must not reach -1, and still appears in the console's
        // list.
        leaf.LockPaint(s.lock);
        EXPECT_EQ(leaf.PaintLockCount(), s.leafCount);
        EXPECT_EQ(mid.PaintLockCount(), s.midCount);
    }
    EXPECT_EQ(console.locks, (std::vector<int32_t>{1, 1, 0, 0, 0}))
        << "a release at 0 still goes up";
}

TEST(WindowColours, AnOwnerlessWindowIsLightGreyEverywhere) {
    std::vector<std::string> log;
    LoggedWindow alone(&log, "alone", nullptr);
    for (int32_t n = 0; n < 16; ++n) {
        EXPECT_EQ(alone.Colour(n), COLOR_LTGRAY) << n;
    }
    const DRAW_CTOOLS& t = alone.Tools();
    EXPECT_EQ(t.pen.color, COLOR_LTGRAY);
    EXPECT_EQ(t.fore_color, COLOR_LTGRAY);
    EXPECT_EQ(t.back_color, COLOR_LTGRAY);
    EXPECT_EQ(t.brush.color, COLOR_LTGRAY);

    FakeOwner console;
    LoggedWindow owned(&log, "owned", &console);
    EXPECT_EQ(owned.Colour(9), PaletteColour(9));
    // PaletteColour keeps the index in the top byte, so pen and text from colour 6 (0x06606060)
    // cannot be mistaken for background and brush from colour 8 (0x08808080).
    const DRAW_CTOOLS& o = owned.Tools();
    EXPECT_EQ(o.pen.width, 2);
    EXPECT_EQ(o.pen.pat, PAT_SOLID);
    EXPECT_EQ(o.pen.color, PaletteColour(6));
    EXPECT_EQ(o.fore_color, PaletteColour(6));
    EXPECT_EQ(o.back_color, PaletteColour(8));
    EXPECT_EQ(o.brush.color, PaletteColour(8));
    EXPECT_EQ(o.brush.pat, PAT_SOLID);
    EXPECT_EQ(o.mode, M_COPY);
    EXPECT_FALSE(o.opaque_text);
}

TEST(WindowBeforeCreation, DoesNothingAndReportsZeros) {
    std::vector<std::string> log;
    LoggedWindow w(&log, "w", nullptr, Rect{5, 6, 50, 60});
    EXPECT_FALSE(w.IsCreated());
    EXPECT_EQ(w.Window(), NULL_WIN);
    // Starts out non-zero, so the zeros afterwards show that OuterRect wrote the rectangle and did
    // not just leave it alone.
    Rect outer{1, 2, 3, 4};
    w.OuterRect(outer);
    EXPECT_EQ(outer, (Rect{0, 0, 0, 0}));
    w.Show();
    w.Hide();
    Rect r{10, 20, 30, 40};
    w.Invalidate(&r);
    w.FillRect(r, COLOR_RED);
    w.SetFillColour(COLOR_BLUE);
    EXPECT_EQ(w.Tools().back_color, COLOR_BLUE);
    EXPECT_EQ(w.Tools().brush.color, COLOR_LTGRAY) << "the brush stays";
    // With no toolkit window to move, the new place is kept as the creation rectangle.
    w.MoveTo(Rect{1, 2, 3, 4});
    EXPECT_EQ(RectFromRct(w.CreationRect()), (Rect{1, 2, 3, 4}));
    w.Spare();
}

TEST(WindowChildren, AreOwnedAndDeletedWithTheParentInListOrder) {
    std::vector<std::string> log;
    auto parent = std::make_unique<LoggedWindow>(&log, "parent", nullptr);
    // Made by the parent, or made here and handed over: either way the parent's from then on.
    WindowBase* first = &parent->AddChild<LoggedWindow>(&log, "first", parent.get());
    WindowBase* second =
        &parent->AddChild(std::make_unique<LoggedWindow>(&log, "second", parent.get()));
    WindowBase* third = &parent->AddChild<LoggedWindow>(&log, "third", parent.get());
    std::vector<WindowBase*> listed;
    for (WindowBase* child : Elements<WindowBase>(*parent->Children())) {
        listed.push_back(child);
    }
    EXPECT_EQ(listed, (std::vector<WindowBase*>{first, second, third})) << "the ones handed back";
    parent.reset();
    // The destructor of LoggedWindow notes the parent's name before the base part of the object
    // deletes the children, hence the parent first.
    EXPECT_EQ(log, (std::vector<std::string>{"~parent", "~first", "~second", "~third"}));
}

TEST(WindowChildren, ChildrenRegisteredAtTheirParentLeaveNothingBehind) {
    FakeOwner console;
    Recorder r;
    std::vector<std::string> log;
    {
        LoggedWindow parent(&log, "parent", &console);
        auto* child = &parent.AddChild<LoggedWindow>(&log, "child", &parent);
        // The registration climbs from child to parent to console. The end of the block destroys
        // the parent while console and r live on, so an entry left behind would show in the
        // console's count.
        ASSERT_EQ(child->Register(12, &r), 0);
        EXPECT_EQ(Count(parent, 12), 1);
        EXPECT_EQ(Count(console, 12), 1);
    }
    EXPECT_EQ(Count(console, 12), 0) << "the parent withdrew itself, its child too";
    AttributeUpdate update(12, "x");
    EXPECT_EQ(console.Notify(&update), 0);
    EXPECT_TRUE(r.seen.empty());
}

}  // namespace
}  // namespace kestrel::ui_tests
