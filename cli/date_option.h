// The dates --since and --until take (journal, report), turned into the UTC
// text the journal keeps its times in, so that a text comparison selects.
//
//   2026-12-14                      a UTC day
//   2026-12-14T10:30[:05]           a UTC minute or second (a space may
//                                   stand for the T)
//   ...T10:30[:05]Z                 the same, said to be UTC
//   ...T10:30[:05]+01:00, -0530, +01 a local time at that offset from UTC
//
// The result keeps the precision given ("2026-12-14T10:30+01:00" is
// "2026-12-14T09:30"): --until takes the whole minute or day it names. A
// date or time that does not exist (2026-13-45, 2026-02-29, 24:00) and an
// offset beyond 14 hours or with more than 59 minutes are refused, as is an
// offset on a day alone (which day it names would depend on the hour).
//
// Threads: a pure function, any thread.
#pragma once

#include <string>

// True with `utc` set when `text` is one of the forms above.
bool ParseDateOption(const std::string& text, std::string& utc);
