/*
 * Turns date text into a Date and back into text. parseDate walks the text with one position,
 * which digits and take move only past what they accept, and yields a Date only if the whole text
 * is used up and each field is in range. daysFromCivil gives the day count that weekdays, days of
 * the year and secondsSinceEpoch are worked out from, and compareDates orders by those seconds
 * first. The formatting side indexes its name tables by the month as it stands, so it relies on a
 * month of 1 to 12.
 */
#include "dates.h"

#include <array>
#include <cstdio>

namespace pavimero {

namespace {

constexpr std::array<std::string_view, 12> monthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> dayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be known to be 1 to 12, as it indexes the table.
int daysInMonth(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// The days from 1970-01-01 to the civil date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(int y, int m, int d) {
  // Years are counted from March, so a leap day falls at the end of its year and shifts no other
  // month. January and February belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Division truncates towards zero, so negative years are lowered first to round down: January of
  // year 0 becomes y = -1, era -1, and yoe 399.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = static_cast<std::int64_t>(y - era * 400);
  // March to July have 153 days, and the months after repeat that pattern; the formula gives the
  // days before month m, 0 for March and 306 for January.
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01, era is 4 and doe is 135080, so 584388 +
  // 135080 - 719468 gives 0.
  return era * 146097 + doe - 719468;
}

// Reads exactly `count` digits at `at`, moving past them.
bool digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
  // On failure the position stays where it was, but the value may hold a partial number, so
  // callers give up on the result.
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t k = 0; k < count; ++k) {
    char c = text[at + k];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool take(std::string_view text, std::size_t& at, char c) {
  if (at < text.size() && text[at] == c) {
    ++at;
    return true;
  }
  return false;
}

std::string twoDigits(int n) {
  char out[8];
  std::snprintf(out, sizeof out, "%02d", n);
  return out;
}

std::string offsetText(const Date& date, bool colon) {
  // Only the form with a colon can be "Z"; the other writes a UTC date as "+0000". An offset
  // written as "+00:00" keeps its digits.
  if (colon && (date.utcMark || !date.hasOffset)) return "Z";
  int minutes = date.offsetMinutes;
  // The sign is taken before dividing, since -30 / 60 is 0 and would lose it: -30 gives "-00:30".
  std::string out = minutes < 0 ? "-" : "+";
  if (minutes < 0) minutes = -minutes;
  out += twoDigits(minutes / 60);
  if (colon) out += ':';
  out += twoDigits(minutes % 60);
  return out;
}

int weekday(const Date& date) {
  std::int64_t days = daysFromCivil(date.year, date.month, date.day);
  // The remainder can be as low as -6, and adding 11 makes it positive as well as setting the
  // starting day: day -1 gives 10 % 7 = 3, Wednesday.
  return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

}  // namespace

std::optional<Date> parseDate(std::string_view text) {
  Date date;
  std::size_t at = 0;
  if (!digits(text, at, 4, date.year) || !take(text, at, '-') || !digits(text, at, 2, date.month) ||
      !take(text, at, '-') || !digits(text, at, 2, date.day)) {
    return std::nullopt;
  }
  // The month is checked first, so that daysInMonth is called only with one its table has.
  if (date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > daysInMonth(date.year, date.month)) {
    return std::nullopt;
  }
  if (at == text.size()) return date;
  if (text[at] != 'T' && text[at] != 't' && text[at] != ' ') return std::nullopt;
  ++at;
  date.hasTime = true;
  if (!digits(text, at, 2, date.hour) || !take(text, at, ':') ||
      !digits(text, at, 2, date.minute)) {
    return std::nullopt;
  }
  if (take(text, at, ':')) {
    if (!digits(text, at, 2, date.second)) return std::nullopt;
    date.hasSeconds = true;
    // A fraction is read only after seconds, and its digits are kept as text so that any length is
    // written back unchanged.
    if (take(text, at, '.')) {
      std::size_t from = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      if (at == from) return std::nullopt;
      date.fraction = std::string(text.substr(from, at - from));
    }
  }
  if (date.hour > 23 || date.minute > 59 || date.second > 59) return std::nullopt;
  // YAML writes a space before the offset too.
  if (at < text.size() && text[at] == ' ' && at + 1 < text.size()) ++at;
  if (take(text, at, 'Z') || take(text, at, 'z')) {
    date.hasOffset = true;
    date.utcMark = true;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    bool west = text[at++] == '-';
    int hours = 0;
    int minutes = 0;
    if (!digits(text, at, 2, hours) || !take(text, at, ':') || !digits(text, at, 2, minutes) ||
        hours > 23 || minutes > 59) {
      return std::nullopt;
    }
    date.hasOffset = true;
    // West of UTC is negative: "-05:30" becomes -330.
    date.offsetMinutes = (west ? -1 : 1) * (hours * 60 + minutes);
  }
  // Refuses anything left over, including a lone space after the time, which is skipped above only
  // if more text follows.
  if (at != text.size()) return std::nullopt;
  return date;
}

bool looksLikeDate(std::string_view text) {
  std::size_t at = 0;
  int value = 0;
  if (!digits(text, at, 4, value) || !take(text, at, '-')) return false;
  std::size_t month = 0;
  // Counts at most three digits, enough to tell a month of one or two from a longer number; no
  // digits at all fails below.
  while (at < text.size() && month < 3 && text[at] >= '0' && text[at] <= '9') {
    ++at;
    ++month;
  }
  return (month == 1 || month == 2) && take(text, at, '-');
}

std::int64_t secondsSinceEpoch(const Date& date) {
  // Taking the offset away gives UTC. The result may be negative or exceed a day, which the sum
  // below carries into the neighbouring day: 00:00+02:00 gives -120 minutes.
  std::int64_t minutes = std::int64_t{date.hour} * 60 + date.minute - date.offsetMinutes;
  return daysFromCivil(date.year, date.month, date.day) * 86400 + minutes * 60 + date.second;
}

int compareDates(const Date& a, const Date& b) {
  std::int64_t x = secondsSinceEpoch(a);
  std::int64_t y = secondsSinceEpoch(b);
  if (x != y) return x < y ? -1 : 1;
  // Fractions as decimals: "5" is "50".
  std::size_t n = std::max(a.fraction.size(), b.fraction.size());
  // Padded to one length, digit strings sort as text in the order of their values: "5" against
  // "50001" is compared as "50000". A missing fraction equals ".0".
  std::string fa = a.fraction + std::string(n - a.fraction.size(), '0');
  std::string fb = b.fraction + std::string(n - b.fraction.size(), '0');
  return fa < fb ? -1 : fa > fb ? 1 : 0;
}

std::string formatDate(const Date& date, std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A "%" at the very end has no conversion letter and is copied as it is.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    char c = pattern[++i];
    // Only "%-d" is taken here; "%-" before another letter falls to the default case and comes out
    // as written.
    if (c == '-' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
      out += std::to_string(date.day);
      ++i;
      continue;
    }
    switch (c) {
      case 'Y': {
        char year[16];
        std::snprintf(year, sizeof year, "%04d", date.year);
        out += year;
        break;
      }
      case 'm':
        out += twoDigits(date.month);
        break;
      case 'd':
        out += twoDigits(date.day);
        break;
      case 'e':
        out += (date.day < 10 ? " " : "") + std::to_string(date.day);
        break;
      case 'B':
        out += monthNames[date.month - 1];
        break;
      case 'b':
        out += monthNames[date.month - 1].substr(0, 3);
        break;
      case 'A':
        out += dayNames[weekday(date)];
        break;
      case 'a':
        out += dayNames[weekday(date)].substr(0, 3);
        break;
      case 'H':
        out += twoDigits(date.hour);
        break;
      case 'M':
        out += twoDigits(date.minute);
        break;
      case 'S':
        out += twoDigits(date.second);
        break;
      case 'j': {
        // Both counts are in the same year, so leap days come out right; the 1 makes January 1 day
        // 001.
        std::int64_t day =
            daysFromCivil(date.year, date.month, date.day) - daysFromCivil(date.year, 1, 1) + 1;
        char yday[8];
        std::snprintf(yday, sizeof yday, "%03d", static_cast<int>(day));
        out += yday;
        break;
      }
      case 'z':
        out += offsetText(date, false);
        break;
      case '%':
        out += '%';
        break;
      default:
        out += '%';
        out += c;
    }
  }
  return out;
}

std::string rfc3339(const Date& date) {
  // The fraction belongs between the seconds and the offset, so the offset is added last and not
  // through the pattern.
  std::string out = formatDate(date, "%Y-%m-%dT%H:%M:%S");
  if (!date.fraction.empty()) out += "." + date.fraction;
  return out + offsetText(date, true);
}

std::string rfc822(const Date& date) { return formatDate(date, "%a, %d %b %Y %H:%M:%S %z"); }

}  // namespace pavimero
