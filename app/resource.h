// Numbers of the program's resources: the icon, the strings, the two dialog
// templates, the window-menu command and the controls of the main window.
#pragma once

inline constexpr int IDR_MAINFRAME = 128;         // application icon
inline constexpr int IDS_ABOUTBOX = 101;          // "&About Varnel..."
inline constexpr int IDD_ABOUTBOX = 100;          // about box template
inline constexpr int IDD_VARNEL_DIALOG = 102;     // main window template
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;  // window-menu command of the about box

// Controls of template 102.
inline constexpr int IDC_PORT_COMBO = 1000;
inline constexpr int IDC_PARAM_TREE = 1001;
inline constexpr int IDC_GET_PARAM_LIST = 1002;
inline constexpr int IDC_EXPORT_FILE = 1003;
inline constexpr int IDC_VALUE_EDIT = 1004;
inline constexpr int IDC_HEX_RADIO = 1005;
inline constexpr int IDC_ASCII_RADIO = 1006;
inline constexpr int IDC_SET_PARAM = 1007;
inline constexpr int IDC_IMPORT_FILE = 1008;
inline constexpr int IDC_SUBMIT_PARAMS = 1009;
inline constexpr int IDC_FILE_BROWSE = 1010;
inline constexpr int IDC_INPUT_LENGTH = 1011;
inline constexpr int IDC_MAX_LENGTH = 1012;
inline constexpr int IDC_STATIC = -1;  // the port box's label

// Control of template 100.
inline constexpr int IDOK = 1;

// The one string resource.
inline constexpr char kAboutMenuText[] = "&About Varnel...";
