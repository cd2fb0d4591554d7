// The two dialog templates: caption, size and every control with its
// position and size in dialog units, in template order (which is also the
// creation and tab order). Styles are given where the controls are made.
#pragma once

#include "app/resource.h"
#include "i18n/tr.h"

enum class ControlKind {
    ComboBox,
    TreeView,
    PushButton,
    DefaultPushButton,
    EditBox,
    RadioButton,
    StaticText,
    FileBrowse,
    Icon,
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;  // UTF-8
    int x, y, cx, cy;
};

struct DialogTemplate {
    const char* caption;
    int cx, cy;
};

// Template 102, the main window.
inline constexpr DialogTemplate kVarnelDialogTemplate = {"Varnel1.1", 587, 378};

inline constexpr ControlTemplate kVarnelDialogControls[] = {
    {IDC_PORT_COMBO, ControlKind::ComboBox, "", 77, 31, 107, 96},
    {IDC_PARAM_TREE, ControlKind::TreeView, "", 48, 58, 134, 219},
    {IDC_GET_PARAM_LIST, ControlKind::PushButton, N_("获取参数列表"), 47, 287, 57, 17},
    {IDC_EXPORT_FILE, ControlKind::PushButton, N_("导出参数文件"), 480, 23, 57, 17},
    {IDC_VALUE_EDIT, ControlKind::EditBox, "", 215, 89, 326, 187},
    {IDC_HEX_RADIO, ControlKind::RadioButton, N_("十六进制"), 229, 71, 48, 10},
    {IDC_ASCII_RADIO, ControlKind::RadioButton, "ASCII", 311, 71, 35, 10},
    {IDC_STATIC, ControlKind::StaticText, N_("请选择COM口："), 18, 32, 56, 8},
    {IDC_SET_PARAM, ControlKind::PushButton, N_("设置参数"), 485, 279, 57, 19},
    {IDC_SUBMIT_PARAMS, ControlKind::PushButton, N_("提交参数"), 485, 311, 57, 19},
    {IDC_FILE_BROWSE, ControlKind::FileBrowse, "", 214, 23, 257, 22},
    {IDC_IMPORT_FILE, ControlKind::PushButton, N_("导入参数文件"), 480, 44, 57, 17},
    {IDC_INPUT_LENGTH, ControlKind::StaticText, "", 395, 73, 69, 8},
    {IDC_MAX_LENGTH, ControlKind::StaticText, "", 478, 73, 63, 8},
};

// Template 100, the about box.
inline constexpr DialogTemplate kAboutDialogTemplate = {"About Varnel", 170, 62};

inline constexpr char kAboutSecondLine[] = "Serial device parameter tool";

inline constexpr ControlTemplate kAboutDialogControls[] = {
    {IDR_MAINFRAME, ControlKind::Icon, "", 14, 14, 21, 20},
    {IDC_STATIC, ControlKind::StaticText, "Varnel, Version 1.0", 42, 14, 114, 8},
    {IDC_STATIC, ControlKind::StaticText, kAboutSecondLine, 42, 26, 114, 8},
    {IDOK, ControlKind::DefaultPushButton, "OK", 113, 41, 50, 14},
};
