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
