// libwren32.so as callers see it before any server is involved: what it exports, what it
// answers before InitClient, and that an installed copy builds C and C++ callers.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/status.h"
#include "tests/support/test_root.h"
#include "wren32/wren32.h"

namespace kestrel {
namespace {

// The first test accepts a symbol only if it is listed here or belongs to a class below, so a
// newly exported function must be added or it is reported as a mistake.
const char* const kExports[] = {
    "InitClient",
    "NrvGet",
    "NrvSet",
    "NrvGetGroup",
    "NrvSetGroup",
    "NrvRegisterEventCallBack",
    "NrvUnRegisterEventCallBack",
};

// The classes callers build against, and the containers their members hand out.
const char* const kCallerClasses[] = {
    "kestrel::AttributeValue", "kestrel::AttributeUpdate",
    "kestrel::Observable",     "kestrel::Transaction",
    "kestrel::MessagePart",    "kestrel::MessageItem",
    "kestrel::Message",        "kestrel::ObjectList",
    "kestrel::ObjectListNode", "kestrel::ObjectListIterator",
};

// Runs the command through the shell and returns its standard output and error as one text.
// exitStatus receives the raw wait status from pclose, not the exit code: 0 means a normal exit
// with 0, while exit code 1 arrives as 256 on Linux. If popen fails it is left alone, which is why
// callers start it at -1.
std::string Output(const std::string& command, int* exitStatus = nullptr) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return "popen failed";
    }
    std::string text;
    char chunk[4096];
    std::size_t read = 0;
    while ((read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        text.append(chunk, read);
    }
    // Called only once the pipe is read to its end; closing earlier could kill a command that is
    // still writing.
    int status = pclose(pipe);
    if (exitStatus != nullptr) {
        *exitStatus = status;
    }
    return text;
}

// The demangled names of the library's defined dynamic symbols.
std::vector<std::string> DynamicSymbols() {
    int status = -1;
    std::string listing =
        Output(std::string("nm -D -C --defined-only ") + KESTREL_LIBWREN32, &status);
    // An EXPECT, because gtest's ASSERT macros return without a value and this function has to
    // return one.
    EXPECT_EQ(status, 0) << listing;
    std::vector<std::string> names;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <kind> <name>"; the name may hold blanks.
        std::size_t kind = line.find(' ');
        // In "0000000000001139 T NrvGet" the first blank is at 16 and the name starts at 16 + 3 =
        // 19. Lines without a blank or too short are skipped, since substr throws when its start
        // lies beyond the end.
        if (kind == std::string::npos || kind + 3 > line.size()) {
            continue;
        }
        names.push_back(line.substr(kind + 3));
    }
    return names;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Takes a demangled name as nm prints it. Members match by prefix, whereas vtable and typeinfo
// names are compared whole.
bool IsCallerClassSymbol(const std::string& name) {
    for (const char* klass : kCallerClasses) {
        // The trailing "::" keeps classes with a common beginning apart: "kestrel::Message::" does
        // not match a member of kestrel::MessageItem.
        std::string owner = std::string(klass) + "::";
        if (StartsWith(name, owner) || name == std::string("vtable for ") + klass ||
            name == std::string("typeinfo for ") + klass ||
            name == std::string("typeinfo name for ") + klass) {
            return true;
        }
    }
    return false;
}

TEST(Wren32ExportTest, ExportsTheSevenFunctionsAndTheCallerClassesOnly) {
    std::vector<std::string> names = DynamicSymbols();
    std::set<std::string> functions;
    std::set<std::string> classesSeen;
    for (const std::string& name : names) {
        bool isExport = false;
        for (const char* exported : kExports) {
            if (name == exported) {
                functions.insert(name);
                isExport = true;
            }
        }
        if (isExport) {
            continue;
        }
        // Not an ASSERT, so one run names every stray symbol instead of stopping at the first.
        EXPECT_TRUE(IsCallerClassSymbol(name)) << "exported by mistake: " << name;
        for (const char* klass : kCallerClasses) {
            if (name == std::string("vtable for ") + klass) {
                classesSeen.insert(klass);
            }
        }
    }
    // Only names from kExports enter the set, and repeats collapse, so equal sizes mean that each
    // of them was found.
    EXPECT_EQ(functions.size(), std::size(kExports));
    // Callers that derive from the classes or make them need their vtables.
    for (const char* klass : {"kestrel::Observable", "kestrel::Message", "kestrel::MessageItem",
                              "kestrel::AttributeUpdate", "kestrel::AttributeValue"}) {
        EXPECT_TRUE(classesSeen.count(klass)) << "no vtable for " << klass;
    }
}

TEST(Wren32ExportTest, EveryFunctionIsFoundByName) {
    // RTLD_NOW resolves the library's undefined functions at load time, so a missing one fails
    // here rather than at the first call.
    void* library = dlopen(KESTREL_LIBWREN32, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : kExports) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    // Internals stay out of reach.
    EXPECT_EQ(dlsym(library, "_ZN7kestrel13ClientRuntime3RunEiPPc"), nullptr);
    using GetFunction = int32_t (*)(int32_t, char*);
    // dlsym returns an untyped pointer, so the compiler cannot check GetFunction against the
    // library; it has to be kept in step with NrvGet's declaration by hand.
    auto get = reinterpret_cast<GetFunction>(dlsym(library, "NrvGet"));
    ASSERT_NE(get, nullptr);
    char value[WREN32_VALUE_MAX] = "untouched";
    EXPECT_EQ(get(210, value), status::kRpcOpenRefused);
    EXPECT_STREQ(value, "untouched");
    dlclose(library);
}

// Before InitClient nothing reaches a client object, and nothing is written.
TEST(Wren32ExportTest, EveryCallAnswers87BeforeInitClient) {
    char value[WREN32_VALUE_MAX] = "untouched";
    EXPECT_EQ(NrvGet(210, value), status::kRpcOpenRefused);
    EXPECT_STREQ(value, "untouched");
    EXPECT_EQ(NrvSet(7037, "localhost"), status::kRpcOpenRefused);
    Message read(message_type::kGroupRead);
    // The item passes to the message by unique_ptr and is looked up again by its code below. Its
    // starting "0" serves as the marker that the refused group read left it alone.
    EXPECT_EQ(0, read.AddItem(std::make_unique<MessageItem>(message_type::kGet, 210, "0")));
    EXPECT_EQ(NrvGetGroup(&read), status::kRpcOpenRefused);
    EXPECT_STREQ(read.FindItem(210)->Value(), "0");
    Message write(message_type::kSet);
    EXPECT_EQ(NrvSetGroup(&write), status::kRpcOpenRefused);
    Observable observer;
    EXPECT_EQ(NrvRegisterEventCallBack(210, &observer), status::kRpcOpenRefused);
    EXPECT_EQ(NrvUnRegisterEventCallBack(210, &observer), status::kRpcOpenRefused);
    // Null arguments are no reason to crash either.
    EXPECT_EQ(NrvGet(210, nullptr), status::kRpcOpenRefused);
    EXPECT_EQ(NrvSet(210, nullptr), status::kRpcOpenRefused);
    EXPECT_EQ(NrvGetGroup(nullptr), status::kRpcOpenRefused);
}

// `cmake --install` gives a prefix from which a C and a C++ caller build with pkg-config alone.
class Wren32InstallTest : public ::testing::Test {
  protected:
    // Each test gets its own install. The steps build on each other: the prefix leads to the .pc
    // file, that to the pkg-config command, and that to the library directory. A failed ASSERT
    // here keeps the test body from running.
    void SetUp() override {
        prefix_ = testing::TestRoot() + "/prefix";
        // The library itself, and what builds against it.
        for (const char* component : {"wren32", "wren32-dev"}) {
            int status = -1;
            std::string log =
                Output(std::string(KESTREL_CMAKE) + " --install " + KESTREL_BUILD_DIR +
                           " --component " + component + " --prefix " + prefix_,
                       &status);
            ASSERT_EQ(status, 0) << log;
        }
        // find's %h prints the directory of the file without a newline, so the result can go
        // straight into a command. Two matches would run together, so the prefix must hold a
        // single wren32.pc.
        std::string pcDir = Output("find " + prefix_ + " -name wren32.pc -printf '%h'");
        ASSERT_FALSE(pcDir.empty()) << "no wren32.pc below " << prefix_;
        pkgConfig_ = "PKG_CONFIG_PATH=" + pcDir + " pkg-config";
        libDir_ = Output(pkgConfig_ + " --variable=libdir wren32");
        // pkg-config ends its answer with a newline. Left in, it would cut the command line in
        // BuildAndRun in two, and the program would start without the library path.
        while (!libDir_.empty() && libDir_.back() == '\n') {
            libDir_.pop_back();
        }
    }

