// Byte-by-byte frame recognition: markers, lengths, checksums, oversized
// frames and resynchronisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "protocol/commands.h"
#include "protocol/protocol.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Compared with the whole captured output, so a trace printed twice would fail the test as well.
constexpr char kHeadError[] = "=====head error";

// Turns the hex text of the frame builders into the raw bytes that arrive on the line.
Bytes bytesOf(const std::string& frameText) {
    const std::string raw = ChangeCharstr2Hexstr(frameText);
    return Bytes(raw.begin(), raw.end());
}

Bytes itemsFrame() {
    return bytesOf(getMTKCmd(varnel::kItemsCode, varnel::kItemsCommand));
}

// A frame header announcing a payload of `length` bytes.
Bytes headerAnnouncing(int length) {
    // The length goes high byte first, so 4089, which is 0x0FF9, becomes 0F F9. There is neither
    // payload nor checksum; a test adds what it needs.
    return {0x51,
            0x4B,
            0x54,
            0x57,
            0x00,
            0x05,
            static_cast<unsigned char>(length >> 8),
            static_cast<unsigned char>(length & 0xFF)};
}

// The receive buffer of one port, with guard bytes behind it that must never
// be written.
class ReceiverTest : public testing::Test {
  protected:
    static constexpr int kGuardSize = 4096;
    static constexpr unsigned char kGuardByte = 0xA5;

    void SetUp() override {
        // A nonzero filling makes it visible which bytes the receiver has cleared, and it differs
        // from the guard byte.
        memory.fill(0xEE);
        std::fill(memory.begin() + varnel::kRxBufferSize, memory.end(), kGuardByte);
    }

    unsigned char* buffer() { return memory.data(); }

    // Feeds the bytes one at a time and returns the positions (1-based) at
    // which a complete frame was reported. Like the receive callback, it
    // takes a complete frame out by setting the count back to 0, unless told
    // to leave it.
    std::vector<int> feed(const Bytes& bytes, bool takeFrames = true) {
        std::vector<int> accepted;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The receiver's progress between calls is in the buffer and in count, so a frame may
            // be split over several calls of feed.
            if (UartReviceAnalysis(bytes[i], buffer(), &count)) {
                accepted.push_back(static_cast<int>(i + 1));
                // Copied before count goes back to 0, because count is the length of the finished
                // frame.
                lastFrame.assign(buffer(), buffer() + count);
                if (takeFrames) count = 0;
            }
        }
        return accepted;
    }

    bool guardIntact() const {
        return std::all_of(memory.begin() + varnel::kRxBufferSize, memory.end(),
                           [](unsigned char b) { return b == kGuardByte; });
    }

    bool firstBytesCleared(std::size_t n) const {
        return std::all_of(memory.begin(), memory.begin() + n,
                           [](unsigned char b) { return b == 0; });
    }

    // Buffer and guard share one array, so a write slightly past the buffer lands in the guard,
    // where guardIntact finds it, and not in foreign memory.
    std::array<unsigned char, varnel::kRxBufferSize + kGuardSize> memory;
    int32_t count = 0;
    Bytes lastFrame;
};

TEST_F(ReceiverTest, ItemsFrameCompletesAtItsLastByte) {
    const Bytes frame = itemsFrame();
    ASSERT_EQ(frame.size(), 25u);
    testing::internal::CaptureStdout();
    // The frame is left in place so that count and the buffer can be examined afterwards.
    EXPECT_EQ(feed(frame, false), std::vector<int>{25});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(count, 25);
    EXPECT_EQ(Bytes(buffer(), buffer() + 25), frame);
}

// All frames go through the same buffer one after another, so leftovers of one must not disturb
// the next. The largest payload, 4087 bytes, becomes a frame of 4096 with the 9 bytes around it.
TEST_F(ReceiverTest, EveryBuiltFrameIsRecognised) {
    const std::vector<std::pair<std::string, std::string>> commands = {
        {varnel::kItemsCode, varnel::kItemsCommand},
        {varnel::kValuesCode, varnel::kValuesCommand},
        {varnel::kSaveCode, varnel::kSaveCommand},
        {"0005", ""},                      // empty payload: 9 bytes
        {"1234", std::string(300, '\0')},  // zero bytes in the payload
        {"0007", std::string(4087, 'Q')},  // the largest frame that fits
    };
    for (const auto& [code, text] : commands) {
        const Bytes frame = bytesOf(getMTKCmd(code, text));
        EXPECT_EQ(feed(frame), std::vector<int>{static_cast<int>(frame.size())}) << code;
        EXPECT_EQ(lastFrame, frame);
        EXPECT_EQ(count, 0);
    }
    EXPECT_TRUE(guardIntact());
}

