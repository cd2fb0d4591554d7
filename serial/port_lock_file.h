// The lock-file convention of Linux serial programs (minicom, picocom,
// lockdev, ModemManager's neighbours): a file "LCK..<device>" in the lock
// directory holding the owner's PID as ten right-aligned ASCII digits and a
// newline. A program that finds such a file with a living PID leaves the
// device alone; a file whose PID is dead is stale and removed.
//
// Others' files are read as they write them: the PID at the start of the
// first line with blanks around it, perhaps followed by lines naming the
// program and the host ("1234\ncutecom\nhost\n"), or the old 4-byte binary
// form. A file naming a living process is never removed, whoever owns it;
// an empty file younger than a few seconds is another program's lock still
// being written and is respected; a file this user may not read is
// respected too. A lock file is opened without blocking and without
// following links: a FIFO, device or link under the lock's name is nobody's
// lock and is left alone, and the open goes on without a lock.
//
// The device name is the resolved device path after "/dev/" with every
// further "/" turned into "_" ("/dev/ttyUSB0" -> "LCK..ttyUSB0",
// "/dev/pts/3" -> "LCK..pts_3"); a device outside /dev/ goes by its
// file name.
//
// The lock directory is $VARNEL_LOCK_DIR when set (tests point it at a
// directory of their own), else /run/lock, else /var/lock. Without a lock
// directory this user may write, no lock is taken and the open goes on:
// exclusive use and flock still keep other programs out, and most desktop
// users may not write to the system's lock directory at all.
//
// Errors: Acquire returns 0 or EBUSY (a living process holds the device).
// Threads: an object belongs to one port; the free functions are
// thread-safe.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The directory lock files go to; empty when there is none.
std::string PortLockDirectory();

// "LCK..<device>" for a device path (resolved by the caller).
std::string PortLockFileName(const std::string& devicePath);

// The lock file content for a PID: "%10d\n".
std::string PortLockContent(pid_t pid);

// "(cutecom, pid 1234)": the holder of a lock, named by the lock file's
// second line or else by the process's name; "(pid 1234)" when neither is
// known, "" for no PID.
std::string DescribeHolder(pid_t pid, const std::string& program);

// DescribeHolder of the living process whose lock the device at
// `devicePath` (links followed) has now; "" when there is none.
std::string PortLockHolderText(const std::string& devicePath);

// A lock file found in the lock directory, for telling the user who holds
// a port or which lock is stale.
struct PortLockEntry {
    std::string path;     // <lock directory>/LCK..<device>
    std::string device;   // the name after "LCK.."
    pid_t pid = 0;        // 0: none readable (empty, binary garbage)
    std::string program;  // the second line, when the file has one
    bool alive = false;   // the PID is a living process
};

// The lock file of the device at `devicePath` (links followed); `path`
// stays empty when there is none (or no lock directory).
PortLockEntry FindPortLock(const std::string& devicePath);

// Every regular "LCK.." file of the lock directory, by name.
std::vector<PortLockEntry> PortLocks();

class CPortLockFile {
  public:
    CPortLockFile() = default;
    ~CPortLockFile() { Release(); }
    CPortLockFile(const CPortLockFile&) = delete;
    CPortLockFile& operator=(const CPortLockFile&) = delete;

    // Takes the lock of the device at `devicePath` (links are followed).
    // 0 when this process now holds it or no lock could be taken at all;
    // EBUSY when another living process holds it (`holder` then tells
    // which, when the file says).
    int Acquire(const std::string& devicePath);
    // Removes the lock file if this object made it and it still names this
    // process. Never fails.
    void Release();

    bool Held() const { return !m_path.empty(); }
    // The lock file this object holds; empty when none.
    const std::string& Path() const { return m_path; }
    // The PID found in the lock file that refused the last Acquire; 0 when
    // none was readable.
    pid_t Holder() const { return m_holder; }
    // DescribeHolder of that holder.
    std::string HolderText() const;

  private:
    std::string m_path;
    pid_t m_holder = 0;
    std::string m_holderProgram;
};
