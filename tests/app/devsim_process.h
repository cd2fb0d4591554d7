// varnel-devsim as a child process: the simulated device on its own
// pseudo-terminal, linked as COM<n> in the port directory of the test's
// configuration tree.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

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
    QString Output() const { return output; }

  private:
    QProcess process;
    std::string devicePath;
    QString statePath;
    QString output;
};
