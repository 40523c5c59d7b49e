/*
 * Checks reading, writing, ordering and recognising dates, mostly by feeding text to parseDate and
 * looking at what comes back out. Reading is judged through rfc3339, so one table covers both the
 * accepted forms and how they are written again. The other tests dereference parseDate's result
 * directly and so need text that is a valid date.
 */
#include "dates.h"

#include <gtest/gtest.h>

namespace pavimero {

namespace {

TEST(Dates, ReadsEveryFormAndRefusesWhatIsNoDate) {
  struct Case {
    const char* text;
    const char* atom;  // rfc3339 of it; nullptr: no date
  } cases[] = {
      {"2024-01-05", "2024-01-05T00:00:00Z"},
      {"2024-01-05T10:00", "2024-01-05T10:00:00Z"},
      {"2024-01-05 10:00:30", "2024-01-05T10:00:30Z"},
      {"2024-01-05T10:00:30.25Z", "2024-01-05T10:00:30.25Z"},
      {"2024-01-05T10:00:00+02:00", "2024-01-05T10:00:00+02:00"},
      {"2024-01-05T10:00:00-05:30", "2024-01-05T10:00:00-05:30"},
      {"2024-01-05T10:00:00+00:00", "2024-01-05T10:00:00+00:00"},
      {"2024-01-05 10:00:00 +02:00", "2024-01-05T10:00:00+02:00"},
      {"2024-02-29", "2024-02-29T00:00:00Z"},
      {"2023-02-29", nullptr},
      {"1900-02-29", nullptr},
      {"2000-02-29", "2000-02-29T00:00:00Z"},
      {"2024-13-45", nullptr},
      {"2024-00-10", nullptr},
      {"2024-04-31", nullptr},
      {"2024-1-20", nullptr},
      {"Jan 5", nullptr},
      {"2024-01-05T24:00", nullptr},
      {"2024-01-05T10:60", nullptr},
      {"2024-01-05T10", nullptr},
      {"2024-01-05T10:00:00.", nullptr},
      {"2024-01-05T10:00+2:00", nullptr},
      {"2024-01-05x", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<Date> date = parseDate(c.text);
    EXPECT_EQ(date.has_value(), c.atom != nullptr) << c.text;
    // Compares the text only where a date was both read and expected, as a mismatch has already
    // been reported above.
    if (date && c.atom) {
      EXPECT_EQ(rfc3339(*date), c.atom) << c.text;
    }
  }
}

TEST(Dates, FormatsInEnglishInTheDatesOwnOffset) {
  Date date = *parseDate("2024-01-05T09:07:03+02:00");
  EXPECT_EQ(formatDate(date, "%-d %B %Y"), "5 January 2024");
  // "%e" pads the day with a space, hence the two spaces before 5, and the unknown "%Q" stays as
  // written.
  EXPECT_EQ(formatDate(date, "%a %A %b %d %e|%H:%M:%S %j %z %% %Q"),
            "Fri Friday Jan 05  5|09:07:03 005 +0200 % %Q");
  EXPECT_EQ(rfc822(date), "Fri, 05 Jan 2024 09:07:03 +0200");
  EXPECT_EQ(rfc822(*parseDate("2024-01-05")), "Fri, 05 Jan 2024 00:00:00 +0000");
  // The last day of a leap year is number 366.
  EXPECT_EQ(formatDate(*parseDate("2024-12-31"), "%j %A"), "366 Tuesday");
  // A day before 1970 has a negative day count, which must still give a weekday in range.
  EXPECT_EQ(formatDate(*parseDate("1969-12-31"), "%A"), "Wednesday");
}

TEST(Dates, OrderAsInstants) {
  auto order = [](const char* a, const char* b) {
    return compareDates(*parseDate(a), *parseDate(b));
  };
  // 23:00 at -02:00 is 01:00 UTC on the 6th, an hour after the other date's midnight, though its
  // written day is earlier.
  EXPECT_GT(order("2024-01-05T23:00:00-02:00", "2024-01-06"), 0);
  EXPECT_LT(order("2024-01-05T23:00:00+02:00", "2024-01-05T22:00:00Z"), 0);
  EXPECT_EQ(order("2024-01-05T02:00:00+02:00", "2024-01-05"), 0);
  // The seconds are equal, so the fractions decide, although their lengths differ.
  EXPECT_LT(order("2024-01-05T00:00:00.5Z", "2024-01-05T00:00:00.50001Z"), 0);
  EXPECT_LT(order("1999-12-31T23:59:59Z", "2000-01-01"), 0);
}

TEST(Dates, TellsWhatLooksLikeADate) {
  // Neither the month's range nor anything after the second "-" matters here.
  for (const char* yes : {"2024-1-20", "2024-13-45", "2024-01-05", "2024-01-"}) {
    EXPECT_TRUE(looksLikeDate(yes)) << yes;
  }
  for (const char* no : {"20240105", "2024-123-4", "202-01-05", "Jan 5", "12", "2024-01"}) {
    EXPECT_FALSE(looksLikeDate(no)) << no;
  }
}

}  // namespace

}  // namespace pavimero
