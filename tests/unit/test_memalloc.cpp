// The stack allocator: rounding, chunk arithmetic, marks, block growth, the growable
// string, here-document streaming, and the heap helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "capture.h"
#include "error.h"
#include "memalloc.h"

static char* space(stkchunk* c) {
    return reinterpret_cast<char*>(c) + sizeof(stkchunk);
}

// Every test starts from the allocator's state at program start: the empty base chunk.
class StackTest : public ::testing::Test {
protected:
    static stkmark fresh;
    static stkchunk* base;
    static bool taken;
    void SetUp() override {
        if (!taken) {
            markstack(&fresh);
            base = curchunk;
            taken = true;
        }
        releasestack(&fresh);
        heredocfd = -1;
    }
    void TearDown() override {
        releasestack(&fresh);
        heredocfd = -1;
    }
};
stkmark StackTest::fresh;
stkchunk* StackTest::base;
bool StackTest::taken = false;

TEST_F(StackTest, StartsOnTheBaseChunk) {
    EXPECT_EQ(nullptr, base->prev);
    EXPECT_EQ(CHUNKMIN, chunkleft);
    EXPECT_EQ(space(base), chunknext);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(chunknext) % STACKALIGN);
}

TEST_F(StackTest, AllocationsAreRoundedUp) {
    struct row {
        int request;
        int advance;
    };
    const row rows[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {100, 104}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.request);
        char* before = chunknext;
        int left = chunkleft;
        char* p = static_cast<char*>(stackalloc(r.request));
        EXPECT_EQ(before, p);
        EXPECT_EQ(before + r.advance, chunknext);
        EXPECT_EQ(left - r.advance, chunkleft);
        EXPECT_EQ(base, curchunk);
    }
}

TEST_F(StackTest, BaseChunkHoldsExactlyChunkmin) {
    char* p = static_cast<char*>(stackalloc(CHUNKMIN));
    EXPECT_EQ(space(base), p);
    EXPECT_EQ(base, curchunk);
    EXPECT_EQ(0, chunkleft);
    memset(p, 1, CHUNKMIN);

    // The next byte needs a chunk of its own, of the minimum size.
    char* q = static_cast<char*>(stackalloc(1));
    EXPECT_NE(base, curchunk);
    EXPECT_EQ(base, curchunk->prev);
    EXPECT_EQ(space(curchunk), q);
    EXPECT_EQ(CHUNKMIN - STACKALIGN, chunkleft);
}

TEST_F(StackTest, LargeRequestGetsAChunkOfItsSize) {
    char* p = static_cast<char*>(stackalloc(CHUNKMIN + 1));
    EXPECT_EQ(base, curchunk->prev);
    EXPECT_EQ(space(curchunk), p);
    EXPECT_EQ(0, chunkleft);   // a chunk of 512 bytes, all of it taken
    memset(p, 2, CHUNKMIN + 1);
    // The base chunk's free space stays idle until a release below it.
    stackalloc(8);
    EXPECT_EQ(CHUNKMIN - 8, chunkleft);
}

TEST_F(StackTest, ReleaseReturnsToTheMarkExactly) {
    stackalloc(16);
    stkmark m;
    markstack(&m);
    char* next = chunknext;
    for (int i = 0; i < 5; i++)
        memset(stackalloc(3000), i, 3000);
    ASSERT_NE(base, curchunk);
    releasestack(&m);
    EXPECT_EQ(base, curchunk);
    EXPECT_EQ(next, chunknext);
    EXPECT_EQ(CHUNKMIN - 16, chunkleft);
}

TEST_F(StackTest, MarkInAHeapChunkKeepsThatChunk) {
    stackalloc(CHUNKMIN);
    stackalloc(40);
    stkchunk* heapchunk = curchunk;
    stkmark m;
    markstack(&m);
    stackalloc(5000);
    stackalloc(5000);
    releasestack(&m);
    EXPECT_EQ(heapchunk, curchunk);
    EXPECT_EQ(CHUNKMIN - 40, chunkleft);
}

