// ConsoleUi without a display: the attribute gateway, registrations, the update entry and its
// status word filter, the reload on a return of communication, the model code and colours.

#include "console/app/console_ui.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/message.h"
#include "comm/ups_model.h"
#include "console/rules/status_texts.h"
#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "tests/console/fake_data_source.h"

namespace kestrel {
namespace {

using testing::FakeDataSource;

// Logs every update it is handed as "name code=value".
class Recorder : public Observable {
  public:
    Recorder(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    int32_t Notify(AttributeUpdate* update) override {
        const char* value = update->GetValue();
        log_->push_back(name_ + " " + std::to_string(update->Code()) + "=" + (value ? value : ""));
        return 0;
    }

  private:
    std::vector<std::string>* log_;
    std::string name_;
};

// Stands in for the status pane: shows what its rule makes of the updates it is handed.
class StatusPaneStandIn : public Observable {
  public:
    int32_t Notify(AttributeUpdate* update) override {
        if (auto text = state_.Notify(update->Code(), update->GetValue())) {
            shown = text->text;
        }
        ++delivered[update->Code()];
        return 0;
    }
    std::string shown = StatusPaneState::Initial().text;
    std::map<int32_t, int> delivered;

  private:
    StatusPaneState state_;
};

class ConsoleUiTest : public ::testing::Test {
  protected:
    void SetUp() override { source_.log = &log_; }
    void TearDown() override {
        for (auto& [code, observer] : registered_) {
            (void)console_.Unregister(code, observer);  // a test may have withdrawn it
        }
    }
    void Watch(int32_t code, Observable* observer) {
        ASSERT_EQ(console_.Register(code, observer), 0);
        registered_.emplace_back(code, observer);
    }
    // An observer that outlives the fixture's withdrawal of the registrations.
    template <typename T, typename... Args>
    T& Make(Args&&... args) {
        owned_.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        return static_cast<T&>(*owned_.back());
    }
    void Push(int32_t code, const char* value) {
        AttributeUpdate update(code, value);
        ASSERT_EQ(console_.Notify(&update), 0);
    }

