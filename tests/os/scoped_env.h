// Environment variables set for one test and restored afterwards, so that a
// test of the home and XDG rules leaves the next test the environment it
// found. The one helper of every test that sets a variable: a test changes
// a variable only through it. Tests run one at a time in their program;
// these are not for threads that read the environment meanwhile.
#pragma once

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

// Sets (or, with nullptr, unsets) one variable for the object's lifetime and
// restores what it was before, unset included.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : ScopedEnv(name) { Set(value); }
    // Leaves the variable as it is until Set; what it was comes back at the
    // end.
    explicit ScopedEnv(const char* name) : m_name(name) {
        if (const char* old = std::getenv(name)) m_saved = old;
    }
    // Sets the variable (nullptr: unsets it) for the rest of the lifetime.
    void Set(const char* value) {
        if (value != nullptr) {
            setenv(m_name, value, 1);
        } else {
            unsetenv(m_name);
        }
    }
    ~ScopedEnv() {
        if (m_saved) {
            setenv(m_name, m_saved->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

// The time zone (TZ; nullptr: the system's) for the object's lifetime.
// localtime_r() need not read TZ again, so each change, the restoring one
// too, is followed by tzset().
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        m_zone.emplace("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        m_zone.reset();
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<ScopedEnv> m_zone;
};