TEST_F(StackTest, StunallocGivesBackTheLatestAllocations) {
    char* a = static_cast<char*>(stackalloc(24));
    stackalloc(40);
    stunalloc(a);
    EXPECT_EQ(a, chunknext);
    EXPECT_EQ(CHUNKMIN, chunkleft);
}

TEST_F(StackTest, StunallocOfNothingAborts) {
    EXPECT_DEATH(stunalloc(nullptr), "stunalloc");
}

TEST_F(StackTest, GrowingFromTheBaseChunkMovesToANewChunk) {
    char* start = blockbase();
    for (int i = 0; i < CHUNKMIN; i++)
        start[i] = static_cast<char>(i);
    growblock();
    EXPECT_EQ(base, curchunk->prev);   // the base chunk is never resized
    EXPECT_EQ(space(curchunk), blockbase());
    EXPECT_GE(blockroom(), CHUNKMIN * 2 + 100);
    EXPECT_EQ(0, blockroom() % STACKALIGN);
    for (int i = 0; i < CHUNKMIN; i++)
        ASSERT_EQ(static_cast<char>(i), blockbase()[i]);
}

TEST_F(StackTest, GrowingABlockAloneInItsChunkResizesTheChunk) {
    stackalloc(CHUNKMIN);
    char* p = static_cast<char*>(stackalloc(8));   // opens a heap chunk
    stunalloc(p);                                  // its space is free again, from the start
    ASSERT_EQ(space(curchunk), blockbase());
    char* start = blockbase();
    for (int i = 0; i < CHUNKMIN; i++)
        start[i] = static_cast<char>(i * 7);
    growblock();
    EXPECT_EQ(base, curchunk->prev);   // the same place in the chain: no chunk was added
    EXPECT_EQ(space(curchunk), blockbase());
    EXPECT_GE(blockroom(), CHUNKMIN * 2 + 100);
    for (int i = 0; i < CHUNKMIN; i++)
        ASSERT_EQ(static_cast<char>(i * 7), blockbase()[i]);
}

TEST_F(StackTest, ClaimblockTakesTheStartOfTheBlock) {
    char* b = blockbase();
    claimblock(13);
    EXPECT_EQ(b + 16, chunknext);
    EXPECT_EQ(CHUNKMIN - 16, chunkleft);
}

static std::string pattern(int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += static_cast<char>('a' + i % 23);
    return s;
}

TEST_F(StackTest, GrowableStringOfAnyLength) {
    for (int len : {0, 1, CHUNKMIN - 1, CHUNKMIN, 5000}) {
        SCOPED_TRACE(len);
        std::string want = pattern(len);
        char* p = startstring();
        for (char c : want)
            stputc(c, p);
        stputc('\0', p);
        char* s = grabstring();
        EXPECT_EQ(want, s);
        // The claimed string is below the next allocation.
        char* after = static_cast<char*>(stackalloc(1));
        EXPECT_TRUE(after >= s + len + 1 || after == space(curchunk));
        releasestack(&fresh);
    }
}

TEST_F(StackTest, TakeBackAndMakeroom) {
    char* p = startstring();
    for (char c : std::string("abcx"))
        stputc(c, p);
    stunputc(p);   // drop the x
    int used = blockroom() - strleft;
    EXPECT_EQ(3, used);
    p = makeroom();
    EXPECT_EQ(blockbase() + 3, p);
    EXPECT_EQ(0, strncmp(blockbase(), "abc", 3));
    EXPECT_EQ(blockroom() - 3, strleft);
    stputc('\0', p);
    EXPECT_STREQ("abc", grabstring());
}

TEST_F(StackTest, UngrabstringContinuesAClaimedString) {
    char* p = startstring();
    for (char c : std::string("abc"))
        stputc(c, p);
    stputc('\0', p);
    char* s = grabstring();
    ungrabstring(s, p - 1);   // continue at the NUL
    p = s + 3;
    for (char c : pattern(2000))
        stputc(c, p);
    stputc('\0', p);
    char* t = grabstring();
    EXPECT_EQ("abc" + pattern(2000), t);
}

