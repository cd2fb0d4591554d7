/*
 * Holds an exclusive lock while the object lives: the constructor keeps the file's bytes in
 * memory, and the destructor writes them back before it releases the lock.
 */
#include "tests/app/program_param_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>

#include "editing/param_file.h"

CProgramParamFile::CProgramParamFile() : path(QString::fromStdString(ParamFileExportPath())) {
    const QByteArray lockPath = (path + QStringLiteral(".test-lock")).toLocal8Bit();
    lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd >= 0) {
        // A signal can interrupt the blocking flock, so EINTR alone leads to another try.
        while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    QFile file(path);
    existed = file.exists();
    if (existed && file.open(QIODevice::ReadOnly)) saved = file.readAll();
}

CProgramParamFile::~CProgramParamFile() {
    QFile::remove(path);
    QFile file(path);
    if (existed && file.open(QIODevice::WriteOnly)) file.write(saved);
    file.close();
    if (lockFd >= 0) ::close(lockFd);  // closing gives the lock back
}
