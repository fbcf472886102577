// Scope guards that store to file-local state on the path that unwinds an exception, in
// the shape of runtraps: a busy flag set by a guard, a loop of steps that may raise, and a
// destructor that clears the flag and re-announces what is still due.  g++ 12 at -O2
// dropped the destructor's store to a plain `static int` flag on the unwinding path; the
// shell keeps such flags `volatile sig_atomic_t`, as here.  Run in the optimised build.
#include <gtest/gtest.h>

#include <csignal>

#include "error.h"

namespace {

constexpr int SLOTS = 8;
int due[SLOTS];
int ran[SLOTS];
volatile sig_atomic_t announced = 0;
volatile sig_atomic_t busy = 0;

struct busyguard {
    busyguard() { busy = 1; }
    ~busyguard() {
        busy = 0;
        for (int k = 1; k < SLOTS; ++k)
            if (due[k]) announced = 1;
    }
};

[[gnu::noinline]] void step(int k) {
    ran[k]++;
    if (k == 2) exraise(EXCFAIL);
}

void runall() {
    if (busy) return;
    busyguard guard;
    announced = 0;
    for (int k = 1; k < SLOTS; ++k) {
        if (!due[k]) continue;
        due[k] = 0;
        step(k);
    }
}

}   // namespace

TEST(Unwind, GuardStoresSurviveAnException) {
    due[1] = due[2] = due[3] = 1;
    EXPECT_THROW(runall(), shellexception);
    EXPECT_EQ(busy, 0) << "the guard's store was lost on the unwinding path";
    EXPECT_EQ(announced, 1) << "slot 3 is still due";
    EXPECT_EQ(ran[1], 1);
    EXPECT_EQ(ran[2], 1);
    EXPECT_EQ(ran[3], 0);
    runall();   // not refused as busy: slot 3 runs now
    EXPECT_EQ(ran[3], 1);
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(announced, 0);
}
