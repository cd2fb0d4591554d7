// The reason codes: one text each, read back to the same code, and every
// one of them documented in varnel-cli(1).
#include "journal/reason_code.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Both tests loop over this array: one turns each code into its text and back and pins the
// spelling and order of the list, the other looks each text up in the manual page.
// ReasonCode::None is left out because its text is empty, and it is checked by itself. Nothing
// ties the array to the enum, so a new code has to be added here by hand.
constexpr ReasonCode kEveryCode[] = {
    ReasonCode::WriteRefused,
    ReasonCode::StoreRefused,
    ReasonCode::NoReply,
    ReasonCode::VerifyMismatch,
    ReasonCode::ReadFailed,
    ReasonCode::ReadUnstable,
    ReasonCode::PortLost,
    ReasonCode::PortBusy,
    ReasonCode::PortUnavailable,
    ReasonCode::BackupFailed,
    ReasonCode::BadInput,
    ReasonCode::JournalUnavailable,
    ReasonCode::UnitValuesExhausted,
    ReasonCode::Interrupted,
    ReasonCode::Other,
};

TEST(ReasonCodes, EachCodeHasOneTextThatReadsBackToIt) {
    std::set<std::string> texts;
    for (ReasonCode code : kEveryCode) {
        const std::string text = ReasonCodeText(code);
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(texts.insert(text).second) << text << " twice";
        EXPECT_EQ(ReasonCodeFromText(text), code) << text;
        for (char c : text) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << text;
    }
    EXPECT_STREQ(ReasonCodeText(ReasonCode::None), "");
    EXPECT_EQ(ReasonCodeFromText(""), ReasonCode::None);
    // The lookup neither folds case nor trims blanks: a near miss gives no value at all, unlike
    // the empty text, which gives None.
    EXPECT_FALSE(ReasonCodeFromText("Write-Refused").has_value());
    EXPECT_FALSE(ReasonCodeFromText("write-refused ").has_value());
    EXPECT_EQ(ReasonCodeList(","),
              "write-refused,store-refused,no-reply,verify-mismatch,"
              "read-failed,read-unstable,port-lost,port-busy,"
              "port-unavailable,backup-failed,bad-input,journal-unavailable,"
              "unit-values-exhausted,interrupted,other");
}

TEST(ReasonCodes, TheManualListsEveryCode) {
    std::ifstream in(VARNEL_CLI_MANUAL);
    ASSERT_TRUE(in) << VARNEL_CLI_MANUAL;
    std::stringstream text;
    text << in.rdbuf();
    // roff writes a hyphen of a name as "\-".
    for (ReasonCode code : kEveryCode) {
        std::string shown;
        for (const char* c = ReasonCodeText(code); *c != '\0'; ++c) {
            shown += *c == '-' ? std::string("\\-") : std::string(1, *c);
        }
        // The macro before the name and the newline after it make the whole line count, so a name
        // that only begins a longer one is not taken for it; no-reply is sought as ".B no\-reply".
        EXPECT_NE(text.str().find(".B " + shown + "\n"), std::string::npos) << shown;
    }
}

}  // namespace
