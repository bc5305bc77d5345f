// A program that loads libwren32.so, attaches through it and unloads it again, over and over, as
// a host that loads its plug-ins on demand does. It prints what the heap holds after the warm-up
// cycles and after the rest, and how many threads are left:
//
//   wren32_dlopen_cycles LIBRARY HOST WARMUP CYCLES
//   heap <bytes after warm-up> <bytes at the end> threads <count>

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using InitClientCall = int32_t (*)(const char*);

int Threads() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(tasks);
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s LIBRARY HOST WARMUP CYCLES\n", argv[0]);
        return 2;
    }
    const int warmup = std::atoi(argv[3]);
    const int cycles = std::atoi(argv[4]);
    std::size_t warm = 0;
    for (int cycle = 0; cycle < warmup + cycles; ++cycle) {
        void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::printf("dlopen %s\n", dlerror());
            return 3;
        }
        auto init = reinterpret_cast<InitClientCall>(dlsym(library, "InitClient"));
        if (init == nullptr) {
            std::printf("no InitClient\n");
            return 3;
        }
        if (int32_t result = init(argv[2]); result != 0) {
            std::printf("InitClient %d\n", static_cast<int>(result));
            return 4;
        }
        dlclose(library);
        if (cycle + 1 == warmup) {
            warm = mallinfo2().uordblks;
        }
    }
    std::printf("heap %zu %zu threads %d\n", warm, mallinfo2().uordblks, Threads());
    return 0;
}
