#include "ui/form_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kestrel {
namespace {

std::vector<int32_t> Parts(const RCT& r) {
    return {r.top, r.left, r.bottom, r.right};
}

// A form with nested children and every combination the tab order reads. Controls are known
// by their names; `objects` gives each an identity.
class TabOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = Node("form", false);
        form.children = {
            Node("edit", true),   Node("group", false), Node("list", true),
            Node("label", false), Node("ok", true),
        };
        FormControl& group = form.children[1];
        group.children = {Node("apply", true), Node("disabled", true), Node("hidden", true)};
        group.children[0].pushButton = group.children[0].acceptsEnter = true;
        group.children[1].enabled = false;
        group.children[2].visible = false;
        group.children[2].children = {Node("inside hidden", false)};
        FormControl& ok = form.children[4];
        ok.pushButton = ok.acceptsEnter = ok.defaultButton = true;
    }
    FormControl Node(const std::string& name, bool tabStop) {
        FormControl c;
        c.object = &objects[name];
        c.tabStop = tabStop;
        return c;
    }
    const void* O(const std::string& name) { return &objects.at(name); }
    std::string Name(const void* object) {
        for (const auto& [name, value] : objects) {
            if (&value == object) {
                return name;
            }
        }
        return object == nullptr ? "null" : "?";
    }
    FormControl* Find(FormControl& parent, const std::string& name) {
        for (FormControl& c : parent.children) {
            if (c.object == O(name)) {
                return &c;
            }
            if (FormControl* inner = Find(c, name)) {
                return inner;
            }
        }
        return nullptr;
    }

    std::map<std::string, int> objects{{"unknown", 0}};
    FormControl form;
};

TEST_F(TabOrderTest, DepthFirstPreOrder) {
    std::vector<std::string> names;
    for (const FormControl* c : CollectDescendants(form)) {
        names.push_back(Name(c->object));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"edit", "group", "apply", "disabled", "hidden",
                                               "inside hidden", "list", "label", "ok"}));
}

TEST_F(TabOrderTest, NeighbourTable) {
    struct Case {
        const char* from;
        const char* next;
    } cases[] = {
        {"form", "edit"},   {"edit", "apply"},  // into the group
        {"apply", "list"},                      // disabled and hidden skipped
        {"list", "ok"},                         // not a tab stop: skipped
        {"ok", "edit"},                         // wraps
        {"group", "apply"}, {"disabled", "list"}, {"inside hidden", "list"},
        {"label", "ok"},    {"unknown", "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Name(TabNeighbour(form, O(c.from))), c.next) << "from " << c.from;
    }
    EXPECT_EQ(TabNeighbour(form, nullptr), nullptr);
    EXPECT_EQ(Name(FirstInTabOrder(form)), "edit");

    // The only eligible control is its own neighbour.
    Find(form, "edit")->enabled = false;
    Find(form, "apply")->tabStop = false;
    Find(form, "list")->visible = false;
    EXPECT_EQ(Name(TabNeighbour(form, O("ok"))), "ok");
    EXPECT_EQ(Name(TabNeighbour(form, O("form"))), "ok");

    // None eligible: nothing, from anywhere.
    Find(form, "ok")->tabStop = false;
    EXPECT_EQ(TabNeighbour(form, O("form")), nullptr);
    EXPECT_EQ(TabNeighbour(form, O("ok")), nullptr);
    EXPECT_EQ(FirstInTabOrder(form), nullptr);
    EXPECT_EQ(TabNeighbour(FormControl{}, O("ok")), nullptr);
}

TEST_F(TabOrderTest, EnterPressesOnlyPushButtons) {
    EXPECT_EQ(Name(EnterTarget(form, O("apply"))), "apply");  // a focused button itself
    EXPECT_EQ(Name(EnterTarget(form, O("list"))), "ok");
    EXPECT_EQ(Name(EnterTarget(form, nullptr)), "ok");
    EXPECT_EQ(Name(EnterTarget(form, O("unknown"))), "ok");

    // A control that accepts Enter but is no push button is not pressed.
    Find(form, "list")->acceptsEnter = true;
    EXPECT_EQ(Name(EnterTarget(form, O("list"))), "ok");

    // The default search wants enabled and visible, not a tab stop, and visits the whole
    // order once from the first eligible control.
    FormControl* ok = Find(form, "ok");
    ok->tabStop = false;
    EXPECT_EQ(Name(EnterTarget(form, O("list"))), "ok");
    ok->enabled = false;
    EXPECT_EQ(EnterTarget(form, O("list")), nullptr);
    ok->enabled = true;
    ok->visible = false;
    EXPECT_EQ(EnterTarget(form, O("list")), nullptr);
    ok->visible = true;
    FormControl* label = Find(form, "label");  // a default button before "ok", no tab stop
    label->pushButton = label->acceptsEnter = label->defaultButton = true;
    EXPECT_EQ(Name(EnterTarget(form, O("list"))), "label");
    FormControl* edit = Find(form, "edit");  // before the first eligible: found on the wrap
    edit->tabStop = false;
    label->defaultButton = false;
    ok->defaultButton = false;
    edit->pushButton = edit->acceptsEnter = edit->defaultButton = true;
    EXPECT_EQ(Name(EnterTarget(form, O("list"))), "edit");

    FormControl none;
    EXPECT_EQ(EnterTarget(none, nullptr), nullptr);
}

TEST(FormKeysTest, OnlyTabMovesTheFocus) {
    struct Case {
        int32_t key;
        FormKeyAction action;
    } cases[] = {
        {K_TAB, FormKeyAction::MoveFocus},      {K_BTAB, FormKeyAction::Nothing},
        {K_ENTER, FormKeyAction::PressDefault}, {'a', FormKeyAction::PassOn},
        {K_ESC, FormKeyAction::PassOn},         {K_UP, FormKeyAction::PassOn},
        {K_RIGHT, FormKeyAction::PassOn},       {' ', FormKeyAction::PassOn},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormKeyOf(c.key), c.action) << "key " << c.key;
    }
}

