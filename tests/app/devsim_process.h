// varnel-devsim as a child process for the window tests: the shared test kit
// started with a state file of the test's own, plus a look into that file.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "tests/devsim/devsim_process.h"

class CDevsimProcess {
  public:
    // Starts the device and waits for its ready line. `configHome` becomes
    // its XDG_CONFIG_HOME; its state file lives in `stateDir`.
    bool Start(int comNumber, const QString& configHome, const QString& stateDir,
               const QStringList& extraArgs = {});
    // Stops it (SIGTERM) and waits for it to end.
    void Stop();
    ~CDevsimProcess() { Stop(); }

    const std::string& DevicePath() const { return devicePath; }
    QString StatePath() const { return statePath; }
    // The value the state file holds for a parameter, lower case; empty
    // when the file or the line is missing.
    std::string StoredValue(const std::string& name) const;
    // What the device wrote to stderr, for failure messages.
    QString Output() const;

  private:
    std::unique_ptr<devsim_test::DevsimProcess> process;
    std::string devicePath;
    QString statePath;
};
