// Texts the exchange sequencer shows the user, each in a modal message box.
#pragma once

#include "i18n/tr.h"

inline constexpr char kNoSerialPortMessage[] = N_("没有可用的串口");
inline constexpr char kReadItemsFailedMessage[] = N_("获取参数列表失败");
inline constexpr char kReadValuesFailedMessage[] = N_("获取参数信息失败");
inline constexpr char kNothingToImportMessage[] = N_("无可以导入的参数");
// %s is the awaited set reply without its last two characters (";SET_name_").
inline constexpr char kSetFailedFormat[] = N_("参数%s设置失败");
inline constexpr char kSaveFailedMessage[] = N_("保存参数失败");
inline constexpr char kSubmittedMessage[] = N_("参数已提交");
// Submit or import to a port other than the one the table was read from:
// the first %d is the table's port, the second the chosen one.
inline constexpr char kOtherPortFormat[] = N_("参数来自 COM%d,请先读取 COM%d");
// One line per written value that reads back different after the store.
inline constexpr char kVerifyMismatchFormat[] = N_("%s: 写入 %s, 读回 %s");
inline constexpr char kVerifyNoValue[] = N_("(无)");
// The device's answer to a write too long for one frame, which never leaves.
inline constexpr char kSetTooLongRefusal[] = N_("值过长,未发送");
