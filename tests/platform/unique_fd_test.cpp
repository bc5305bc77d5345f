/*
 * Checks the ownership rules of UniqueFd on real descriptors: what is closed, when, and what is
 * left open after a release or a move. Each table case runs on a fresh Pair, and the ends still
 * open afterwards are compared with the row. The checks go by descriptor number, which the kernel
 * may give out again after a close, so no case opens anything between a close and its check.
 */
#include "platform/files/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <utility>

namespace kestrel::platform {
namespace {

// F_GETFD changes nothing and fails on a number that is not open.
bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// Two fresh descriptors (the ends of a pipe); whatever a case leaves open is closed after it.
struct Pair {
    Pair() {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        a = ends[0];
        b = ends[1];
    }
    ~Pair() {
        for (int fd : {a, b}) {
            // The case may have closed this end already.
            if (IsOpen(fd)) {
                close(fd);
            }
        }
    }
    int a = -1;
    int b = -1;
};

// Each descriptor is closed exactly once, by whoever holds it last, and never while held.
TEST(UniqueFdTest, ClosesWhatItHoldsOnceAndNothingElse) {
    // aOpen and bOpen describe the state after run has returned, when the holders local to it are
    // destroyed.
    struct Case {
        const char* name;
        std::function<void(const Pair&)> run;
        bool aOpen;
        bool bOpen;
    };
    const Case cases[] = {
        {"destroyed", [](const Pair& p) { UniqueFd held(p.a); }, false, true},
        {"released",
         [](const Pair& p) {
             UniqueFd held(p.a);
             EXPECT_EQ(held.Release(), p.a);
             EXPECT_FALSE(held.Valid());
         },
         true, true},
        {"reset to another",
         [](const Pair& p) {
             UniqueFd held(p.a);
             held.Reset(p.b);
             EXPECT_FALSE(IsOpen(p.a));
             EXPECT_EQ(held.Get(), p.b);
             // Gives b up before the destructor runs, so that b is still open afterwards.
             held.Release();
         },
         false, true},
        {"reset to the same",
         [](const Pair& p) {
             UniqueFd held(p.a);
             // Closing the old descriptor without comparing the two would leave held with a dead
             // number.
             held.Reset(p.a);
             EXPECT_TRUE(IsOpen(p.a));
             held.Release();
         },
         true, true},
        {"moved from",
         [](const Pair& p) {
             UniqueFd from(p.a);
             UniqueFd to(std::move(from));
             // The source must be empty, or both destructors would close the same number.
             EXPECT_FALSE(from.Valid());
             EXPECT_TRUE(IsOpen(p.a));
         },
         false, true},
        {"move-assigned over another",
         [](const Pair& p) {
             UniqueFd to(p.a);
             UniqueFd from(p.b);
             // The assignment closes a, and the destructor of to closes b, so neither is open at
             // the end.
             to = std::move(from);
             EXPECT_FALSE(IsOpen(p.a));
             EXPECT_EQ(to.Get(), p.b);
         },
         false, false},
        {"move-assigned to itself",
         [](const Pair& p) {
             UniqueFd held(p.a);
             // The move goes through a reference because compilers may warn about a plain
             // self-move.
             UniqueFd& same = held;
             held = std::move(same);
             EXPECT_EQ(held.Get(), p.a);
             EXPECT_TRUE(IsOpen(p.a));
             held.Release();
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        c.run(pair);
        EXPECT_EQ(IsOpen(pair.a), c.aOpen);
        EXPECT_EQ(IsOpen(pair.b), c.bOpen);
    }
}

TEST(UniqueFdTest, CloseReportsItsFailureAndResetKeepsErrno) {
    Pair pair;
    UniqueFd held(pair.a);
    // Close returns the error number itself, with 0 for success.
    EXPECT_EQ(held.Close(), 0);
    EXPECT_FALSE(held.Valid());
    EXPECT_FALSE(IsOpen(pair.a));
    EXPECT_EQ(held.Close(), 0) << "nothing held";

    // A descriptor closed behind the holder's back: the failure is the caller's to see.
    int stolen = dup(pair.b);
    ASSERT_GE(stolen, 0);
    UniqueFd stale(stolen);
    close(stolen);
    EXPECT_EQ(stale.Close(), EBADF);

    // Cleanup on an error path does not overwrite the error being reported.
    UniqueFd cleanup(dup(pair.b));
    errno = ENOSPC;
    // The descriptor is open, so Reset has a real close to do while errno holds the earlier error.
    cleanup.Reset();
    EXPECT_EQ(errno, ENOSPC);
}

}  // namespace
}  // namespace kestrel::platform
