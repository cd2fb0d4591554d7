// The typed form of the value area: the selected parameter's value as its
// description reads it, in a control of its kind (a number box with its
// range and units, a drop-down for an enum, check boxes for a bitmask, four
// fields for an IPv4 address, a text box for anything else), with the long
// description below. It only shows and collects: the text it gives back is
// encoded and checked by the description's codec (descriptions/typed_value.h).
//
// Threads: user-interface thread only.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "descriptions/description.h"
#include "i18n/tr.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The third form's radio button, beside 十六进制 and ASCII.
inline constexpr char kTypedFormText[] = N_("类型值");
// Beside a number box: what the value must keep.
inline constexpr char kRangeFormat[] = N_("范围: %1");
// Beside a parameter the device may not be given a value for.
inline constexpr char kReadOnlyText[] = N_("只读");

class CTypedEditor : public QWidget {
    Q_OBJECT

  public:
    explicit CTypedEditor(QWidget* parent);

    // Builds the controls for `param` holding `hexValue` (hex text).
    void Show(const ParamDescription& param, const std::string& hexValue, TextLanguage language);
    // What the controls hold, as a typed text for the codec.
    std::string TypedText() const;

    // The controls, for tests (null where the kind has none).
    QLineEdit* NumberBox() const { return numberBox; }
    QComboBox* ChoiceBox() const { return choiceBox; }
    const std::vector<QCheckBox*>& BitBoxes() const { return bitBoxes; }
    const std::vector<QLineEdit*>& AddressFields() const { return addressFields; }
    QLineEdit* TextBox() const { return textBox; }
    QLabel* RangeLabel() const { return rangeLabel; }
    QLabel* LongDescription() const { return longDesc; }

  private:
    void Clear();

    ValueKind kind = ValueKind::Hex;
    QVBoxLayout* column = nullptr;
    QWidget* body = nullptr;  // the controls of the parameter shown; remade by Show
    QLineEdit* numberBox = nullptr;
    QComboBox* choiceBox = nullptr;
    std::vector<QCheckBox*> bitBoxes;
    std::vector<int> bitIndexes;
    std::vector<QLineEdit*> addressFields;
    QLineEdit* textBox = nullptr;
    QCheckBox* boolBox = nullptr;
    QLabel* rangeLabel = nullptr;
    QLabel* longDesc = nullptr;
};
