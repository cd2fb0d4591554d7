// Showing and editing the selected parameter's value, without widgets.
// The window forwards its events here and implements IValueView; texts cross
// that interface as UTF-8, and the editor turns them into the device's 8-bit
// bytes (GBK, editing/gbk_text.h) where the value is shown or entered as
// text. A line break in the box stands for CR LF in the value; a view may
// hand it over as "\r\n" or as a bare "\n". Tree node texts are parameter
// names as they are or as GbkBytesToText shows them.
//
// Errors: what the user must know goes through IValueView::ShowMessage.
//
// Threads: user-interface thread only.
#pragma once

#include <string>

#include "editing/value_format.h"
#include "i18n/tr.h"
#include "params/param_table.h"

inline constexpr char kHexInputInvalid[] =
    N_("请输入有效的HEX字符组合,(\"0-9\",\"A-F\",\"a-f\",\" \")");
inline constexpr char kSetValueEmpty[] = N_("设置值不能为空");
inline constexpr char kHexLengthWrong[] = N_("十六进制值长度错误");

class IValueView {
  public:
    virtual ~IValueView() = default;
    virtual std::string GetValueText() = 0;  // UTF-8
    // Puts text into the box; must not come back as OnValueEdited.
    virtual void SetValueText(const std::string& text) = 0;
    virtual void ShowValueBox(bool shown) = 0;
    virtual void ShowSetButton(bool shown) = 0;
    virtual void SetInputLengthLabel(const std::string& text) = 0;  // label 1011
    virtual void SetMaxLengthLabel(const std::string& text) = 0;    // label 1012
    virtual void ShowMessage(const std::string& text) = 0;          // modal
    virtual void SetSubmitHighlight(int mode) = 0;
    // Whether `hexValue` may be set for the parameter `name`; a view that
    // knows more of the parameter than its length refuses here, saying why.
    virtual bool AcceptsSetValue(const std::string& /*name*/, const std::string& /*hexValue*/) {
        return true;
    }
};

class CValueEditor {
  public:
    CValueEditor(ParamTable& table, IValueView& view);

    // A tree node was selected: its text, and whether it has children (the
    // root). `selected` is false when nothing is selected.
    void OnParamSelected(bool selected, bool hasChildren, const std::string& nodeText);
    void OnHexModeClicked();
    void OnAsciiModeClicked();
    void OnValueEdited();
    void OnSetClicked();

    int displayMode = 1;    // 1: hex text in the box, 0: 8-bit text
    ParamItem currentItem;  // the parameter last selected

  private:
    ValueForm BoxForm() const;
    void ShowValueControls(int flags);

    ParamTable& paramTable;
    IValueView& view;
};
