// Texts the exchange sequencer shows the user, each in a modal message box.
#pragma once

inline constexpr char kNoSerialPortMessage[] = "没有可用的串口";
inline constexpr char kReadItemsFailedMessage[] = "获取参数列表失败";
inline constexpr char kReadValuesFailedMessage[] = "获取参数信息失败";
inline constexpr char kNothingToImportMessage[] = "无可以导入的参数";
// %s is the awaited set reply without its last two characters (";SET_name_").
inline constexpr char kSetFailedFormat[] = "参数%s设置失败";
inline constexpr char kSaveFailedMessage[] = "保存参数失败";
inline constexpr char kSubmittedMessage[] = "参数已提交";