TEST(FocusedControlClimbTest, StopsAtTheScreen) {
    // Windows as numbers: 0 none, 1 the screen (its parent itself, as a chain that never ends),
    // 2 the form, 3 a form control, 4 and 5 inside it, 7 a window of another top-level 6.
    std::map<int, int> parent{{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 1}, {7, 6}};
    std::map<int, const char*> controls{{3, "control"}, {4, "inner"}};
    int climbs = 0;
    auto find = [&](int w) -> const char* {
        auto it = controls.find(w);
        return it == controls.end() ? nullptr : it->second;
    };
    auto up = [&](int w) {
        if (++climbs > 100) {
            ADD_FAILURE() << "the climb does not end";
            return 0;
        }
        return parent.at(w);
    };
    EXPECT_STREQ(FocusedControlClimb(4, 1, 0, find, up), "inner");
    EXPECT_STREQ(FocusedControlClimb(5, 1, 0, find, up), "inner");
    climbs = 0;
    EXPECT_EQ(FocusedControlClimb(7, 1, 0, find, up), nullptr);
    EXPECT_EQ(climbs, 2);
    EXPECT_EQ(FocusedControlClimb(2, 1, 0, find, up), nullptr);
    EXPECT_EQ(FocusedControlClimb(0, 1, 0, find, up), nullptr);
}

TEST(FormPlacementTest, CentreOverAndFitToChildren) {
    EXPECT_EQ(Parts(CentreOver(RCT{0, 0, 200, 300}, RCT{100, 100, 401, 501})),
              (std::vector<int32_t>{150, 150, 350, 450}));
    EXPECT_EQ(Parts(CentreOver(RCT{0, 0, 201, 301}, RCT{0, 0, 768, 1024})),
              (std::vector<int32_t>{284, 362, 485, 663}));

    const RCT screen{0, 0, 768, 1024};
    const RCT extent{0, 0, 200, 300};
    struct Case {
        RCT outer;
        RCT extent;
        std::vector<int32_t> expected;
    } cases[] = {
        {{100, 100, 150, 150}, extent, {100, 100, 310, 410}},
        {{100, 900, 150, 950}, extent, {100, 714, 310, 1024}},  // right edge meets the screen's
        {{700, 100, 750, 150}, extent, {558, 100, 768, 410}},   // bottom edge likewise
        {{-50, -40, 0, 0}, extent, {-50, -40, 160, 270}},       // fits: left where it is
        {{100, 500, 150, 550}, {0, 0, 900, 1100}, {0, 0, 910, 1110}},  // larger: top left
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parts(FitToChildren(c.outer, c.extent, 10, screen)), c.expected)
            << "from " << c.outer.top << "," << c.outer.left;
    }
}

}  // namespace
}  // namespace kestrel
