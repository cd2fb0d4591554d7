// The progress line of a command on a terminal: the step a command is at,
// from the command that just left ("varnel-cli: reading the values",
// "varnel-cli: writing 3/7 volume", "varnel-cli: storing").
//
// Threads: ProgressText is a pure function; the onlooker is called on the
// session's thread.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "params/exchange_observer.h"

std::string ProgressText(const ExchangeCommand& sent);

// The step alone, without the program's name: "writing 3/7 volume".
std::string StepText(const ExchangeCommand& sent);

class CMessageLog;
class CTerminalLine;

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

// The station's progress line: each unit under way with its step, and the
// counts so far ("varnel-cli: station: COM3 writing 3/7 volume, COM4
// reading the values; 2 passed, 0 failed"). Its calls come from the units'
// threads.
class CStationProgress : public IExchangeObserver {
  public:
    explicit CStationProgress(CTerminalLine& line) : line(line) {}
    void OnCommandSent(const ExchangeCommand& sent) override;
    void OnValuesEntered(const SerialPortInfo&) override {}
    void OnStoreConfirmed() override {}
    void OnFrameHandled(const SerialPortInfo&) override {}
    // The unit on `comNumber` is done; the counts of every unit so far.
    void UnitFinished(int comNumber, long passed, long failed);

  private:
    void ShowLocked();

    std::mutex mutex;
    CTerminalLine& line;
    std::map<int, std::string> steps;  // by COM number
    long passed = 0;
    long failed = 0;
};
