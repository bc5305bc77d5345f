/*
 * Checks how the console picks its server at start: a name on the command line wins, otherwise the
 * AutoConnect setting decides between attaching to the local system and running the server dialog.
 * The setting is handed in as a callback, so a row of the table supplies its text and read status
 * and can tell whether it was asked for. The remaining tests cover null arguments and the wording
 * of the notes about a server that could not be used.
 */
#include "console/rules/start_up.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel {
namespace {

TEST(StartUpTest, CommandLineThenAutoConnectThenTheDialog) {
    struct Case {
        std::vector<const char*> args;
        int32_t readResult;
        const char* autoConnect;
        StartAction action;
        const char* name;
        bool reads;  // AutoConnect is read at all
    };
    const Case cases[] = {
        {{"kestrel", "-CONNECT", "UPSHOST"}, 0, "YES", StartAction::kAttachNamed, "UPSHOST", false},
        {{"kestrel", "-connect", "ups1"}, 0, "", StartAction::kAttachNamed, "ups1", false},
        {{"kestrel", "-Connect", "x"}, 0, "", StartAction::kAttachNamed, "x", false},
        // "-CONNECT" alone or with two names goes the AutoConnect way.
        {{"kestrel", "-CONNECT"}, 0, "YES", StartAction::kAttachLocal, "", true},
        {{"kestrel", "-CONNECT", "a", "b"}, 0, "YES", StartAction::kAttachLocal, "", true},
        {{"kestrel", "-CONNECT", "a", "b"}, 0, "no", StartAction::kRunServerDialog, "", true},
        {{"kestrel", "-other", "a"}, 0, "", StartAction::kRunServerDialog, "", true},
        {{"kestrel", "-CONNECTX", "a"}, 0, "", StartAction::kRunServerDialog, "", true},
        {{"kestrel"}, 0, "YES", StartAction::kAttachLocal, "", true},
        // Only exactly "YES" attaches by itself.
        {{"kestrel"}, 0, "yes", StartAction::kRunServerDialog, "", true},
        {{"kestrel"}, 0, "Yes", StartAction::kRunServerDialog, "", true},
        {{"kestrel"}, 0, "YES ", StartAction::kRunServerDialog, "", true},
        {{"kestrel"}, 44, "YES", StartAction::kRunServerDialog, "", true},  // only the default
        {{"kestrel"}, 42, "", StartAction::kRunServerDialog, "", true},
        {{}, 0, "NO", StartAction::kRunServerDialog, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.args.size() << " args, AutoConnect " << c.autoConnect);
        bool read = false;
        // The text is filled in even when the status is a failing one, so the row with 44 and
        // "YES" proves that the text of a failed read does not count.
        StartChoice choice = ChooseStartServer(c.args, [&](std::string& text) {
            read = true;
            text = c.autoConnect;
            return ToStatus(c.readResult);
        });
        EXPECT_EQ(choice.action, c.action);
        EXPECT_EQ(choice.name, c.name);
        // A server named on the command line must leave the setting unread: for "-CONNECT UPSHOST"
        // the callback does not run and read stays false.
        EXPECT_EQ(read, c.reads);
    }
}

// A null in the name's place or in the option's gives no name.
TEST(StartUpTest, AMissingArgumentIsNoName) {
    std::vector<const char*> args = {"kestrel", "-CONNECT", nullptr};
    EXPECT_FALSE(ConnectArgument(args));
    std::vector<const char*> noOption = {"kestrel", nullptr, "x"};
    EXPECT_FALSE(ConnectArgument(noOption));
}

TEST(StartUpTest, NotFoundNoteNamesTheServer) {
    EXPECT_EQ(ServerNotFoundNote("UPSHOST"),
              "The Kestrel plus server [UPSHOST] was not found.\nPlease select from the "
              "available server list.");
}

TEST(StartUpTest, UnansweredNoteNamesTheServerAndAsksForAnotherAfterANamedOne) {
    EXPECT_EQ(ServerUnansweredNote("UPSHOST", true),
              "The Kestrel plus server [UPSHOST] did not answer.\nPlease select from the "
              "available server list.");
    // With false the note ends after its first sentence.
    EXPECT_EQ(ServerUnansweredNote("OSPREY", false),
              "The Kestrel plus server [OSPREY] did not answer.");
}

}  // namespace
}  // namespace kestrel