    std::vector<std::unique_ptr<Observable>> owned_;
    std::vector<std::string> log_;
    FakeDataSource source_;
    char program_[8] = "kestrel";
    char* argv_[2] = {program_, nullptr};
    ConsoleUi console_{source_, 1, argv_};
    std::vector<std::pair<int32_t, Observable*>> registered_;
};

TEST_F(ConsoleUiTest, PublishesItselfUntilItGoes) {
    EXPECT_EQ(ConsoleUi::Instance(), &console_);
    {
        FakeDataSource other;
        ConsoleUi second(other, 1, argv_);
        EXPECT_EQ(ConsoleUi::Instance(), &second);
    }
    EXPECT_EQ(ConsoleUi::Instance(), nullptr) << "the second one went";
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_APP_FLAG_10008), 1);
}

TEST_F(ConsoleUiTest, GatewayFallsBackOnTheModelTableOnlyWhereTheServerGaveNothing) {
    const std::string modelCode = "2AD";
    const UpsModel model(modelCode);
    const int32_t kCode = 139;  // a code the model table answers
    std::string modelText;
    ASSERT_EQ(model.Capability(kCode, modelText), 0);
    ASSERT_FALSE(modelText.empty());

    struct Case {
        int32_t code;
        int32_t result;    // of the data source's read; -1 the value below with 0
        const char* text;  // null: none
        bool haveModel;
        bool modelUsed;
    };
    const Case cases[] = {
        {kCode, -1, "125", true, false},
        {kCode, -1, "", true, true},                         // an empty text is nothing
        {kCode, status::kUnknownCode, nullptr, true, true},  // a code the server lacks
        // A failed read is never a value: the model's would be written back as the server's.
        {kCode, status::kNotConnected, nullptr, true, false},
        {kCode, status::kTimeout, "", true, false},
        {kCode, status::kLinkBusy, nullptr, true, false},  // never after 34
        {kCode, status::kLinkBusy, "", true, false},
        {kCode, status::kNotConnected, nullptr, false, false},         // no model yet
        {kLocalEmpty, status::kNotConnected, nullptr, true, false},    // never for 382
        {kHostListCode, status::kNotConnected, nullptr, true, false},  // 7009: the host list only
        // The schedules: an empty text is an empty schedule, and a failed read stays one.
        {8022, -1, "", true, false},
        {150, -1, "", true, false},
        {149, -1, "", true, false},
        {149, status::kNotConnected, nullptr, true, false},
        {149, -1, "Daily,Mon,10:00#", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " result " + std::to_string(c.result));
        FakeDataSource source;
        ConsoleUi console(source, 1, argv_);
        if (c.haveModel) {
            console.SetModelCode(modelCode.c_str());
            ASSERT_NE(console.ModelCapabilities(), nullptr);
        }
        if (c.text) {
            source.values[c.code] = c.text;
        }
        if (c.result >= 0) {
            source.getResults[c.code] = c.result;
        }
        std::string text = "stale";
        int32_t result = console.GetAttribute(c.code, text);
        std::string expected;
        if (c.modelUsed) {
            (void)UpsModel(modelCode).Capability(c.code, expected);  // the text is compared
            EXPECT_EQ(result, 0);
        } else {
            expected = c.text ? c.text : "";
            EXPECT_EQ(result, c.result >= 0 ? c.result : 0);
        }
        EXPECT_EQ(text, expected);
    }
}

TEST_F(ConsoleUiTest, AnswersTheModelCodeAndTheConnectionKindItself) {
    struct Kind {
        const char* modular141;
        const char* full138;
        const char* kind;
    };
    std::string text;
    for (const Kind& k :
         {Kind{"Yes", "Yes", "7018"}, Kind{"yes", "No", "7018"}, Kind{"No", "YES", "7017"},
          Kind{"No", "No", "7015"}, Kind{nullptr, nullptr, "7015"}}) {
        source_.values.erase(141);
        source_.values.erase(138);
        if (k.modular141) {
            source_.values[141] = k.modular141;
            source_.values[138] = k.full138;
        }
        EXPECT_EQ(console_.GetAttribute(107, text), 0);
        EXPECT_EQ(text, k.kind);
    }

    source_.values[4] = "2A0";
    EXPECT_EQ(console_.GetAttribute(4, text), 0);
    EXPECT_EQ(text, "2A0") << "from the server while none is kept";
    console_.SetModelCode("3M1");
    log_.clear();
    EXPECT_EQ(console_.GetAttribute(4, text), 0);
    EXPECT_EQ(text, "3M1");
    EXPECT_TRUE(log_.empty()) << "the kept code, no read";
}

TEST_F(ConsoleUiTest, RegistrationsReachTheDataSourceExceptTheLocalLists) {
    Recorder& a = Make<Recorder>(&log_, "a");
    Recorder& b = Make<Recorder>(&log_, "b");
    for (int32_t local : {10004, 10020, 10024}) {
        Watch(local, &a);
    }
    EXPECT_TRUE(source_.registered.empty());
    Watch(5007, &a);
    Watch(5007, &b);
    EXPECT_EQ(source_.registered, (std::map<int32_t, int>{{5007, 1}})) << "once for the console";
    EXPECT_EQ(console_.Register(5007, &a), status::kAlreadyRegistered);

    // The data source keeps the code while any window wants it.
    ASSERT_EQ(console_.Unregister(5007, &a), 0);
    EXPECT_EQ(source_.registered.count(5007), 1u);
    ASSERT_EQ(console_.Unregister(5007, &b), 0);
    EXPECT_EQ(source_.registered.count(5007), 0u);
    registered_.erase(registered_.begin() + 3, registered_.end());
}

TEST_F(ConsoleUiTest, GroupRefusedByTheServerIsReadItemByItem) {
    source_.groupResult = status::kBadHeader;
    source_.values[139] = "127";
    source_.values[78] = "";
    source_.values[140] = "";
    auto group = [] {
        auto message = std::make_unique<Message>(0);
        for (int32_t code : {139, 78, 140}) {
            EXPECT_EQ(message->AddItem(std::make_unique<MessageItem>(0, code, "")), 0);
        }
        return message;
    };
    // Without a model the refusal stands.
    auto first = group();
    EXPECT_EQ(console_.GetGroup(*first), status::kBadHeader);
    EXPECT_EQ(log_, (std::vector<std::string>{"GetGroup 139,78,140"}));

    console_.SetModelCode("2AD");
    log_.clear();
    auto second = group();
    EXPECT_EQ(console_.GetGroup(*second), 0) << "the last single read's";
    EXPECT_EQ(log_,
              (std::vector<std::string>{"GetGroup 139,78,140", "Get 139", "Get 78", "Get 140"}));
    UpsModel model("2AD");
    std::string model78;
    std::string model140;
    // The texts are compared, and the 140 one must be there.
    (void)model.Capability(78, model78);
    (void)model.Capability(140, model140);  // as 78
    EXPECT_STREQ(second->FindItem(139)->Value(), "127");
    ASSERT_FALSE(model140.empty());
    EXPECT_EQ(std::string(second->FindItem(78)->Value()), model78);
    EXPECT_EQ(std::string(second->FindItem(140)->Value()), model140);

    // A single read that fails keeps its failure and gets nothing of the model's.
    source_.getResults[140] = status::kTimeout;
    auto failed = group();
    EXPECT_EQ(console_.GetGroup(*failed), status::kTimeout) << "the last single read's";
    EXPECT_EQ(failed->FindItem(140)->StatusWord(), status::kTimeout);
    EXPECT_STREQ(failed->FindItem(140)->Value(), "");
    source_.getResults.erase(140);

    // Any other failure is the group's answer.
    source_.groupResult = status::kLinkBusy;
    log_.clear();
    auto third = group();
    EXPECT_EQ(console_.GetGroup(*third), status::kLinkBusy);
    EXPECT_EQ(log_.size(), 1u);
}

// Each kind of update, handed to a console that knows a model and a status word: what it asks
// the server for, which windows hear of it and in what order, and what it keeps afterwards.
TEST_F(ConsoleUiTest, WhatEachUpdateAsksAndWhoHearsOfIt) {
    struct Case {
        int32_t code;
        const char* value;
        std::vector<std::string> log;
        std::optional<std::string> model;
        int32_t word;
    };
    const Case cases[] = {
        // The model and the fresh values first, the 207 itself after them.
        {207,
         "302",
         {"Get 4", "GetGroup 207,210,17", "w 207=302", "w 210=16", "w 17=230.4", "w 207=302"},
         "3D1",
         16},
        // No UPS: the model is forgotten and the next status word will pass whatever it is.
        {207, "301", {"w 207=301"}, std::nullopt, 0},
        {207, "337", {"w 207=337"}, std::nullopt, 0},
        // A lost server and the other kind of no communication change nothing kept.
        {207, "381", {"w 207=381"}, "OLD", 8},
        {207, "383", {"w 207=383"}, "OLD", 8},
        // A repeated status word reaches nobody; a new one reaches the windows.
        {210, "8", {}, "OLD", 8},
        {210, "1", {"w 210=1"}, "OLD", 1},
        // A server change answers the kept model, asks how the new server is and, as it
        // communicates, reloads.
        {7008,
         "ups2",
         {"w 7008=ups2", "Get 207", "GetGroup 207,210,17", "w 207=302", "w 210=16", "w 17=230.4"},
         "OLD",
         16},
        {17, "230.4", {"w 17=230.4"}, "OLD", 8},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        FakeDataSource source;
        source.log = &log;
        source.values = {{4, "3D1"}, {207, "302"}, {210, "16"}, {17, "230.4"}};
        ConsoleUi console(source, 1, argv_);
        Recorder window(&log, "w");
        for (int32_t code : {207, 210, 17, 7008}) {
            ASSERT_EQ(console.Register(code, &window), 0);
        }
        AttributeUpdate word(210, "8");
        ASSERT_EQ(console.Notify(&word), 0);
        console.SetModelCode("OLD");
        log.clear();

        AttributeUpdate update(c.code, c.value);
        ASSERT_EQ(console.Notify(&update), 0);
        EXPECT_EQ(log, c.log) << c.code << "=" << c.value;
        EXPECT_EQ(console.ModelCode(), c.model) << c.code << "=" << c.value;
        EXPECT_EQ(console.StatusWord(), c.word) << c.code << "=" << c.value;
        for (int32_t code : {207, 210, 17, 7008}) {
            (void)console.Unregister(code, &window);  // the console goes with the window
        }
    }
}

TEST_F(ConsoleUiTest, CommunicatingReadsTheModelThenReloadsBeforeThe207ReachesTheWindows) {
    Recorder& w = Make<Recorder>(&log_, "w");
    Watch(5007, &w);
    Watch(7100, &w);  // a client code: not reloaded
    Watch(210, &w);
    Watch(207, &w);
    Watch(5007, &Make<Recorder>(&log_, "x"));  // the same code once in the message
    source_.values = {{4, "3D1"}, {5007, "events"}, {210, "8"}, {207, "302"}};
    log_.clear();

    Push(207, "302");
    EXPECT_EQ(log_,
              (std::vector<std::string>{"Get 4", "GetGroup 5007,210,207", "w 5007=events",
                                        "x 5007=events", "w 210=8", "w 207=302", "w 207=302"}));
    ASSERT_TRUE(console_.ModelCode().has_value());
    EXPECT_EQ(*console_.ModelCode(), "3D1");
    EXPECT_EQ(console_.StatusWord(), 8) << "the reloaded word is kept";

    // A failed model read leaves the model unknown.
    source_.getResults[4] = status::kLinkBusy;
    Push(207, "302");
    EXPECT_FALSE(console_.ModelCode().has_value());
}

TEST_F(ConsoleUiTest, RepeatedStatusWordsAreDroppedUntilCommunicationIsLost) {
    Recorder& w = Make<Recorder>(&log_, "w");
    Watch(210, &w);
    Watch(207, &w);
    struct Step {
        int32_t code;
        const char* value;
        bool reaches;  // the 210 reaches the window
    };
    const Step steps[] = {
        {210, "8", true},   {210, "8", false},  {210, "4", true},  {210, "4", false},
        {207, "301", true}, {210, "4", true},   {210, "4", false}, {207, "337", true},
        {210, "4", true},   {207, "381", true}, {210, "4", false}, {207, "383", true},
        {210, "4", false},  {210, "0", true},   {210, "x", false},  // not a number: 0
        {207, "301", true}, {210, "0", false},  // the word kept after a loss is 0
    };
    for (const Step& step : steps) {
        log_.clear();
        Push(step.code, step.value);
        std::vector<std::string> expected;
        if (step.reaches) {
            expected.push_back("w " + std::to_string(step.code) + "=" + step.value);
        }
        EXPECT_EQ(log_, expected) << step.code << "=" << step.value;
    }
}

// A UPS that went on battery while the server had lost it: after the return of communication
// the status shown comes from the latest 210, and later polls go on from it.
TEST_F(ConsoleUiTest, StatusAfterAReturnOfCommunicationFollowsTheLatestStatusWord) {
    auto& pane = Make<StatusPaneStandIn>();
    Watch(210, &pane);
    Watch(207, &pane);
    Watch(7008, &pane);
    Push(210, "1");
    EXPECT_EQ(pane.shown, "On Battery");
    Push(207, "383");  // lost; the kept word stays
    source_.values = {{4, "3D1"}, {210, "0"}, {207, "302"}};
    Push(207, "302");  // back, the UPS on line again
    EXPECT_EQ(pane.shown, "On Line");
    Push(210, "1");  // on battery again: must not be taken for the word kept before the loss
    EXPECT_EQ(pane.shown, "On Battery");

    // 302 after 383 with the UPS on battery, then the next identical poll.
    Push(207, "383");
    source_.values[210] = "1";
    Push(207, "302");
    EXPECT_EQ(pane.shown, "On Battery");
    int before = pane.delivered[210];
    Push(210, "1");
    EXPECT_EQ(pane.shown, "On Battery");
    EXPECT_EQ(pane.delivered[210], before) << "the windows have it already";
    Push(210, "0");
    EXPECT_EQ(pane.shown, "On Line");
}

TEST_F(ConsoleUiTest, ServerChangeByTheCommunicationStateItReads) {
    Recorder& w = Make<Recorder>(&log_, "w");
    Watch(7008, &w);
    Watch(207, &w);
    Watch(210, &w);
    Push(210, "8");
    console_.SetModelCode("3D1");

    // No communication with the new server: an update 207 of the value read, the filter reset.
    source_.values = {{207, "301"}};
    log_.clear();
    Push(7008, "ups2");
    EXPECT_EQ(log_, (std::vector<std::string>{"w 7008=ups2", "Get 207", "w 207=301"}))
        << "the kept model code is answered without a read";
    EXPECT_EQ(console_.StatusWord(), 0);

    // Communicating: the reload.
    source_.values = {{207, "302"}, {210, "16"}};
    log_.clear();
    Push(7008, "ups3");
    EXPECT_EQ(log_, (std::vector<std::string>{"w 7008=ups3", "Get 207", "GetGroup 207,210",
                                              "w 207=302", "w 210=16"}));

    // Any other state, the other kinds of no communication too: nothing more, and the kept
    // status word stays.
    for (const char* state : {"381", "337", "383"}) {
        Push(210, "8");
        source_.values = {{207, state}};
        log_.clear();
        Push(7008, "ups4");
        EXPECT_EQ(log_, (std::vector<std::string>{"w 7008=ups4", "Get 207"})) << state;
        EXPECT_EQ(console_.StatusWord(), 8) << state;
    }
}

TEST_F(ConsoleUiTest, ModelCodeAndItsCapabilitiesFollowTheServer) {
    EXPECT_FALSE(console_.ModelCode().has_value());
    EXPECT_EQ(console_.ModelCapabilities(), nullptr);
    console_.SetModelCode("2A0");
    const UpsModel* model = console_.ModelCapabilities();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Code(), "2A0");
    console_.SetModelCode("3D1");
    EXPECT_EQ(console_.ModelCapabilities(), model) << "given the new code";
    EXPECT_EQ(model->Code(), "3D1");
    console_.SetModelCode(nullptr);
    EXPECT_FALSE(console_.ModelCode().has_value());
    EXPECT_EQ(console_.ModelCapabilities(), model) << "lives on";

