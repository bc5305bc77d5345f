// The binding model of resource and record dialogs without a display: what one group read and
// one group write carry, what reaches the configuration store, and what a record dialog reads
// and writes. The controls here have no toolkit window (as for an id missing from a template).

#include <gtest/gtest.h>

#include <concepts>
#include <memory>
#include <string>
#include <vector>

#include "foundation/config_manager.h"
#include "foundation/message.h"
#include "foundation/status.h"
#include "tests/support/fake_owner.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_root.h"
#include "ui/attribute_dual_list.h"
#include "ui/attribute_list_box.h"
#include "ui/dialog_control.h"
#include "ui/record_defaults.h"
#include "ui/record_dialog.h"
#include "ui/resource_dialog.h"
#include "xvt/testing.h"

namespace kestrel::ui_tests {
namespace {

using Owner = testing::FakeOwner;
using Kind = testing::FakeOwner::Call::Kind;

// A control that keeps what it is shown and what the user typed.
class ValueControl : public DialogControl {
  public:
    ValueControl(ResourceDialog* dialog, int32_t code, uint32_t flags)
        : DialogControl(dialog, 0, code, flags) {}
    int32_t Check() override { return 1; }
    void SetValueText(const std::string& text) override {
        shown.push_back(text);
        SetValue(text);
    }
    void UserEnters(const std::string& text) {
        SetValue(text);
        EVENT ev{};
        ev.type = E_CONTROL;
        OnControlEvent(&ev);
    }
    std::vector<std::string> shown;
};

// A dialog owns its controls: it makes one from its arguments or takes one handed over, and
// hands it back; it takes none as a bare pointer that leaves unsaid who owns it.
template <typename Dialog, typename Control>
concept MakesControl = requires(Dialog& dialog) {
    { dialog.template AddControl<Control>(&dialog, 11, uint32_t{0}) } -> std::same_as<Control&>;
};
template <typename Dialog, typename Control>
concept TakesControl = requires(Dialog& dialog, std::unique_ptr<Control> control) {
    { dialog.AddControl(std::move(control)) } -> std::same_as<Control&>;
};
template <typename Dialog, typename Control>
concept TakesBareControl = requires(Dialog& dialog, Control* control) {
    dialog.AddControl(control);
};
static_assert(MakesControl<ResourceDialog, ValueControl>);
static_assert(TakesControl<ResourceDialog, ValueControl>);
static_assert(TakesControl<RecordDialog, AttributeListBox>);
static_assert(!TakesBareControl<ResourceDialog, ValueControl>);

class DialogBinding : public ::testing::Test {
  protected:
    void SetUp() override { xvt_test::ClearBoxLog(); }

    ValueControl* Add(ResourceDialog& dialog, int32_t code, uint32_t flags) {
        return &dialog.AddControl<ValueControl>(&dialog, code, flags);
    }
    static size_t Errors() { return xvt_test::BoxLog().size(); }
    size_t Count(Kind kind) const { return owner_.RequestsOf(kind).size(); }
    const Owner::Request* Last(Kind kind) const {
        for (auto it = owner_.requests.rbegin(); it != owner_.requests.rend(); ++it) {
            if (it->kind == kind) {
                return &*it;
            }
        }
        return nullptr;
    }

