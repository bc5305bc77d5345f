/*
 * Checks the host record, the list that holds such records and the update that carries one to
 * observers. The record tests turn on the difference between an absent text (null) and an empty
 * one: copies and updates keep it, while comparison ignores it. The list tests are about
 * ownership: a plain list leaves its records to the caller, who must call ClearAndDelete, while
 * the shared lists free their own. The update tests send a record through MakeHostUpdate and
 * HostFromUpdate and compare both ends.
 */
#include "comm/host_info.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

namespace kestrel {
namespace {

// A record with all eight texts.
std::unique_ptr<HostInfo> Full(const char* name = "OSPREY") {
    auto host = std::make_unique<HostInfo>(name);
    host->SetMachine("OSPREY-PC");
    host->SetAddress("127.0.0.1");
    host->SetModel("Osprey 1400");
    host->SetStatus("On Line");
    // Two blanks are a real text, not an absent one, and must survive copying and the trip through
    // an update.
    host->SetSeverity("  ");
    host->SetAccess("grant");
    host->SetTransport("TCP");
    // A fixed time far from the present shows whether a copy kept it or was stamped anew.
    host->SetLastSeen(1000);
    return host;
}

// Lets a null text be compared and printed like the others, and keeps it distinct from an empty
// one.
std::string Text(const char* text) {
    return text != nullptr ? text : "(absent)";
}

TEST(HostInfoTest, ConstructionKeepsTheNameAndStampsNow) {
    // The clock is read on both sides of the construction, so the check holds even if the second
    // changes in between.
    int32_t before = static_cast<int32_t>(std::time(nullptr));
    HostInfo host("osprey");
    int32_t after = static_cast<int32_t>(std::time(nullptr));
    EXPECT_STREQ(host.GetName(), "osprey");
    EXPECT_EQ(host.GetMachine(), nullptr);
    EXPECT_EQ(host.GetAddress(), nullptr);
    EXPECT_EQ(host.GetTransport(), nullptr);
    EXPECT_GE(host.GetLastSeen(), before);
    EXPECT_LE(host.GetLastSeen(), after);
    EXPECT_EQ(HostInfo(nullptr).GetName(), nullptr);
}

TEST(HostInfoTest, AccessWord) {
    struct Case {
        const char* word;
        const char* stored;
    } cases[] = {
        {"grant", "Granted"},  {"GRANT", "Granted"}, {"Grant", "Granted"}, {"deny", "Denied"},
        {"granted", "Denied"}, {"", "Denied"},       {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        HostInfo host("H");
        // Storing "Granted" first shows that each word replaces the old value. Without it the null
        // case would pass even if SetAccess ignored null. Only "grant", in any case, grants; even
        // "granted" gives "Denied".
        host.SetAccess("grant");
        host.SetAccess(c.word);
        EXPECT_EQ(Text(host.GetAccess()), Text(c.stored)) << Text(c.word);
    }
}

// Each case changes one field of a copy of Full() and says whether the two stay equal.
TEST(HostInfoTest, EqualityIgnoresCaseAndTreatsAbsentAsEmpty) {
    struct Case {
        const char* what;
        void (*change)(HostInfo&);
        bool equal;
    } cases[] = {
        {"nothing", [](HostInfo&) {}, true},
        {"name case", [](HostInfo& h) { h.SetName("osprey"); }, true},
        {"machine case", [](HostInfo& h) { h.SetMachine("osprey-pc"); }, true},
        {"model case", [](HostInfo& h) { h.SetModel("OSPREY 1400"); }, true},
        {"status case", [](HostInfo& h) { h.SetStatus("ON LINE"); }, true},
        {"transport case", [](HostInfo& h) { h.SetTransport("tcp"); }, true},
        {"last seen", [](HostInfo& h) { h.SetLastSeen(5); }, true},
        {"name", [](HostInfo& h) { h.SetName("KESTREL"); }, false},
        {"machine", [](HostInfo& h) { h.SetMachine("OTHER"); }, false},
        {"address", [](HostInfo& h) { h.SetAddress("127.0.0.2"); }, false},
        {"model", [](HostInfo& h) { h.SetModel("Osprey 700"); }, false},
        {"status", [](HostInfo& h) { h.SetStatus("On Battery"); }, false},
        {"severity", [](HostInfo& h) { h.SetSeverity("! "); }, false},
        {"access", [](HostInfo& h) { h.SetAccess("deny"); }, false},
        {"transport", [](HostInfo& h) { h.SetTransport("LOCAL"); }, false},
        {"machine absent", [](HostInfo& h) { h.SetMachine(nullptr); }, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<HostInfo> a = Full();
        // A fresh pair for each case keeps one change from leaking into the next. Equality is then
        // asked in both directions, and once more through IsEqual, which takes a pointer.
        HostInfo b(*a);
        c.change(b);
        EXPECT_EQ(a->Matches(b), c.equal) << c.what;
        EXPECT_EQ(b.Matches(*a), c.equal) << c.what;
        EXPECT_EQ(a->IsEqual(&b), c.equal) << c.what;
    }

    HostInfo absent("H");
    // Access is left unset here on purpose: SetAccess("") stores "Denied", which would make the
    // two records differ.
    HostInfo empty("H");
    empty.SetMachine("");
    empty.SetAddress("");
    empty.SetModel("");
    empty.SetStatus("");
    empty.SetSeverity("");
    empty.SetTransport("");
    EXPECT_TRUE(absent.Matches(empty));
    EXPECT_TRUE(HostInfo(nullptr).Matches(HostInfo("")));

    // An object that is not a HostInfo must compare unequal rather than be read as one.
    BaseObject other;
    EXPECT_FALSE(absent.IsEqual(&other));
}

TEST(HostInfoTest, CopiesKeepAbsentTextsAbsent) {
    HostInfo source("H");
    source.SetModel("Osprey 1400");
    source.SetLastSeen(77);
    HostInfo copy(source);
    EXPECT_EQ(copy.GetAddress(), nullptr);
    EXPECT_EQ(copy.GetMachine(), nullptr);
    EXPECT_STREQ(copy.GetModel(), "Osprey 1400");
    EXPECT_EQ(copy.GetLastSeen(), 77);

    // The target starts with all its texts set, so the nulls below prove that CopyFrom clears what
    // the source lacks instead of merging the two.
    std::unique_ptr<HostInfo> target = Full("OTHER");
    target->CopyFrom(source);
    EXPECT_STREQ(target->GetName(), "H");
    EXPECT_EQ(target->GetAddress(), nullptr);
    EXPECT_EQ(target->GetTransport(), nullptr);
    EXPECT_EQ(target->GetLastSeen(), 77);
    EXPECT_TRUE(target->Matches(source));
}

TEST(HostListTest, CopyIsDeepAndFindIgnoresCase) {
    HostList list;
    list.Append(Full("ALPHA").release());
    list.Append(Full("BETA").release());
    {
        HostList copy(list);
        ASSERT_EQ(copy.Count(), 2);
        HostInfo* beta = copy.FindByName("beta");
        ASSERT_NE(beta, nullptr);
        EXPECT_NE(beta, list.FindByName("BETA"));  // a record of its own
        beta->SetStatus("On Battery");
        EXPECT_STREQ(list.FindByName("BETA")->GetStatus(), "On Line");
        EXPECT_EQ(copy.FindByName("GAMMA"), nullptr);
        EXPECT_NE(copy.FindByNameAndTransport("alpha", "tcp"), nullptr);
        EXPECT_EQ(copy.FindByNameAndTransport("ALPHA", "LOCAL"), nullptr);
        // The copy's records are its own, so they are deleted here; the count of 2 afterwards
        // shows that the original list was not touched.
        copy.ClearAndDelete();
    }
    EXPECT_EQ(list.Count(), 2);
    list.ClearAndDelete();
}

TEST(HostListTest, RemoveRecordTakesThatRecordNotAnEqualOne) {
    HostList list;
    HostInfo* first = Full().release();
    // Equal to first in every field, so only the pointer tells them apart. The second removal must
    // return false although an equal record is still listed.
    HostInfo* twin = new HostInfo(*first);
    list.Append(first);
    list.Append(twin);
    EXPECT_TRUE(list.RemoveRecord(twin));
    EXPECT_FALSE(list.RemoveRecord(twin));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.First(), first);
    // RemoveRecord only unlinks the record, so the test still owns it and has to delete it.
    delete twin;
    list.ClearAndDelete();
}

TEST(HostListTest, SnapshotsOwnTheirRecords) {
    HostList list;
    list.Append(Full("ALPHA").release());
    std::shared_ptr<HostList> snapshot = CopyHostList(list);
    // Deletes the originals before the snapshot is read, so a snapshot that shared records would
    // be reading freed memory.
    list.ClearAndDelete();
    ASSERT_EQ(snapshot->Count(), 1);
    EXPECT_STREQ(snapshot->FindByName("alpha")->GetModel(), "Osprey 1400");
    std::shared_ptr<HostList> empty = MakeOwnedHostList();
    empty->Append(Full().release());  // freed with the list (ASan would see a leak)
}

TEST(HostUpdateTest, CarriesTheWholeRecord) {
    std::unique_ptr<HostInfo> host = Full();
    std::unique_ptr<AttributeUpdate> update = MakeHostUpdate(7045, *host);
    EXPECT_EQ(update->Code(), 7045);
    EXPECT_STREQ(update->GetValue(), "OSPREY");

    // What another thread receives is a copy of the update.
    AttributeUpdate crossed(*update);
    // With the original gone, everything read below must come from the copy's own data.
    update.reset();
    std::unique_ptr<HostInfo> back = HostFromUpdate(crossed);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->Matches(*host));
    // The record holds "Granted", but SetAccess turns that very word into "Denied". The round trip
    // therefore can't simply pass the stored text back through the setter, and this line would
    // catch it.
    EXPECT_STREQ(back->GetAccess(), "Granted");
    EXPECT_STREQ(back->GetSeverity(), "  ");
    EXPECT_EQ(back->GetLastSeen(), 1000);

    HostInfo denied("D");
    denied.SetAccess("deny");
    EXPECT_STREQ(HostFromUpdate(*MakeHostUpdate(7047, denied))->GetAccess(), "Denied");
}

TEST(HostUpdateTest, AbsentTextsStayAbsent) {
    HostInfo sparse("SPARSE");
    sparse.SetTransport("NMP");
    // Empty, not absent: it must come back as "" while the texts never set come back as null.
    sparse.SetMachine("");
    std::unique_ptr<AttributeUpdate> update = MakeHostUpdate(7046, sparse);
    // An absent text is left out of the update altogether, which is how the receiver tells it from
    // an empty one.
    EXPECT_EQ(update->FindSubValue(3), nullptr);
    std::unique_ptr<HostInfo> back = HostFromUpdate(*update);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetAddress(), nullptr);
    EXPECT_EQ(back->GetModel(), nullptr);
    EXPECT_EQ(back->GetAccess(), nullptr);
    ASSERT_NE(back->GetMachine(), nullptr);
    EXPECT_STREQ(back->GetMachine(), "");
    EXPECT_STREQ(back->GetTransport(), "NMP");
}

TEST(HostUpdateTest, AnUpdateWithoutARecordGivesNone) {
    // A value alone is not enough: without sub-values there is no record to rebuild, and the
    // result is null.
    AttributeUpdate plain(7045, "12345");
    EXPECT_EQ(HostFromUpdate(plain), nullptr);
    AttributeUpdate badTime(7045, "X");
    badTime.AddSubValue(1, "X");
    // This text is no number, yet the record is still built, with the current time in place of the
    // unreadable one.
    badTime.AddSubValue(9, "soon");
    int32_t before = static_cast<int32_t>(std::time(nullptr));
    std::unique_ptr<HostInfo> host = HostFromUpdate(badTime);
    ASSERT_NE(host, nullptr);
    EXPECT_GE(host->GetLastSeen(), before);  // an unreadable time: now
}

}  // namespace
}  // namespace kestrel
