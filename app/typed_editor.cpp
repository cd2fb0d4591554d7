/*
 * Turns a parameter's hex value into controls suited to its kind and reads them back as text. Show
 * discards the previous controls, decodes the value and builds new ones under a single body
 * widget, then fills the notes and the long description beneath. TypedText finds the control in
 * use mainly by which pointer is set, so Clear must reset them all whenever body goes. Enums and
 * bitmasks are filled from the raw number in the bytes, the other kinds from the decoded text.
 */
#include "app/typed_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

#include "descriptions/typed_value.h"

namespace {

QString FromUtf8(const std::string& text) {
    // The length goes along, so a zero byte inside the text does not cut it short.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The number a whole-number value's bytes hold, in their byte order.
uint64_t RawNumber(const ValueShape& shape, const std::string& hexValue) {
    std::string bytes;
    // Text that cannot be read as hex counts as 0, so an enum or bitmask still gets its controls.
    if (!HexTextToBytes(hexValue, bytes)) return 0;
    uint64_t raw = 0;
    const size_t count = std::min<size_t>(bytes.size(), 8);
    for (size_t i = 0; i < count; ++i) {
        // Bytes are folded in from the most significant down, so the little-endian case walks
        // backwards. Hex 0102 gives 258 big-endian and 513 little-endian. Of a longer value only
        // the first eight bytes count.
        const size_t at = shape.endian == Endian::Big ? i : count - 1 - i;
        raw = (raw << 8) | static_cast<unsigned char>(bytes[at]);
    }
    return raw;
}

// "115200 bd" without its units: the number box holds the number alone.
std::string WithoutUnits(const std::string& text, const std::string& units) {
    const std::string suffix = " " + units;
    // The text must be longer than the suffix, so one made of the suffix alone stays whole.
    if (!units.empty() && text.size() > suffix.size() &&
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return text.substr(0, text.size() - suffix.size());
    }
    return text;
}

bool IsNumberKind(ValueKind kind) {
    return kind == ValueKind::UInt || kind == ValueKind::Int || kind == ValueKind::Float32;
}

}  // namespace

CTypedEditor::CTypedEditor(QWidget* parent) : QWidget(parent) {
    column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    rangeLabel = new QLabel(this);
    // Plain text, so that markup characters in a note are shown as written; the long description
    // is set the same way.
    rangeLabel->setTextFormat(Qt::PlainText);
    longDesc = new QLabel(this);
    longDesc->setTextFormat(Qt::PlainText);
    longDesc->setWordWrap(true);
    longDesc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(rangeLabel);
    column->addWidget(longDesc);
    column->addStretch(1);
}

void CTypedEditor::Clear() {
    // Deleting body deletes the controls inside it and takes it out of the column. Before the
    // first Show it is null and nothing happens. The pointers and lists below would otherwise
    // refer to deleted controls.
    delete body;
    body = nullptr;
    numberBox = nullptr;
    choiceBox = nullptr;
    bitBoxes.clear();
    bitIndexes.clear();
    addressFields.clear();
    textBox = nullptr;
    boolBox = nullptr;
}

void CTypedEditor::Show(const ParamDescription& param, const std::string& hexValue,
                        TextLanguage language) {
    Clear();
    const ValueShape& shape = param.shape;
    // Kept beyond this call because TypedText needs it to recognise a bitmask.
    kind = shape.kind;
    const TypedResult typed = TypedFromHex(param, hexValue, language);
    body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    QStringList notes;
    if (IsNumberKind(kind)) {
        numberBox = new QLineEdit(body);
        // A value that does not decode leaves the box empty; the reason joins the notes further
        // down.
        numberBox->setText(typed.ok ? FromUtf8(WithoutUnits(typed.text, shape.units)) : QString());
        row->addWidget(numberBox, 1);
        if (!shape.units.empty()) row->addWidget(new QLabel(FromUtf8(shape.units), body));
        const std::string range = RangeText(shape);
        if (!range.empty()) notes << QString::fromUtf8(Tr(kRangeFormat)).arg(FromUtf8(range));
    } else if (kind == ValueKind::Enum) {
        choiceBox = new QComboBox(body);
        const uint64_t raw = RawNumber(shape, hexValue);
        for (const EnumValue& value : shape.values) {
            const std::string& label = value.label.In(language);
            const std::string number = std::to_string(value.value);
            // The number travels as the item's data, and TypedText returns that, so the label's
            // wording and language never reach the codec.
            choiceBox->addItem(FromUtf8(label.empty() ? number : label + " (" + number + ")"),
                               FromUtf8(number));
            if (value.value == raw) choiceBox->setCurrentIndex(choiceBox->count() - 1);
        }
        row->addWidget(choiceBox, 1);
    } else if (kind == ValueKind::Bitmask) {
        auto* bits = new QVBoxLayout();
        const uint64_t raw = RawNumber(shape, hexValue);
        for (const BitLabel& bit : shape.bits) {
            const std::string& label = bit.label.In(language);
            auto* box = new QCheckBox(
                FromUtf8(label.empty() ? "bit" + std::to_string(bit.index) : label), body);
            box->setChecked(((raw >> bit.index) & 1) != 0);
            bits->addWidget(box);
            bitBoxes.push_back(box);
            bitIndexes.push_back(bit.index);
        }
        // Bits the description does not name keep what the device holds.
        uint64_t unnamed = raw;
        for (int index : bitIndexes) unnamed &= ~(uint64_t{1} << index);
        // Stored on body, so it is replaced together with the check boxes. With raw 19 and bits 0
        // and 1 named, 16 is kept here; ticking only bit 1 then makes TypedText return "18".
        body->setProperty("unnamedBits", QVariant::fromValue<qulonglong>(unnamed));
        row->addLayout(bits, 1);
    } else if (kind == ValueKind::Bool) {
        boolBox = new QCheckBox(FromUtf8(param.shortDesc.In(language)), body);
        boolBox->setChecked(typed.ok && typed.text == "true");
        row->addWidget(boolBox, 1);
    } else if (kind == ValueKind::Ipv4) {
        const QStringList parts =
            typed.ok ? FromUtf8(typed.text).split(QLatin1Char('.')) : QStringList();
        for (int i = 0; i < 4; ++i) {
            if (i > 0) row->addWidget(new QLabel(QStringLiteral("."), body));
            auto* field = new QLineEdit(body);
            field->setValidator(new QIntValidator(0, 255, field));
            field->setMaxLength(3);
            // Without exactly four parts, as when decoding failed, the fields stay empty, and
            // TypedText then returns just the three dots.
            if (parts.size() == 4) field->setText(parts[i]);
            row->addWidget(field, 1);
            addressFields.push_back(field);
        }
    } else {
        textBox = new QLineEdit(body);
        textBox->setText(typed.ok ? FromUtf8(typed.text) : QString());
        row->addWidget(textBox, 1);
    }
    if (!typed.ok) notes << FromUtf8(typed.problem);
    if (param.readOnly) notes << QString::fromUtf8(Tr(kReadOnlyText));
    // Position 0 puts the controls above the two labels and the stretch, which stay in the column
    // for the editor's whole life.
    column->insertWidget(0, body);
    body->show();  // at once, not when the layout gets to it
    rangeLabel->setText(notes.join(QStringLiteral("; ")));
    rangeLabel->setVisible(!notes.isEmpty());
    const std::string& description = param.longDesc.In(language);
    longDesc->setText(FromUtf8(description));
    longDesc->setVisible(!description.empty());
    // The new controls take their places now, before the first click on them.
    column->activate();
}

std::string CTypedEditor::TypedText() const {
    if (numberBox != nullptr) return numberBox->text().trimmed().toStdString();
    if (choiceBox != nullptr) return choiceBox->currentData().toString().toStdString();
    if (boolBox != nullptr) return boolBox->isChecked() ? "true" : "false";
    // Told by kind rather than by the check boxes, so a bitmask whose description names no bits
    // still gives back its number.
    if (kind == ValueKind::Bitmask && body != nullptr) {
        uint64_t raw = body->property("unnamedBits").toULongLong();
        for (size_t i = 0; i < bitBoxes.size(); ++i) {
            if (bitBoxes[i]->isChecked()) raw |= uint64_t{1} << bitIndexes[i];
        }
        return std::to_string(raw);
    }
    if (!addressFields.empty()) {
        QStringList parts;
        for (const QLineEdit* field : addressFields) parts << field->text().trimmed();
        return parts.join(QLatin1Char('.')).toStdString();
    }
    // Not trimmed, unlike the number and address fields: spaces at either end may belong to the
    // value.
    if (textBox != nullptr) return textBox->text().toStdString();
    return std::string();
}