    Push(207, "301");
    EXPECT_FALSE(console_.ModelCode().has_value());
    console_.SetModelCode("3D1");
    Push(207, "337");
    EXPECT_FALSE(console_.ModelCode().has_value());
}

TEST_F(ConsoleUiTest, LoadsTheFifteenColours) {
    for (int32_t i = 0; i < palette::kCount; ++i) {
        EXPECT_EQ(console_.Colour(i), palette::kUnloaded) << i;
    }
    source_.config = {{300, {0, "300,0,0"}},   {301, {0, "bLuE"}},  {302, {0, "Purple"}},
                      {303, {0, "LightGray"}}, {311, {44, "Blue"}}, {312, {44, "Black"}}};
    console_.LoadColours();
    EXPECT_EQ(console_.Colour(0), 0x2C0000u) << "red 300 AND 255";
    EXPECT_EQ(console_.Colour(1), COLOR_BLUE);
    EXPECT_EQ(console_.Colour(2), COLOR_RED) << "an unknown name";
    EXPECT_EQ(console_.Colour(3), COLOR_LTGRAY);
    EXPECT_EQ(console_.Colour(11), COLOR_BLUE) << "a default is a colour like any other";
    EXPECT_EQ(console_.Colour(12), COLOR_WHITE) << "EventPANECOLOR missing from the file";
    EXPECT_EQ(console_.Colour(4), COLOR_RED) << "no value at all";
    source_.config[312] = {0, "Black"};
    console_.LoadColours();
    EXPECT_EQ(console_.Colour(12), COLOR_BLACK);
}

TEST_F(ConsoleUiTest, BusyCountNeverGoesBelowZero) {
    console_.LockPaint(0);
    EXPECT_EQ(console_.BusyCount(), 0);
    console_.LockPaint(1);
    console_.AdjustBusy(true);
    EXPECT_EQ(console_.BusyCount(), 2);
    for (int i = 0; i < 3; ++i) {
        console_.LockPaint(0);
    }
    EXPECT_EQ(console_.BusyCount(), 0);
}

}  // namespace
}  // namespace kestrel
