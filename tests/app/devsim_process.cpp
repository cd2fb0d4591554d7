#include "tests/app/devsim_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTextStream>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 20000;
constexpr int kReadSliceMs = 50;

}  // namespace

bool CDevsimProcess::Start(int comNumber, const QString& configHome, const QString& stateDir,
                           const QStringList& extraArgs) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    statePath = QStringLiteral("%1/com%2.state").arg(stateDir).arg(comNumber);
    QStringList args{QStringLiteral("--com"), QString::number(comNumber), QStringLiteral("--fresh"),
                     QStringLiteral("--state"), statePath};
    args += extraArgs;
    process.start(QStringLiteral(VARNEL_DEVSIM_PATH), args);
    if (!process.waitForStarted(kStartTimeoutMs)) return false;

    const QRegularExpression ready(
        QStringLiteral("varnel-devsim ready: COM%1 (\\S+)").arg(comNumber));
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        process.waitForReadyRead(kReadSliceMs);
        output += QString::fromUtf8(process.readAllStandardOutput());
        const QRegularExpressionMatch match = ready.match(output);
        if (match.hasMatch()) {
            devicePath = match.captured(1).toStdString();
            return true;
        }
        if (process.state() == QProcess::NotRunning) return false;
    }
    return false;
}

void CDevsimProcess::Stop() {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(kStopTimeoutMs)) {
        process.kill();
        process.waitForFinished(kStopTimeoutMs);
    }
}

std::string CDevsimProcess::StoredValue(const std::string& name) const {
    QFile file(statePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::string();
    QTextStream lines(&file);
    while (!lines.atEnd()) {
        const QStringList fields =
            lines.readLine().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.size() >= 2 && fields[0].toStdString() == name) {
            return fields.mid(1).join(QString()).toLower().toStdString();
        }
    }
    return std::string();
}
