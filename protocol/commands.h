// Frame layout and the four exchanges the program runs with the device:
// command text, command code and the reply text that must come back.
#pragma once

#include <cstdint>

namespace varnel {

// Frame layout: marker(4) code(2) length(2, big-endian) payload(N) lrc(1).
inline constexpr unsigned char kFrameMarker[4] = {0x51, 0x4B, 0x54, 0x57};
inline constexpr char kFrameMarkerHex[] = "514B5457";
inline constexpr int32_t kFrameHeaderSize = 8;
inline constexpr int32_t kFrameOverhead = 9;  // header plus LRC
inline constexpr int32_t kRxBufferSize = 4096;
inline constexpr int32_t kMaxReplyText = kRxBufferSize - kFrameOverhead;  // 4087
inline constexpr int32_t kLrcScratchSize = 4096;

inline constexpr char kItemsCommand[] = "#GET_PARAM.ITEMS";
inline constexpr char kItemsCode[] = "0005";
inline constexpr char kItemsReply[] = ";GET_PARAM.ITEMS_OK_";

inline constexpr char kValuesCommand[] = "#GET_PARAM.VALUE";
inline constexpr char kValuesCode[] = "0006";
inline constexpr char kValuesReply[] = ";GET_PARAM.VALUE_OK_";

// "#SET_<name>_" followed by the value's raw bytes; reply ";SET_<name>_OK".
inline constexpr char kSetCommandPrefix[] = "#SET_";
inline constexpr char kSetCode[] = "0007";
inline constexpr char kSetReplyFormat[] = ";SET_%s_OK";

// The store reply has no trailing "_", unlike the two reading replies.
inline constexpr char kSaveCommand[] = "#SAVE_PARAM.VALUE";
inline constexpr char kSaveCode[] = "0008";
inline constexpr char kSaveReply[] = ";SAVE_PARAM.VALUE_OK";

}  // namespace varnel
