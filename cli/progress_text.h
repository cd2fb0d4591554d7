// The progress line of a command on a terminal: the step a command is at,
// from the command that just left ("varnel-cli: reading the values",
// "varnel-cli: writing 3/7 volume", "varnel-cli: storing").
//
// Threads: ProgressText is a pure function; the onlooker is called on the
// session's thread.
#pragma once

#include <string>

#include "params/exchange_observer.h"

std::string ProgressText(const ExchangeCommand& sent);

class CMessageLog;

// Shows each step on the log's progress line, and takes the line away once
// a values reply is in (the results that may follow go to standard output,
// which may be the same terminal).
class CProgressOnlooker : public IExchangeObserver {
  public:
    explicit CProgressOnlooker(CMessageLog& log) : log(log) {}
    void OnCommandSent(const ExchangeCommand& sent) override;
    void OnValuesEntered(const SerialPortInfo& record) override;
    void OnStoreConfirmed() override {}
    void OnFrameHandled(const SerialPortInfo&) override {}

  private:
    CMessageLog& log;
};