    Owner owner_;
};

TEST_F(DialogBinding, NothingRegisteredReadsNothing) {
    ResourceDialog dialog(&owner_, 1);
    Add(dialog, 7, 0);
    Add(dialog, 0, binding::kAttribute);  // no code: nothing to register
    dialog.LoadValues();
    EXPECT_TRUE(owner_.requests.empty());
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(DialogBinding, OneItemPerCodeAndEveryControlOfItGetsTheValue) {
    owner_.values = {{11, "Smart"}, {12, "120"}};
    ResourceDialog dialog(&owner_, 1);
    ValueControl* a = Add(dialog, 11, binding::kAttribute);
    ValueControl* b = Add(dialog, 12, binding::kAttribute | binding::kNeverWritten);
    ValueControl* c = Add(dialog, 11, binding::kAttribute);
    dialog.LoadValues();
    ASSERT_EQ(Count(Kind::kGetGroup), 1u);
    const Owner::Request* read = Last(Kind::kGetGroup);
    EXPECT_EQ(read->codes, (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(read->values, (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(read->type, message_type::kGet);
    EXPECT_EQ(a->shown, (std::vector<std::string>{"Smart"}));
    EXPECT_EQ(c->shown, (std::vector<std::string>{"Smart"}));
    EXPECT_EQ(b->shown, (std::vector<std::string>{"120"}));
    EXPECT_EQ(Errors(), 0u);
}

// A failed read is shown as such: one error note, and the controls are emptied instead of
// showing the "0" the request carried. Nothing is written back by an OK after it.
TEST_F(DialogBinding, FailedReadShowsOneNoteAndLeavesControlsEmpty) {
    owner_.values = {{11, "Smart"}};
    owner_.FailNext(Kind::kGetGroup, status::kTimeout);
    ResourceDialog dialog(&owner_, 1);
    ValueControl* a = Add(dialog, 11, binding::kAttribute);
    ValueControl* b = Add(dialog, 12, binding::kAttribute);
    dialog.LoadValues();
    EXPECT_EQ(a->shown, (std::vector<std::string>{""}));
    EXPECT_EQ(b->shown, (std::vector<std::string>{""}));
    auto boxes = xvt_test::BoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, xvt_test::kBoxError);
    EXPECT_NE(boxes[0].text.find("could not be read"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(dialog.SaveValues(), 0);
    EXPECT_EQ(Count(Kind::kSetGroup), 0u);
    EXPECT_EQ(owner_.values.at(11), "Smart");
}

// An item the server did not answer is not shown as if "0" were its value.
TEST_F(DialogBinding, AnItemWithoutAnAnswerIsShownEmpty) {
    owner_.values = {{11, "Smart"}};
    ResourceDialog dialog(&owner_, 1);
    ValueControl* a = Add(dialog, 11, binding::kAttribute);
    ValueControl* b = Add(dialog, 99, binding::kAttribute);
    dialog.LoadValues();
    EXPECT_EQ(a->shown, (std::vector<std::string>{"Smart"}));
    EXPECT_EQ(b->shown, (std::vector<std::string>{""}));
}

TEST_F(DialogBinding, OnlyChangedEnabledWritableAttributeControlsAreWritten) {
    ResourceDialog dialog(&owner_, 1);
    ValueControl* changed = Add(dialog, 11, binding::kAttribute);
    ValueControl* unchanged = Add(dialog, 12, binding::kAttribute);
    ValueControl* shownOnly = Add(dialog, 13, binding::kAttribute | binding::kNeverWritten);
    ValueControl* disabled = Add(dialog, 14, binding::kAttribute);
    ValueControl* unbound = Add(dialog, 15, 0);
    ValueControl* second = Add(dialog, 16, binding::kAttribute);
    dialog.LoadValues();
    changed->UserEnters("Dumb");
    shownOnly->UserEnters("never");
    disabled->UserEnters("gone");
    disabled->Disable();
    unbound->UserEnters("mine");
    second->UserEnters("a b");
    (void)unchanged;
    EXPECT_EQ(dialog.SaveValues(), 0);
    ASSERT_EQ(Count(Kind::kSetGroup), 1u);
    const Owner::Request* write = Last(Kind::kSetGroup);
    EXPECT_EQ(write->codes, (std::vector<int32_t>{11, 16}));
    EXPECT_EQ(write->values, (std::vector<std::string>{"Dumb", "a b"}));
    EXPECT_EQ(write->type, message_type::kSet);
}

TEST_F(DialogBinding, TheResultIsAFailedGroupWriteElseTheFirstFailedConfigurationWrite) {
    testing::WriteFile(testing::TestRoot() + "/KESTREL.INI", "[Ups]\nSignallingType=Simple\n");
    ConfigManager config(testing::TestRoot() + "/KESTREL.INI");
    {
        // Configuration ids only: no group write, the store has both values at once.
        ResourceDialog dialog(&owner_, 1);
        ValueControl* signalling = Add(dialog, 1, binding::kConfiguration);
        ValueControl* port = Add(dialog, 2, binding::kConfiguration);
        EXPECT_EQ(signalling->Value(), std::optional<std::string>("Simple"));
        signalling->UserEnters("Smart");
        port->UserEnters("COM2");
        EXPECT_EQ(dialog.SaveValues(), 0);
        EXPECT_TRUE(owner_.requests.empty());
        std::string value;
        EXPECT_EQ(config.GetById(1, value), 0);
        EXPECT_EQ(value, "Smart");
        EXPECT_EQ(config.GetById(2, value), 0);
        EXPECT_EQ(value, "COM2");
    }
    {
        // A refused configuration value is the result when nothing else is written.
        ResourceDialog dialog(&owner_, 1);
        Add(dialog, 1, binding::kConfiguration)->UserEnters("two\nlines");
        EXPECT_EQ(dialog.SaveValues(), status::kValueRefused);
    }
    {
        // With an attribute too, the group write's result wins.
        ResourceDialog dialog(&owner_, 1);
        Add(dialog, 1, binding::kConfiguration)->UserEnters("two\nlines");
        Add(dialog, 11, binding::kAttribute)->UserEnters("x");
        owner_.FailNext(Kind::kSetGroup, status::kLinkLost);
        EXPECT_EQ(dialog.SaveValues(), status::kLinkLost);
    }
    {
        // A refusal is not hidden by a later write that went through, nor by the group write.
        ResourceDialog dialog(&owner_, 1);
        Add(dialog, 1, binding::kConfiguration)->UserEnters("two\nlines");
        Add(dialog, 2, binding::kConfiguration)->UserEnters("COM3");
        EXPECT_EQ(dialog.SaveValues(), status::kValueRefused);
        Add(dialog, 11, binding::kAttribute)->UserEnters("x");
        EXPECT_EQ(dialog.SaveValues(), status::kValueRefused);
    }
}

// A configuration write that the file refuses (a full disk) leaves its cause for the note; the
// next save that goes through has none.
TEST_F(DialogBinding, ARefusedConfigurationFileNamesItsCause) {
    testing::WriteFile(testing::TestRoot() + "/KESTREL.INI", "[Ups]\nSignallingType=Simple\n");
    ConfigManager config(testing::TestRoot() + "/KESTREL.INI");
    ResourceDialog dialog(&owner_, 1);
    ValueControl* signalling = Add(dialog, 1, binding::kConfiguration);
    signalling->UserEnters("Smart and a long enough value");
    {
        testing::FileSizeLimit full(8);
        EXPECT_EQ(dialog.SaveValues(), status::kFileFailed);
    }
    EXPECT_EQ(dialog.SaveFailure(), "KESTREL.INI cannot be rewritten: File too large");
    EXPECT_EQ(dialog.SaveValues(), status::kOk);
    EXPECT_EQ(dialog.SaveFailure(), "");
}

// Only a configuration binding sends a control's writes to the configuration store; an
// attribute code (10001 is also a configuration id) never lands there.
TEST_F(DialogBinding, ControlWritesGoWhereTheBindingSays) {
    testing::WriteFile(testing::TestRoot() + "/KESTREL.INI", "[Transports]\n0=NamedPipes\n");
    ConfigManager config(testing::TestRoot() + "/KESTREL.INI");
    struct Case {
        uint32_t flags;
        bool toOwner;
        bool toConfig;
    };
    for (const Case& c : {Case{1, true, false}, Case{5, true, false}, Case{3, true, false},
                          Case{2, false, true}, Case{0, false, false}, Case{4, false, false}}) {
        SCOPED_TRACE(c.flags);
        owner_.requests.clear();
        ASSERT_EQ(config.SetById(10001, "NamedPipes"), 0);
        ResourceDialog dialog(&owner_, 1);
        ValueControl* control = Add(dialog, 10001, c.flags);
        int32_t result = control->SetAttribute(10001, "Tcp");
        EXPECT_EQ(Count(Kind::kSet), c.toOwner ? 1u : 0u);
        std::string stored;
        (void)config.GetById(10001, stored);
        EXPECT_EQ(stored, c.toConfig ? "Tcp" : "NamedPipes");
        EXPECT_EQ(result == 0, c.toOwner || c.toConfig);
    }
}

// A list without a selection has no value: it is not written, and above all not with the value
// of the control read before it.
TEST_F(DialogBinding, AListWithoutSelectionIsNotWrittenWithAnotherControlsValue) {
    ResourceDialog dialog(&owner_, 1);
    ValueControl* edit = Add(dialog, 11, binding::kAttribute);
    auto* list = &dialog.AddControl<AttributeListBox>(&dialog, 0, 12, binding::kAttribute);
    list->AddItem("A", false);
    edit->UserEnters("edited text");
    EVENT ev{};
    ev.type = E_CONTROL;
    list->OnControlEvent(&ev);
    ASSERT_TRUE(list->Changed());
    EXPECT_EQ(dialog.SaveValues(), 0);
    const Owner::Request* write = Last(Kind::kSetGroup);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->codes, (std::vector<int32_t>{11}));
    EXPECT_EQ(write->values, (std::vector<std::string>{"edited text"}));
}

// --- record dialogs ----------------------------------------------------------------------

class Defaults : public RecordDefaults {
  public:
    int32_t GetAttribute(int32_t code, std::string& buffer) override {
        reads.push_back(code);
        if (auto failing = readFailures.find(code); failing != readFailures.end()) {
            buffer = "partly read";
            return failing->second;
        }
        auto found = values.find(code);
        buffer = found == values.end() ? "NoDefault" : found->second;
        return 0;
    }
    int32_t SetAttribute(int32_t code, const std::string& value) override {
        writes.emplace_back(code, value);
        return failure;
    }
    // The record item of an event (code 500) holds the event's settings as sub-values.
    int32_t MatchesItem(int32_t code, const MessageItem* item) override {
        return item->Code() == code || (item->Code() == 500 && code > 500 && code < 600);
    }
    std::map<int32_t, std::string> values;
    std::map<int32_t, int32_t> readFailures;  // code: the status its read answers
    std::vector<int32_t> reads;
    std::vector<std::pair<int32_t, std::string>> writes;
    int32_t failure = 0;
};

std::unique_ptr<Message> EventRecord() {
    auto record = std::make_unique<Message>(message_type::kSet);
    auto event = std::make_unique<MessageItem>(message_type::kSet, 500, "PowerFail");
    event->AddSubValue(501, "Yes");
    event->AddSubValue(502, "30");
    (void)record->AddItem(std::move(event));
    (void)record->AddItem(std::make_unique<MessageItem>(message_type::kSet, 20, "Operator"));
    return record;
}

TEST_F(DialogBinding, RecordDialogWithoutRecordIsAResourceDialog) {
    owner_.values = {{11, "Smart"}};
    Defaults defaults;
    RecordDialog dialog(&owner_, 1, nullptr, &defaults);
    ValueControl* a = Add(dialog, 11, binding::kAttribute);
    dialog.LoadValues();
    EXPECT_EQ(Count(Kind::kGetGroup), 1u);
    EXPECT_EQ(a->shown, (std::vector<std::string>{"Smart"}));
    a->UserEnters("Simple");
    EXPECT_EQ(dialog.SaveValues(), 0);
    EXPECT_EQ(owner_.values.at(11), "Simple");
    EXPECT_TRUE(defaults.writes.empty());
}

TEST_F(DialogBinding, RecordDialogReadsRecordSubValuesThenDefaults) {
    auto record = EventRecord();
    Defaults defaults;
    defaults.values = {{503, "Beep"}};
    RecordDialog dialog(&owner_, 1, record.get(), &defaults);
    ValueControl* notify = Add(dialog, 501, binding::kAttribute);
    ValueControl* delay = Add(dialog, 502, binding::kAttribute);
    ValueControl* sound = Add(dialog, 503, binding::kAttribute);
    ValueControl* message = Add(dialog, 504, binding::kAttribute);
    ValueControl* user = Add(dialog, 20, binding::kAttribute);
    dialog.LoadValues();
    EXPECT_TRUE(owner_.requests.empty());
    EXPECT_EQ(notify->shown, (std::vector<std::string>{"Yes"}));
    EXPECT_EQ(delay->shown, (std::vector<std::string>{"30"}));
    EXPECT_EQ(sound->shown, (std::vector<std::string>{"Beep"}));
    EXPECT_EQ(message->shown, (std::vector<std::string>{""})) << "NoDefault shows as empty";
    EXPECT_EQ(user->shown, (std::vector<std::string>{"Operator"}));
    EXPECT_EQ(defaults.reads, (std::vector<int32_t>{503, 504}));

    const MessageItem* item = nullptr;
    const AttributeValue* sub = dialog.FindInRecord(502, item);
    ASSERT_NE(sub, nullptr);
    EXPECT_STREQ(sub->Text(), "30");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Code(), 500);
    EXPECT_EQ(dialog.FindInRecord(20, item), nullptr);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Code(), 20);
    EXPECT_EQ(dialog.FindInRecord(503, item), nullptr) << "the event item has no 503";
    EXPECT_EQ(item->Code(), 500);
    EXPECT_EQ(dialog.FindInRecord(7, item), nullptr);
    EXPECT_EQ(item, nullptr);

    delay->UserEnters("45");
    EXPECT_EQ(dialog.SaveValues(), 0);
    EXPECT_EQ(defaults.writes, (std::vector<std::pair<int32_t, std::string>>{{502, "45"}}));
}

// A value the record lacks and the defaults source (or, without one, the owner) fails to read is
// shown empty, not as whatever the read left behind; the values that were read still show.
TEST_F(DialogBinding, RecordDialogShowsAFailedReadEmpty) {
    for (bool withDefaults : {true, false}) {
        SCOPED_TRACE(withDefaults ? "defaults source" : "owner");
        auto record = EventRecord();
        Defaults defaults;
        defaults.readFailures = {{503, status::kTimeout}, {504, status::kTimeout}};
        owner_.values = {{20, "Operator"}};    // without a defaults source all comes from here
        owner_.getFailure = status::kTimeout;  // and 503 and 504 fail
        RecordDialog dialog(&owner_, 1, record.get(), withDefaults ? &defaults : nullptr);
        ValueControl* user = Add(dialog, 20, binding::kAttribute);
        ValueControl* sound = Add(dialog, 503, binding::kAttribute);
        ValueControl* message = Add(dialog, 504, binding::kAttribute);
        dialog.LoadValues();
        EXPECT_EQ(user->shown, (std::vector<std::string>{"Operator"}));
        EXPECT_EQ(sound->shown, (std::vector<std::string>{""}));
        EXPECT_EQ(message->shown, (std::vector<std::string>{""}));
    }
}

TEST_F(DialogBinding, RecordDialogWithoutDefaultsSendsTheRecordAsHandedIn) {
    owner_.values = {{501, "from owner"}};
    auto record = EventRecord();
    std::string before = Owner::Describe(*record);
    RecordDialog dialog(&owner_, 1, record.get(), nullptr);
    ValueControl* notify = Add(dialog, 501, binding::kAttribute);
    dialog.LoadValues();
    EXPECT_EQ(notify->shown, (std::vector<std::string>{"from owner"}));
    notify->UserEnters("No");
    EXPECT_EQ(dialog.SaveValues(), 0);
    const Owner::Request* write = Last(Kind::kSetGroup);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->text, before);
}

// A dual list's value of 500 characters (longer than any fixed buffer of the old design) goes
// into the defaults source whole, entries that are not among the choices included.
TEST_F(DialogBinding, RecordDialogSavesA500CharacterDualListWhole) {
    std::vector<std::string> users;
    std::string value;
    for (int32_t i = 0; value.size() < 500; ++i) {
        users.push_back("operator" + std::to_string(1000 + i));
        value += (value.empty() ? "" : ",") + users.back();
    }
    value = value.substr(0, 500);
    auto record = std::make_unique<Message>(message_type::kSet);
    (void)record->AddItem(std::make_unique<MessageItem>(message_type::kSet, 510, value));
    Defaults defaults;
    RecordDialog dialog(&owner_, 1, record.get(), &defaults);
    auto* dual = &dialog.AddControl<AttributeDualList>(&dialog, 0, 510, 0, binding::kAttribute, 0);
    dialog.LoadValues();
    std::string shown;
    EXPECT_EQ(dual->GetValue(shown), 0);
    EXPECT_EQ(shown, value);
    EVENT ev{};
    ev.type = E_CONTROL;
    ev.v.ctl.id = AttributeDualList::kToSelected;  // a press of the move button
    dual->OnControlEvent(&ev);
    EXPECT_EQ(dialog.SaveValues(), 0);
    ASSERT_EQ(defaults.writes.size(), 1u);
    EXPECT_EQ(defaults.writes[0].first, 510);
    EXPECT_EQ(defaults.writes[0].second, value);
    EXPECT_EQ(defaults.writes[0].second.size(), 500u);
}

TEST_F(DialogBinding, RecordDialogAnswersTheFirstFailedDefaultsWrite) {
    auto record = EventRecord();
    Defaults defaults;
    defaults.failure = status::kWriteFailed;
    RecordDialog dialog(&owner_, 1, record.get(), &defaults);
    Add(dialog, 501, binding::kAttribute)->UserEnters("No");
    EXPECT_EQ(dialog.SaveValues(), status::kWriteFailed);
}

}  // namespace
}  // namespace kestrel::ui_tests
