#include "cli/date_option.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr int kMaxOffsetMinutes = 14 * 60;
constexpr int kMinutesPerDay = 24 * 60;

bool Digits(const std::string& text, size_t at, size_t count) {
    if (at + count > text.size()) return false;
    for (size_t i = at; i < at + count; ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
    }
    return true;
}

int Number(const std::string& text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    const int days[] = {31, IsLeap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[month - 1];
}

// Days since 1970-01-01 of a civil date, and back (the proleptic Gregorian
// calendar, as H. Hinnant's days_from_civil and civil_from_days).
long long DaysFromCivil(int year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(long long days, int& year, int& month, int& day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// "Z", "+HH:MM", "+HHMM" or "+HH" (or with "-"): minutes east of UTC.
bool ParseOffset(const std::string& zone, int& minutes) {
    if (zone == "Z") {
        minutes = 0;
        return true;
    }
    if (zone.empty() || (zone[0] != '+' && zone[0] != '-')) return false;
    int hours = 0;
    int extra = 0;
    if (zone.size() == 3 && Digits(zone, 1, 2)) {
        hours = Number(zone, 1, 2);
    } else if (zone.size() == 5 && Digits(zone, 1, 4)) {
        hours = Number(zone, 1, 2);
        extra = Number(zone, 3, 2);
    } else if (zone.size() == 6 && zone[3] == ':' && Digits(zone, 1, 2) && Digits(zone, 4, 2)) {
        hours = Number(zone, 1, 2);
        extra = Number(zone, 4, 2);
    } else {
        return false;
    }
    if (extra > 59 || hours * 60 + extra > kMaxOffsetMinutes) return false;
    minutes = (zone[0] == '-' ? -1 : 1) * (hours * 60 + extra);
    return true;
}

}  // namespace

bool ParseDateOption(const std::string& text, std::string& utc) {
    // The date, then "T" (or a space) and the time, then the zone.
    if (text.size() < 10 || !Digits(text, 0, 4) || text[4] != '-' || !Digits(text, 5, 2) ||
        text[7] != '-' || !Digits(text, 8, 2)) {
        return false;
    }
    const int year = Number(text, 0, 4);
    const int month = Number(text, 5, 2);
    const int day = Number(text, 8, 2);
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    if (text.size() == 10) {
        utc = text;
        return true;
    }
    if ((text[10] != 'T' && text[10] != ' ') || !Digits(text, 11, 2) || text.size() < 16 ||
        text[13] != ':' || !Digits(text, 14, 2)) {
        return false;
    }
    const int hour = Number(text, 11, 2);
    const int minute = Number(text, 14, 2);
    size_t zoneAt = 16;
    int second = -1;  // none given
    if (text.size() >= 19 && text[16] == ':' && Digits(text, 17, 2)) {
        second = Number(text, 17, 2);
        zoneAt = 19;
    }
    if (hour > 23 || minute > 59 || second > 59) return false;
    int offset = 0;
    if (zoneAt < text.size() && !ParseOffset(text.substr(zoneAt), offset)) return false;

    // The local minute less the offset is the UTC minute; the seconds stay.
    long long minutes = DaysFromCivil(year, month, day) * kMinutesPerDay + hour * 60 + minute;
    minutes -= offset;
    long long days = minutes / kMinutesPerDay;
    long long ofDay = minutes % kMinutesPerDay;
    if (ofDay < 0) {
        ofDay += kMinutesPerDay;
        --days;
    }
    int utcYear = 0;
    int utcMonth = 0;
    int utcDay = 0;
    CivilFromDays(days, utcYear, utcMonth, utcDay);
    // The journal's times have four-digit years; 0001 in Tokyo is not one.
    if (utcYear < 0 || utcYear > 9999) return false;
    char formed[24];
    if (second < 0) {
        std::snprintf(formed, sizeof formed, "%04d-%02d-%02dT%02d:%02d", utcYear, utcMonth, utcDay,
                      static_cast<int>(ofDay / 60), static_cast<int>(ofDay % 60));
    } else {
        std::snprintf(formed, sizeof formed, "%04d-%02d-%02dT%02d:%02d:%02d", utcYear, utcMonth,
                      utcDay, static_cast<int>(ofDay / 60), static_cast<int>(ofDay % 60), second);
    }
    utc = formed;
    return true;
}
