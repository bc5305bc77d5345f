#include "tests/support/test_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrel::testing {

namespace fs = std::filesystem;

namespace {

std::string MakeRoot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create the test root below " + pattern);
    }
    return pattern;
}

struct RootHolder {
    std::string path = MakeRoot();
    ~RootHolder() {
        if (std::getenv("KESTREL_KEEP_ROOT") == nullptr) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    }
};

fs::path Resolve(const std::string& path) {
    fs::path p(path);
    return p.is_absolute() ? p : fs::path(TestRoot()) / p;
}

}  // namespace

const std::string& TestRoot() {
    static RootHolder holder;
    return holder.path;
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
