// The param.ini beside the test program, which the window's export writes
// by default: one file for every test process of the build, so a test that
// lets the window write it holds it alone (an exclusive lock on a file
// beside it, which test processes run in parallel wait for) and gives back
// what was there when it ends.
#pragma once

#include <QByteArray>
#include <QString>

class CProgramParamFile {
  public:
    CProgramParamFile();
    ~CProgramParamFile();
    CProgramParamFile(const CProgramParamFile&) = delete;
    CProgramParamFile& operator=(const CProgramParamFile&) = delete;

    const QString& Path() const { return path; }

  private:
    QString path;
    int lockFd = -1;
    bool existed = false;
    QByteArray saved;
};
