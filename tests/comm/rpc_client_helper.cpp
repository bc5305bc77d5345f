// A second client process for the local RPC tests: it opens itself at the local server, says
// "open RESULT NAME" on stdout and then waits for stdin to close (or to be killed).

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "comm/rpc_endpoint.h"

int main() {
    auto binding = std::make_shared<kestrel::RpcBinding>();
    kestrel::RpcRequestEndpoint endpoint(binding);
    int32_t result = endpoint.Open();
    std::printf("open %d %s\n", result, binding->ClientName().c_str());
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
}
