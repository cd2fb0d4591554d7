#include "os/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "os/unique_fd.h"
#include "tests/os/os_test_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

using os_test::g_signalsCaught;
using os_test::InterruptingSignal;
using os_test::Pipe;

// Bytes that tell where in the text they stand, so that a lost, doubled or
// reordered piece shows.
std::string Pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return text;
}

std::string ReadAll(int fd, size_t chunk) {
    std::string got;
    std::string buffer(chunk, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return got;
        got.append(buffer.data(), static_cast<size_t>(n));
    }
}

struct PartialCase {
    size_t size;
    size_t readChunk;  // the reader takes this much at a time
};

class WriteAllThroughAPipe : public ::testing::TestWithParam<PartialCase> {};

// A pipe holds far less than the text; each write moves what fits while the
// reader takes small pieces.
TEST_P(WriteAllThroughAPipe, DeliversEveryByteInOrder) {
    const std::string text = Pattern(GetParam().size);
    Pipe p;
    std::string got;
    std::thread reader([&] { got = ReadAll(p.read.Get(), GetParam().readChunk); });
    EXPECT_TRUE(WriteAll(p.write.Get(), text));
    p.write.Reset();
    reader.join();
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteAllThroughAPipe,
                         ::testing::Values(PartialCase{0, 1}, PartialCase{1, 1},
                                           PartialCase{4096, 7}, PartialCase{70000, 1000},
                                           PartialCase{1 << 20, 4093}));

TEST(WriteAll, GoesOnAfterSignals) {
    InterruptingSignal handler;
    g_signalsCaught = 0;
    Pipe p;
    // Filled to the brim, so that the write blocks at once and each signal
    // interrupts it before it moved a byte (EINTR).
    const int flags = fcntl(p.write.Get(), F_GETFL);
    ASSERT_EQ(fcntl(p.write.Get(), F_SETFL, flags | O_NONBLOCK), 0);
    std::string filled;
    const std::string block(4096, 'f');
    for (;;) {
        const ssize_t n = ::write(p.write.Get(), block.data(), block.size());
        if (n <= 0) break;
        filled.append(block.data(), static_cast<size_t>(n));
    }
    ASSERT_EQ(fcntl(p.write.Get(), F_SETFL, flags), 0);

    const std::string text = Pattern(300000);
    std::atomic<bool> result{false};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        result = WriteAll(p.write.Get(), text);
        done = true;
    });
    os_test::InterruptUntilCaught(writer.native_handle(), 5);
    EXPECT_GE(g_signalsCaught.load(), 5);
    EXPECT_FALSE(done.load()) << "a signal ended the write";

    std::string got;
    std::thread reader([&] { got = ReadAll(p.read.Get(), 3001); });
    // More signals while the bytes move: some writes now come back short.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!done && Clock::now() < deadline) {
        pthread_kill(writer.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    p.write.Reset();
    reader.join();
    EXPECT_TRUE(result.load());
    EXPECT_TRUE(got == filled + text);
}

TEST(WriteAll, FailsWithTheReasonWhenNobodyReads) {
    Pipe p;
    p.read.Reset();
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    errno = 0;
    EXPECT_FALSE(WriteAll(p.write.Get(), "lost"));
    EXPECT_EQ(errno, EPIPE);
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST(WriteAll, FailsOnAClosedDescriptor) {
    errno = 0;
    EXPECT_FALSE(WriteAll(-1, "x"));
    EXPECT_EQ(errno, EBADF);
}

TEST(UniqueFd, CloseTellsTheResultAndLeavesNothingOwned) {
    Pipe p;
    EXPECT_EQ(p.write.Close(), 0);
    EXPECT_FALSE(p.write.Valid());
    EXPECT_EQ(p.write.Close(), 0) << "closing nothing is no failure";
    EXPECT_EQ(::read(p.read.Get(), nullptr, 0), 0);
}

}  // namespace
