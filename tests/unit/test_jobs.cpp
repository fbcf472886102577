// The job table: growth by four slots with process records that follow their slots, slot
// reuse, job specifications, and the exit status taken from the last process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "error.h"
#include "jobs.h"

namespace {

// Enter a finished process by hand, as dowait would after reaping it.
void addproc(jobent *jp, int pid, int status) {
    procstat *ps = &jp->procs[jp->nprocs++];
    ps->pid = pid;
    ps->status = static_cast<int16_t>(status);
    ps->cmd = strdup("");   // released with the job
}

void clearjobs() {
    for (int i = 0; i < jobcount; i++)
        if (jobtable[i].used)
            releasejob(&jobtable[i]);
}

TEST(JobTable, GrowsByFourAndKeepsProcessRecords) {
    clearjobs();
    jobent *first = makejob(nullptr, 1);
    addproc(first, 101, 0);
    jobent *pipe = makejob(nullptr, 3);
    procstat *heapprocs = pipe->procs;
    addproc(pipe, 201, 0);
    addproc(pipe, 202, 0);
    addproc(pipe, 203, 3 << 8);
    makejob(nullptr, 1);
    makejob(nullptr, 1);
    int before = jobcount;
    makejob(nullptr, 1);   // the fifth job needs a larger table
    EXPECT_EQ(jobcount, before + 4);
    EXPECT_EQ(jobtable[0].procs, &jobtable[0].firstproc);
    EXPECT_EQ(jobtable[0].procs[0].pid, 101);
    EXPECT_EQ(jobtable[1].procs, heapprocs);
    EXPECT_EQ(jobtable[1].procs[2].pid, 203);

    // Slots are reused from the first free one.
    releasejob(&jobtable[0]);
    EXPECT_EQ(makejob(nullptr, 1), &jobtable[0]);
    clearjobs();
}

TEST(JobTable, FindJobBySpecification) {
    clearjobs();
    jobent *a = makejob(nullptr, 1);
    addproc(a, 301, 0);
    jobent *b = makejob(nullptr, 2);
    addproc(b, 401, 0);
    addproc(b, 402, 0);
    EXPECT_EQ(findjob("%1"), a);
    EXPECT_EQ(findjob("%2"), b);
    EXPECT_EQ(findjob("402"), b);    // a pid names the job whose last process it is
    EXPECT_THROW(findjob("401"), shellexception);
    EXPECT_THROW(findjob("%3"), shellexception);
    EXPECT_THROW(findjob(nullptr), shellexception);
    EXPECT_THROW(findjob("%"), shellexception);   // both jobs match an empty prefix
    clearintholds();
    clearjobs();
}

TEST(JobTable, WaitStatusOfTheLastProcess) {
    clearjobs();
    struct row {
        int status;
        int expected;
    } rows[] = {{0, 0}, {200 << 8, 200}, {255 << 8, 255}, {SIGTERM, 128 + SIGTERM},
                {SIGSEGV | 0x80, 128 + SIGSEGV}};
    for (const row &r : rows) {
        jobent *jp = makejob(nullptr, 2);
        addproc(jp, 501, 1 << 8);
        addproc(jp, 502, r.status);
        jp->state = JSDONE;
        EXPECT_EQ(waitforjob(jp), r.expected) << r.status;
        EXPECT_FALSE(jp->used);
    }
}

TEST(JobTable, WaitingForAJobWithoutChildrenEnds) {
    clearjobs();
    jobent *jp = makejob(nullptr, 1);
    addproc(jp, 999999, -1);   // marked running, but this process has no such child
    EXPECT_EQ(waitforjob(jp), 0);
    EXPECT_FALSE(jp->used);
}

}  // namespace
