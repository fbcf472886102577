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
        if (jobtable[i].used) releasejob(&jobtable[i]);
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
    EXPECT_EQ(findjob("402"), b);   // a pid names the job whose last process it is
    EXPECT_THROW(findjob("401"), shellexception);
    EXPECT_THROW(findjob("%3"), shellexception);
    EXPECT_THROW(findjob(nullptr), shellexception);
    EXPECT_THROW(findjob("%"), shellexception);    // both jobs match an empty prefix
    EXPECT_THROW(findjob("%%"), shellexception);   // neither went to the background
    clearintholds();

    // The current job is the one that stopped last, else the one started in the
    // background last; the previous job is the next in that order.
    struct row {
        int recenta, recentb;
        int stoppeda;
        const char *spec;
        jobent *expected;
    } rows[] = {
        {1, 2, 0, "%%", b}, {1, 2, 0, "%+", b}, {1, 2, 0, "%-", a},
        {1, 2, 1, "%%", a}, {1, 2, 1, "%-", b}, {3, 2, 0, "%+", a},
    };
    for (const row &r : rows) {
        a->recent = r.recenta;
        b->recent = r.recentb;
        a->state = r.stoppeda ? JSSTOPPED : JSRUNNING;
        EXPECT_EQ(findjob(r.spec), r.expected) << r.spec << " " << r.recenta << r.recentb << r.stoppeda;
    }
    b->recent = 0;
    EXPECT_EQ(findjob("%+"), a);
    EXPECT_THROW(findjob("%-"), shellexception);   // only one job is in the background
    clearintholds();
    clearjobs();
}

TEST(JobTable, FindJobByTextInItsCommand) {
    clearjobs();
    jobent *a = makejob(nullptr, 2);
    addproc(a, 601, 0);
    addproc(a, 602, 0);
    free(a->procs[1].cmd);
    a->procs[1].cmd = strdup("grep needle");
    jobent *b = makejob(nullptr, 1);
    addproc(b, 701, 0);
    free(b->procs[0].cmd);
    b->procs[0].cmd = strdup("sleep 9");
    EXPECT_EQ(findjob("%?needle"), a);   // any process of the job
    EXPECT_EQ(findjob("%?9"), b);
    EXPECT_EQ(findjob("%sl"), b);
    EXPECT_THROW(findjob("%?e"), shellexception);   // in both
    EXPECT_THROW(findjob("%?zzz"), shellexception);
    clearintholds();
    clearjobs();
}

TEST(JobTable, WaitStatusOfTheLastProcess) {
    clearjobs();
    struct row {
        int status;
        int expected;
    } rows[] = {
        {0, 0}, {200 << 8, 200}, {255 << 8, 255}, {SIGTERM, 128 + SIGTERM}, {SIGSEGV | 0x80, 128 + SIGSEGV}};
    for (const row &r : rows) {
        jobent *jp = makejob(nullptr, 2);
        addproc(jp, 501, 1 << 8);
        addproc(jp, 502, r.status);
        jp->state = JSDONE;
        EXPECT_EQ(waitforjob(jp), r.expected) << r.status;
        EXPECT_FALSE(jp->used);
    }
    // A job that stopped gives 128 plus the stopping signal and stays in the table.
    jobent *jp = makejob(nullptr, 2);
    addproc(jp, 503, 0);
    addproc(jp, 504, SIGTSTP << 8 | 0x7F);
    jp->state = JSSTOPPED;
    EXPECT_EQ(waitforjob(jp), 128 + SIGTSTP);
    EXPECT_TRUE(jp->used);
    clearjobs();
}

TEST(JobTable, WaitingForAJobWithoutChildrenEnds) {
    clearjobs();
    jobent *jp = makejob(nullptr, 1);
    addproc(jp, 999999, -1);   // marked running, but this process has no such child
    EXPECT_EQ(waitforjob(jp), 0);
    EXPECT_FALSE(jp->used);
}

}   // namespace
