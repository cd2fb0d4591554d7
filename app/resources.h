// The program's resources on Linux: the string table, the application icon
// (the desktop entry's icon, built into the program) and the dialog font of
// both templates.
//
// Errors: LoadString returns an empty text for an unknown number.
// Threads: user-interface thread (fonts and pixmaps).
#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

// The family that shows the Chinese texts; used when it is installed.
inline constexpr char kChineseFontFamily[] = "WenQuanYi Micro Hei";
// The templates' font size.
inline constexpr int kDialogFontPoints = 8;

QString LoadString(int id);

// Icon IDR_MAINFRAME in the sizes a window uses (16 to 256 pixels).
QIcon LoadAppIcon();

// The dialog font: WenQuanYi Micro Hei when present, else the toolkit's
// default family, at the templates' point size.
QFont DialogFont();