TEST_F(ReceiverTest, BackToBackFramesAreEachRecognised) {
    Bytes stream;
    for (int i = 0; i < 5; ++i) {
        const Bytes frame = bytesOf(getMTKCmd("0006", std::string(i * 10, 'v')));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    // The frames are 9, 19, 29, 39 and 49 bytes long, and the positions are their running total.
    EXPECT_EQ(feed(stream), (std::vector<int>{9, 28, 57, 96, 145}));
}

TEST_F(ReceiverTest, BytesBeforeTheMarkerAreDroppedQuietly) {
    // The noise contains the second to fourth marker bytes, but without 0x51 in front they cannot
    // start a frame.
    Bytes stream = {0x00, 0xFF, 0x4B, 0x54, 0x57, 0x0D, 0x0A};
    const Bytes frame = itemsFrame();
    stream.insert(stream.end(), frame.begin(), frame.end());
    testing::internal::CaptureStdout();
    EXPECT_EQ(feed(stream), std::vector<int>{static_cast<int>(stream.size())});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

struct MarkerBreak {
    int position;  // 1-based count at which the wrong byte arrives
    bool traced;
};

// ReceiverTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ReceiverMarkerTest : public ReceiverTest, public testing::WithParamInterface<MarkerBreak> {};

TEST_P(ReceiverMarkerTest, WrongMarkerByteResetsAndClearsTheBuffer) {
    const auto [position, traced] = GetParam();
    const Bytes frame = itemsFrame();
    // Sends position - 1 correct marker bytes and then a zero, so position 3 gives 51 4B 00.
    Bytes stream(frame.begin(), frame.begin() + position - 1);
    stream.push_back(0x00);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(feed(stream).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), traced ? kHeadError : "");
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(firstBytesCleared(500));
    EXPECT_EQ(buffer()[500], 0xEE);  // only the first 500 bytes are cleared
}

// A wrong byte at count 1 is ordinary noise between frames and prints nothing. From count 2 on a
// marker had begun, and its break is traced. The buffer is cleared in all four cases.
INSTANTIATE_TEST_SUITE_P(Positions, ReceiverMarkerTest,
                         testing::Values(MarkerBreak{1, false}, MarkerBreak{2, true},
                                         MarkerBreak{3, true}, MarkerBreak{4, true}));

TEST_F(ReceiverTest, RepeatedFirstMarkerByteLosesTheFrameWithOneTrace) {
    // The second 0x51 fails at count 2; the 0x4B after it then fails at
    // count 1 quietly, and the rest of the frame is noise.
    Bytes stream = {0x51};
    const Bytes frame = itemsFrame();
    stream.insert(stream.end(), frame.begin(), frame.end());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(feed(stream).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kHeadError);
    EXPECT_EQ(count, 0);
    // Reception carries on with the next frame.
    EXPECT_EQ(feed(frame), std::vector<int>{25});
}

TEST_F(ReceiverTest, WrongChecksumDiscardsTheFrameButLeavesTheBuffer) {
    Bytes frame = itemsFrame();
    // Turns the LRC from 01 into 00, so the XOR over the whole frame becomes 1.
    frame.back() ^= 0x01;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(feed(frame).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(count, 0);
    // Unlike a broken marker, a wrong checksum resets the count alone. The rejected bytes stay in
    // the buffer, so its contents do not prove that a frame was accepted.
    EXPECT_EQ(Bytes(buffer(), buffer() + 25), frame);
    EXPECT_EQ(feed(itemsFrame()), std::vector<int>{25});
}

TEST_F(ReceiverTest, AcknowledgementFrameIsRejectedAtItsFirstByte) {
    // The acknowledgement starts with 0xFE and contains no 0x51, so each of its bytes is dropped
    // at count 1 without a trace.
    const Bytes ack = bytesOf(getRespCMD("0007", "", 1));
    ASSERT_EQ(ack.size(), 8u);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(feed(ack).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(count, 0);
}

TEST_F(ReceiverTest, LengthMismatchWaitsForTheAnnouncedBytesThenFailsTheChecksum) {
    // A payload of 20 means a frame of 29 bytes. The 8 header bytes and ten more bring count to
    // 18, and the receiver keeps waiting, as it has no time limit of its own here. The first 11
    // bytes of the next frame are then taken as the missing part. The XOR over all 29 is 0x25, not
    // zero, so both frames are lost.
    Bytes stream = headerAnnouncing(20);
    stream.insert(stream.end(), 10, 0x20);  // only ten bytes follow
    EXPECT_TRUE(feed(stream).empty());
    EXPECT_EQ(count, 18);
    const Bytes frame = itemsFrame();
    EXPECT_TRUE(feed(Bytes(frame.begin(), frame.begin() + 11)).empty());
    EXPECT_EQ(count, 0);  // 29 bytes reached, checksum wrong: discarded
}

class ReceiverOversizeTest : public ReceiverTest, public testing::WithParamInterface<int> {};

TEST_P(ReceiverOversizeTest, FrameTooLongForTheBufferIsDroppedOnceItsLengthIsKnown) {
    const int announced = GetParam();
    Bytes header = headerAnnouncing(announced);
    // Without its last byte the header gives just the high half of the length, so nothing can be
    // decided yet and count stays at 7. The eighth byte completes the length, and the frame is
    // dropped before any payload is stored.
    EXPECT_TRUE(feed(Bytes(header.begin(), header.end() - 1)).empty());
    EXPECT_EQ(count, 7);
    EXPECT_TRUE(feed({header.back()}).empty());
    EXPECT_EQ(count, 0);

    // Its payload streams past as noise, and the next frame is recognised.
    Bytes stream(static_cast<std::size_t>(std::min(announced, 6000)), 0x20);
    // The filler 0x20 cannot start a marker, so the frame behind it is found at the very end of
    // the stream.
    const Bytes frame = itemsFrame();
    stream.insert(stream.end(), frame.begin(), frame.end());
    EXPECT_EQ(feed(stream), std::vector<int>{static_cast<int>(stream.size())});
    EXPECT_TRUE(guardIntact());
}

// 4088 is one more than the largest payload accepted above and would need 4097 bytes in all.
// 0x8000 and 0xFFFF have the top bit set and would be negative in a signed 16-bit length, slipping
// past a plain upper limit.
INSTANTIATE_TEST_SUITE_P(Lengths, ReceiverOversizeTest,
                         testing::Values(4088, 4089, 0x8000, 0xFFFF));

// The receiver looks for a marker directly after dropping the header and does not skip the
// announced 65535 bytes. The frame is therefore complete at byte 8 + 25 = 33.
TEST_F(ReceiverTest, OversizedFrameFollowedDirectlyByAFrameResynchronises) {
    Bytes stream = headerAnnouncing(0xFFFF);
    const Bytes frame = itemsFrame();
    stream.insert(stream.end(), frame.begin(), frame.end());
    EXPECT_EQ(feed(stream), std::vector<int>{static_cast<int>(stream.size())});
}

TEST_F(ReceiverTest, FrameLeftInTheBufferNeverCausesAWritePastIt) {
    // With false the count stays at 25, so the next byte arrives while a complete frame is still
    // counted.
    EXPECT_EQ(feed(itemsFrame(), false), std::vector<int>{25});
    // The caller forgets to take the frame out and bytes keep coming.
    EXPECT_TRUE(feed(Bytes(3 * varnel::kRxBufferSize, 0x00), false).empty());
    EXPECT_TRUE(guardIntact());
    // The exact count is left open; what matters is that it stays within the buffer.
    EXPECT_GE(count, 0);
    EXPECT_LE(count, varnel::kRxBufferSize);
}

TEST_F(ReceiverTest, CountOutsideTheBufferStartsANewFrame) {
    for (int32_t broken :
         {-1, -100000, varnel::kRxBufferSize, varnel::kRxBufferSize + 1, INT32_MAX, INT32_MIN}) {
        // A count equal to the buffer size leaves no room for another byte, so it is treated like
        // the values further out. The very first byte must already be stored as the start of a new
        // frame, otherwise the frame would not complete at position 25.
        count = broken;
        EXPECT_EQ(feed(itemsFrame()), std::vector<int>{25}) << broken;
        EXPECT_TRUE(guardIntact());
    }
}

// When one pointer is null, the call returns false and leaves what the other points to unchanged.
TEST(ReceiverArgumentsTest, MissingBufferOrCountIsRefused) {
    unsigned char buffer[varnel::kRxBufferSize] = {};
    int32_t count = 0;
    EXPECT_FALSE(UartReviceAnalysis(0x51, nullptr, &count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(UartReviceAnalysis(0x51, buffer, nullptr));
    EXPECT_EQ(buffer[0], 0);
}

}  // namespace
