#include "cli/progress_text.h"

#include "cli/terminal_text.h"
#include "params/exchange_kind.h"
#include "session/message_log.h"

namespace {

constexpr char kPrefix[] = "varnel-cli: ";

// "#SET_volume_0099..." -> "volume".
std::string SetName(const std::string& command) {
    const std::string start = "#SET_";
    if (command.rfind(start, 0) != 0) return std::string();
    const size_t end = command.find('_', start.size());
    return command.substr(start.size(),
                          end == std::string::npos ? std::string::npos : end - start.size());
}

}  // namespace

std::string ProgressText(const ExchangeCommand& sent) {
    switch (sent.kind) {
        case ExchangeKind::Items:
            return std::string(kPrefix) + "reading the parameter list";
        case ExchangeKind::Values:
            return std::string(kPrefix) + "reading the values";
        case ExchangeKind::Set: {
            std::string text = std::string(kPrefix) + "writing";
            if (sent.writeCount > 0) {
                text +=
                    " " + std::to_string(sent.writeIndex) + "/" + std::to_string(sent.writeCount);
            }
            const std::string name = SetName(sent.command);
            if (!name.empty()) text += " " + TerminalText(name);
            return text;
        }
        case ExchangeKind::Save:
            return std::string(kPrefix) + "storing";
        case ExchangeKind::None:
            break;
    }
    return std::string();
}

void CProgressOnlooker::OnCommandSent(const ExchangeCommand& sent) {
    log.ShowProgress(ProgressText(sent));
}

void CProgressOnlooker::OnValuesEntered(const SerialPortInfo&) {
    log.ShowProgress(std::string());
}
