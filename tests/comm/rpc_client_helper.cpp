// A second client process for the local RPC tests: it opens itself at the local server, says
// "open RESULT NAME" on stdout and then waits for stdin to close (or to be killed). With the
// argument "process" it uses the process's own binding, as the programs do.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "comm/rpc_endpoint.h"

int main(int argc, char** argv) {
    auto binding = argc > 1 && std::strcmp(argv[1], "process") == 0
                       ? kestrel::RpcBinding::Process()
                       : std::make_shared<kestrel::RpcBinding>();
    kestrel::RpcRequestEndpoint endpoint(binding);
    int32_t result = kestrel::Code(endpoint.Open());
    std::printf("open %d %s\n", result, binding->ClientName().c_str());
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
}