TEST_F(StackTest, HereDocumentStreamsInLargePieces) {
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv));   // keeps each write a message
    int sndbuf = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    heredocfd = sv[0];
    std::string body = pattern(5000);
    char* p = startstring();
    for (char c : body)
        stputc(c, p);
    heredocfd = -1;
    close(sv[0]);

    std::string streamed;
    char msg[65536];
    ssize_t n;
    int pieces = 0;
    while ((n = read(sv[1], msg, sizeof msg)) > 0) {
        EXPECT_GE(n, 1024);
        streamed.append(msg, n);
        pieces++;
    }
    close(sv[1]);
    EXPECT_GE(pieces, 2);
    // The pieces and what is left in the block make up the body, in order.
    streamed.append(blockbase(), p - blockbase());
    EXPECT_EQ(body, streamed);
}

TEST_F(StackTest, GuardReleasesOnEveryWayOut) {
    stackalloc(8);
    stkchunk* chunk = curchunk;
    char* next = chunknext;
    {
        stackmarkguard g;
        stackalloc(4000);
    }
    EXPECT_EQ(chunk, curchunk);
    EXPECT_EQ(next, chunknext);
    try {
        stackmarkguard g;
        stackalloc(4000);
        exraise(EXCFAIL);
    } catch (shellexception&) {}
    EXPECT_EQ(chunk, curchunk);
    EXPECT_EQ(next, chunknext);
    EXPECT_EQ(0, intholds);
}

// A mark taken at the very start of a heap chunk, whose block then grows so that the chunk
// is resized (and may move): releasing to the mark returns to that chunk, wherever it went,
// and never reaches below it.
TEST_F(StackTest, MarkAtAChunkStartSurvivesTheChunkMoving) {
    stackalloc(CHUNKMIN);   // fill the base chunk
    stackalloc(8);
    stunalloc(space(curchunk));   // an empty heap chunk on top
    stkchunk* below = curchunk->prev;
    ASSERT_EQ(base, below);
    stkmark m;
    markstack(&m);
    char* p = startstring();
    for (int i = 0; i < 100000; i++)
        stputc('x', p);
    ASSERT_EQ(below, curchunk->prev);   // grown in place, not stacked on a new chunk
    releasestack(&m);
    EXPECT_EQ(below, curchunk->prev);
    EXPECT_EQ(space(curchunk), chunknext);
    EXPECT_EQ(curchunk->size, chunkleft);
    EXPECT_GE(chunkleft, 100000);
    releasestack(&fresh);
    EXPECT_EQ(base, curchunk);
    EXPECT_EQ(CHUNKMIN, chunkleft);
}

TEST(Heap, DupstringCopies) {
    const char* s = "text";
    char* d = dupstring(s);
    EXPECT_NE(s, d);
    EXPECT_STREQ(s, d);
    d = static_cast<char*>(mustrealloc(d, 100));
    EXPECT_STREQ(s, d);
    free(d);
}

TEST(Heap, ExhaustionIsOutOfSpace) {
    fdcapture err(2);
    const char* savedprefix = msgprefix;
    msgprefix = nullptr;
    int kind = -1;
    try {
        mustalloc(SIZE_MAX / 2);
    } catch (shellexception& e) {
        kind = e.kind;
    }
    void* block = mustalloc(8);
    try {
        mustrealloc(block, SIZE_MAX / 2);
    } catch (shellexception&) {
        kind += 10;
    }
    free(block);
    msgprefix = savedprefix;
    clearintholds();
    std::string out = err.text();
    // The sanitizer runtime may add its own warning lines (starting with "=="); drop them.
    std::string messages;
    for (size_t pos = 0; pos < out.size();) {
        size_t end = out.find('\n', pos);
        end = end == std::string::npos ? out.size() : end + 1;
        if (out.compare(pos, 2, "==") != 0) messages += out.substr(pos, end - pos);
        pos = end;
    }
    EXPECT_EQ(EXCFAIL + 10, kind);
    EXPECT_EQ("Out of space\nOut of space\n", messages);
}
