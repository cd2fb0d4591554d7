/*
 * Runs a simulated device through the shared test kit and lets a test look at what it stored.
 * Start names the state file after the port number, launches the child and waits for its ready
 * line; Stop and Output tolerate being called before it. StoredValue reads the file on disk, not
 * the process, so it needs the path set by Start but no running device.
 */
#include "tests/app/devsim_process.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <vector>

bool CDevsimProcess::Start(int comNumber, const QString& configHome, const QString& stateDir,
                           const QStringList& extraArgs) {
    statePath = QStringLiteral("%1/com%2.state").arg(stateDir).arg(comNumber);
    std::vector<std::string> args{"--com", std::to_string(comNumber), "--fresh", "--state",
                                  statePath.toStdString()};
    for (const QString& arg : extraArgs) args.push_back(arg.toStdString());
    // The kit keeps the device's stderr in the configuration directory.
    if (!QDir().mkpath(configHome)) return false;
    process = std::make_unique<devsim_test::DevsimProcess>(configHome.toStdString(), args);
    if (!process->Started()) return false;
    std::optional<devsim_test::ReadyLine> ready = process->WaitReady(std::chrono::seconds(20));
    // A ready line for another port number is a failure too. The process object is kept, so Output
    // can still explain it and Stop can end it.
    if (!ready || ready->comNumber != comNumber) return false;
    devicePath = ready->devicePath;
    return true;
}

void CDevsimProcess::Stop() {
    if (process) process->Stop();
}

QString CDevsimProcess::Output() const {
    return process ? QString::fromStdString(process->ErrorOutput()) : QString();
}

std::string CDevsimProcess::StoredValue(const std::string& name) const {
    QFile file(statePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::string();
    QTextStream lines(&file);
    while (!lines.atEnd()) {
        const QStringList fields =
            lines.readLine().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.size() >= 2 && fields[0].toStdString() == name) {
            // The fields after the name are joined without spaces: a line "Key 0A FF" gives
            // "0aff".
            return fields.mid(1).join(QString()).toLower().toStdString();
        }
    }
    return std::string();
}