    // Builds `source` with `compiler` (a command with its own flags) and the installed flags,
    // and runs it; its output.
    std::string BuildAndRun(const std::string& compiler, const std::string& fileName,
                            const std::string& source) {
        std::string sourcePath = testing::TestRoot() + "/" + fileName;
        std::string program = sourcePath + ".bin";
        testing::WriteFile(sourcePath, source);
        int status = -1;
        // The shell expands $(...) into the installed flags. They follow the source file because
        // many linkers take from a library only what earlier inputs have asked for.
        std::string log = Output(compiler + " " + sourcePath + " -o " + program + " $(" +
                                     pkgConfig_ + " --cflags --libs wren32)",
                                 &status);
        EXPECT_EQ(status, 0) << log;
        // After a failed build the empty result also fails the caller's comparison, and no missing
        // program is started.
        if (status != 0) {
            return {};
        }
        // The prefix is not on the loader's usual search path, so the program is told where the
        // shared library lies.
        return Output("LD_LIBRARY_PATH=" + libDir_ + " " + program, &status);
    }

    std::string prefix_;
    // A shell command with its environment setting in front, ready to be followed by arguments.
    std::string pkgConfig_;
    std::string libDir_;
};

TEST_F(Wren32InstallTest, CallerInCBuildsAgainstTheInstalledLibrary) {
    std::string output = BuildAndRun(KESTREL_C_CALLER, "caller.c", R"(
#include <stdio.h>
#include <wren32/wren32.h>
int main(void) {
    char value[WREN32_VALUE_MAX] = "untouched";
    int32_t result = NrvGet(210, value);
    printf("%d %s\n", (int)result, value);
    return 0;
}
)");
    // No InitClient has run in the new program, so NrvGet answers 87 and leaves the buffer as it
    // was.
    EXPECT_EQ(output, "87 untouched\n");
}

TEST_F(Wren32InstallTest, CallerInCppBuildsMessagesAndObserversFromTheInstalledHeaders) {
    std::string output = BuildAndRun(KESTREL_CXX_CALLER, "caller.cpp", R"(
#include <cstdio>
#include <wren32/wren32.h>
class Watcher : public kestrel::Observable {
public:
    int32_t Notify(kestrel::AttributeUpdate* update) override { return update->Code(); }
};
int main() {
    kestrel::Message message(kestrel::message_type::kGroupRead);
    if (message.AddItem(std::make_unique<kestrel::MessageItem>(kestrel::message_type::kGet, 210, "0")) != 0) {
        return 1;
    }
    Watcher watcher;
    kestrel::AttributeUpdate update(210, "8");
    std::printf("%d %d %d %d\n", static_cast<int>(NrvGetGroup(&message)),
                static_cast<int>(NrvRegisterEventCallBack(210, &watcher)),
                static_cast<int>(message.ItemCount()), static_cast<int>(watcher.Notify(&update)));
    return 0;
}
)");
    // In order: the group read and the registration are both refused with 87, the message holds
    // its 1 item, and the overridden Notify returns the update's code, 210. The last two show that
    // the classes work without a server.
    EXPECT_EQ(output, "87 87 1 210\n");
}

}  // namespace
}  // namespace kestrel
