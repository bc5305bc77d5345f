/*
 * Keeps one temporary directory for the process and a numbered one below it for each test, and
 * points the environment and the settings at the current one. The functions share one static
 * holder, made on first use. EnterFreshRoot comes before a test and LeaveRoot after it; both
 * change the environment without a lock, so no other thread may be reading it then.
 */
#include "tests/support/test_root.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/config/settings.h"

namespace kestrel::testing {

namespace fs = std::filesystem;

namespace {

std::string MakeRoot() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, so pattern ends up
    // as the path of the new directory.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create the test root below " + pattern);
    }
    return pattern;
}

void Remove(const std::string& path) {
    if (!path.empty() && std::getenv("KESTREL_KEEP_ROOT") == nullptr) {
        // Taking an error code keeps remove_all from throwing on a file system error, as this also
        // runs in a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

// The process's directory; each test's root is a numbered directory in it.
struct RootHolder {
    std::string base = MakeRoot();
    // Initialised from base, so it must stay declared after it.
    std::string current = base;
    int tests = 0;
    ~RootHolder() { Remove(base); }
};

RootHolder& Holder() {
    static RootHolder holder;
    return holder;
}

void PointAt(const std::string& root) {
    setenv("KESTREL_ROOT", root.c_str(), 1);
    setenv("KESTREL_PLATFORM", (root + "/platform.ini").c_str(), 1);
    // Never the machine's own file: a test writes the machine-wide keys it wants here.
    setenv("KESTREL_SYSTEMREGISTRY", (root + "/system-registry.reg").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    // Comes last, so that the reload happens with the new variables in place.
    platform::ReloadSettings();
}

fs::path Resolve(const std::string& path) {
    fs::path p(path);
    return p.is_absolute() ? p : fs::path(TestRoot()) / p;
}

}  // namespace

const std::string& TestRoot() {
    return Holder().current;
}

void EnterFreshRoot() {
    RootHolder& holder = Holder();
    // Short names: sockets live below the root, and their paths are limited to 107 bytes.
    std::string root = holder.base + "/" + std::to_string(++holder.tests);
    fs::remove_all(root);
    if (mkdir(root.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot create the test root " + root);
    }
    // Set only after mkdir succeeded; on a failure the earlier root stays current.
    holder.current = root;
    PointAt(root);
}

void LeaveRoot() {
    RootHolder& holder = Holder();
    // A second call in a row removes nothing, so base lasts until the process ends.
    if (holder.current != holder.base) {
        Remove(holder.current);
        holder.current = holder.base;
    }
    PointAt(holder.base);
}

void WriteFile(const std::string& path, const std::string& text) {
    fs::path p = Resolve(path);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + p.string());
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(Resolve(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace kestrel::testing
