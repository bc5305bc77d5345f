// The main of the benchmark programs that draw on $DISPLAY: without a display they are skipped.
#include <benchmark/benchmark.h>

#include "bench/display_check.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!kestrel::bench::HaveDisplayOrSay(argv[0])) {
        return kestrel::bench::kSkipped;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
