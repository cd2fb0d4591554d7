// The window and varnel-cli share one backup policy: for the same device
// state both write the same backup, holding only the values the device sent
// in its last values reply. The device here announces a parameter whose
// value does not fit into its values reply, so that reply leaves it out.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <string>

#include "app/dialog_templates.h"
#include "app/status_line.h"
#include "params/exchange_messages.h"
#include "tests/app/window_fixture.h"

namespace {

constexpr int kCliTimeoutMs = 60000;

// "big" fills most of a reply frame, so "tail" no longer fits into the
// values reply, though its name is in the items reply.
std::string ProfileWithAValueLeftOut() {
    std::string big;
    for (int i = 0; i < 3000; ++i) big += "ab";
    std::string tail;
    for (int i = 0; i < 1200; ++i) tail += "cd";
    return "volume 3 2 0032\n"
           "big 3 3000 " +
           big + "\ntail 3 1200 " + tail + "\n";
}

QByteArray FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class WindowCliBackupTest : public WindowTest {
  protected:
    // Runs varnel-cli with its backups under `stateHome`; its exit status.
    int RunCli(const QStringList& args, const QString& stateHome) {
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
        cli.setProcessEnvironment(environment);
        cli.start(QStringLiteral(VARNEL_CLI_PATH), args);
        if (!cli.waitForFinished(kCliTimeoutMs)) {
            cli.kill();
            cli.waitForFinished();
            return -1;
        }
        cliErrors = cli.readAllStandardError().toStdString();
        return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    }

    std::string cliErrors;
};

TEST_F(WindowCliBackupTest, WindowAndCliBackUpTheSameDeviceStateAlike) {
    const QString profile =
        WriteProfile(QStringLiteral("left-out.profile"), ProfileWithAValueLeftOut());
    ASSERT_TRUE(StartDevice({QStringLiteral("--profile"), profile}))
        << device.Output().toStdString();
    const QString port = QString::fromStdString(DevicePortText());

    // The command-line tool writes, backing up the device as it was, and
    // then puts the old value back without a backup.
    const QString cliState = temp->filePath(QStringLiteral("cli-state"));
    ASSERT_EQ(RunCli({QStringLiteral("set"), port, QStringLiteral("volume=0064")}, cliState), 0)
        << cliErrors;
    const QDir cliBackups(cliState + QStringLiteral("/varnel/backups"));
    const QStringList cliFiles = cliBackups.entryList(QDir::Files);
    ASSERT_EQ(cliFiles.size(), 1) << cliErrors;
    const QByteArray cliBackup = FileText(cliBackups.filePath(cliFiles.front()));
    ASSERT_EQ(RunCli({QStringLiteral("--no-backup"), QStringLiteral("set"), port,
                      QStringLiteral("volume=0032")},
                     cliState),
              0)
        << cliErrors;
    ASSERT_EQ(device.StoredValue("volume"), "0032");

    // The window writes the same to the device in the same state.
    std::string windowBackupPath;
    RunWindow([&]() {
        const int entry = dlg->portCombo->findText(port);
        ASSERT_GT(entry, 0);
        dlg->portCombo->setCurrentIndex(entry);
        ASSERT_TRUE(ReadParameters()) << device.Output().toStdString();
        Select("volume");
        dlg->valueEdit->setPlainText(QStringLiteral("0064"));
        Click(IDC_SET_PARAM);
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << device.Output().toStdString();
        windowBackupPath = BackupPath();
    });
    ASSERT_FALSE(windowBackupPath.empty());
    const QByteArray windowBackup = FileText(QString::fromStdString(windowBackupPath));

    EXPECT_EQ(windowBackup.toStdString(), cliBackup.toStdString());
    EXPECT_TRUE(cliBackup.contains("volume=0032\r\n")) << cliBackup.toStdString();
    EXPECT_TRUE(cliBackup.contains("big=abab")) << cliBackup.toStdString();
    EXPECT_FALSE(cliBackup.contains("tail=")) << "no value came for it";
}
