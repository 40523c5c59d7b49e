// dates: the dates of posts and data, read as RFC 3339 writes them, and
// written back in the forms feeds and pages want.
//
// A date is "YYYY-MM-DD", optionally followed by a time "THH:MM" (a space in
// place of "T", as YAML writes a timestamp, too), ":SS", a fraction of a
// second, and an offset "Z", "+HH:MM" or "-HH:MM". A day alone is its
// midnight; a date without an offset is in UTC. Each field must be in its
// range (a month of 1 to 12, a day its month has, leap years counted, an
// hour below 24, minutes and seconds below 60, an offset below 24 hours);
// anything else is no date. Every form keeps the date in its own offset:
// nothing here reads the machine's clock, time zone or locale, so the same
// text gives the same bytes on every machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pavimero {

struct Date {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::string fraction;  // the digits after the seconds' ".", as written
  bool hasTime = false;
  bool hasSeconds = false;
  bool utcMark = false;    // written with "Z"
  bool hasOffset = false;  // written with "Z" or an offset
  int offsetMinutes = 0;   // east of UTC
};

// `text` read as a date, or nothing.
std::optional<Date> parseDate(std::string_view text);

// Whether `text` begins as a date does (four digits, "-", one or two digits,
// "-"), so that one that is not a date ("2024-1-20", "2024-13-45") is worth
// a warning where dates are compared.
bool looksLikeDate(std::string_view text);

// The instant of `date` in seconds since 1970-01-01T00:00:00Z, for ordering;
// the fraction orders dates of the same second.
std::int64_t secondsSinceEpoch(const Date& date);

// Orders two dates as instants: negative, zero or positive.
int compareDates(const Date& a, const Date& b);

// `date` written by `pattern`, with strftime's conversions %Y %m %d %-d %e %B
// %b %A %a %H %M %S %j %z and %% in English, the rest as written (an
// unknown conversion too).
std::string formatDate(const Date& date, std::string_view pattern);

// `date` as RFC 3339 (Atom) writes it: "2024-01-05T00:00:00Z" for a day
// alone, its own offset kept ("+02:00"; "Z" for UTC).
std::string rfc3339(const Date& date);

// `date` as RFC 822 (RSS) writes it: "Fri, 05 Jan 2024 00:00:00 +0000".
std::string rfc822(const Date& date);

}  // namespace pavimero
