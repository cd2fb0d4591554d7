/*
 * Translates between exchange kinds and the integer state kept in a port record. One switch leads
 * from a kind to its description, the other from a state back to the kind, and the two must stay
 * inverse to each other: a state changed in one alone would be read back as another exchange.
 */
#include "params/exchange_kind.h"

#include "protocol/commands.h"
#include "serial/port_record.h"

ExchangeDescription DescribeExchange(ExchangeKind kind) {
    switch (kind) {
        case ExchangeKind::None:
            return {EXCH_IDLE, false, "", "", ""};
        case ExchangeKind::Items:
            return {EXCH_WAIT_ITEMS, true, varnel::kItemsCode, varnel::kItemsCommand,
                    varnel::kItemsReply};
        case ExchangeKind::Values:
            return {EXCH_WAIT_VALUES, true, varnel::kValuesCode, varnel::kValuesCommand,
                    varnel::kValuesReply};
        case ExchangeKind::Set:
            return {EXCH_WAIT_SET, true, varnel::kSetCode, varnel::kSetCommandPrefix,
                    varnel::kSetReplyFormat};
        case ExchangeKind::Save:
            return {EXCH_WAIT_SAVE, true, varnel::kSaveCode, varnel::kSaveCommand,
                    varnel::kSaveReply};
    }
    // Reached only by a value outside the enumerators, which is described as idle.
    return {EXCH_IDLE, false, "", "", ""};
}

// The enum has a fixed underlying type, so every int32_t is one of its
// values; a switch without default still names each state left out.
ExchangeKind ExchangeKindOfState(int32_t state) {
    switch (static_cast<ExchangeState>(state)) {
        case EXCH_IDLE:
            return ExchangeKind::None;
        case EXCH_WAIT_VALUES:
            return ExchangeKind::Values;
        case EXCH_WAIT_ITEMS:
            return ExchangeKind::Items;
        case EXCH_WAIT_SET:
            return ExchangeKind::Set;
        case EXCH_WAIT_SAVE:
            return ExchangeKind::Save;
    }
    // State 7, for example, matches no case and ends here.
    return ExchangeKind::None;
}

ExchangeKind AwaitedExchange(const SerialPortInfo& record) {
    return ExchangeKindOfState(record.exchangeState);
}

bool AwaitsReply(int32_t state) {
    // State 6 becomes Set and gives true; state 7 becomes None and gives false.
    return DescribeExchange(ExchangeKindOfState(state)).awaitsReply;
}
