#include "morva/app/model/types/day_strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

using testing::KeyLocalizer;
using testing::ScopedTimeZone;
using Opt = std::optional<std::string>;

TEST(DayStrings, DayPartChecksTheShape) {
  const std::vector<std::pair<Opt, Opt>> cases = {
      {"2024-03-05T10:30", "2024-03-05"},
      {"2024-03-05", "2024-03-05"},
      {"2024-3-05", std::nullopt},
      {"2024/03/05", std::nullopt},
      {"2024-03-5", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      // Arabic-Indic digits are numeric characters: the shape passes.
      {"\u0662\u0660\u0662\u0664-\u0660\u0663-\u0660\u0665", "\u0662\u0660\u0662\u0664-\u0660\u0663-\u0660\u0665"},
      {"\xff\xff\xff\xff-00-00", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(dayPart(in), want) << in.value_or("<none>");
}

TEST(DayStrings, TimePartChecksHourAndMinute) {
  const std::vector<std::pair<std::string, Opt>> cases = {
      {"2024-03-05T09:05", "09:05"},
      {"2024-03-05T09:05:30Z", "09:05"},
      {"2024-03-05T24:00", std::nullopt},
      {"2024-03-05T09:60", std::nullopt},
      {"2024-03-05 09:05", std::nullopt},
      {"abcdefghijT09:05", "09:05"},
      {"2024-03-05T\u0660\u0669:05", std::nullopt},
      {"2024-03-05T09:0", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(timePart(in), want) << in;
}

TEST(DayStrings, UtcDayArithmetic) {
  EXPECT_EQ(parseUTCDay("1970-01-02"), 86'400'000.0);
  EXPECT_EQ(parseUTCDay("1970-01-01T23:59"), 0.0);
  EXPECT_EQ(parseUTCDay("1969-12-31"), -86'400'000.0);
  // Synced text that names no real date is refused rather than rolled over.
  EXPECT_EQ(parseUTCDay("2024-02-30"), std::nullopt);
  EXPECT_EQ(parseUTCDay("2024-13-01"), std::nullopt);
  EXPECT_EQ(parseUTCDay("2024-00-10"), std::nullopt);
  EXPECT_EQ(parseUTCDay("2023-02-29"), std::nullopt);
  EXPECT_TRUE(parseUTCDay("2024-02-29"));

  EXPECT_EQ(weekdayIndex("1970-01-01"), 4);
  EXPECT_EQ(weekdayIndex("2024-03-03"), 0);
  EXPECT_EQ(weekdayIndex("1969-12-31"), 3);
  EXPECT_EQ(weekdayIndex("nonsense"), 0);

  EXPECT_EQ(utcDayString("2024-02-28", 1), "2024-02-29");
  EXPECT_EQ(utcDayString("2024-03-01", -1), "2024-02-29");
  EXPECT_EQ(utcDayString("2023-12-31", 1), "2024-01-01");
  EXPECT_EQ(utcDayString("soon", 3), "soon");
  EXPECT_EQ(utcDayString("2024-03-05T10:00", 0), "2024-03-05");

  EXPECT_EQ(daysBetween("2024-03-01", "2024-03-05"), 4);
  EXPECT_EQ(daysBetween("2024-03-05", "2024-03-01"), -4);
  EXPECT_EQ(daysBetween("x", "2024-03-01"), 0);
  EXPECT_EQ(daysBetween("2024-03-01", std::nullopt), 0);
  EXPECT_EQ(daysBetween("2024-03-01T23:00", "2024-03-02T01:00"), 1);
}

// Day arithmetic must not move with the zone or across a DST change.
TEST(DayStrings, UtcReadingIgnoresTheTimeZone) {
  for (const char* tz : {"UTC", "Europe/Berlin", "America/New_York", "Pacific/Auckland", "Asia/Kolkata"}) {
    ScopedTimeZone zone(tz);
    EXPECT_EQ(utcDayString("2024-03-30", 1), "2024-03-31") << tz;
    EXPECT_EQ(utcDayString("2024-03-31", 1), "2024-04-01") << tz;
    EXPECT_EQ(daysBetween("2024-03-09", "2024-03-11"), 2) << tz;
    EXPECT_EQ(daysBetween("2024-10-26", "2024-10-28"), 2) << tz;
    EXPECT_EQ(weekdayIndex("2024-03-31"), 0) << tz;
  }
}

struct LocalCase {
  const char* tz;
  const char* text;
  int default_hour;
  double expected_utc_seconds;  // NaN for none
};

TEST(DayStrings, ParseStoredDateTimeInTheLocalZone) {
  const double none = std::nan("");
  const std::vector<LocalCase> cases = {
      {"UTC", "2024-03-05", 9, 1709629200},
      {"UTC", "2024-03-05T10:30", 9, 1709634600},
      {"Europe/Berlin", "2024-03-05T10:30", 9, 1709631000},
      {"Europe/Berlin", "2024-07-05", 0, 1720130400},
      // Skipped hour: 02:30 does not exist; the clock moves on to 03:30 CEST.
      {"Europe/Berlin", "2024-03-31T02:30", 9, 1711848600},
      // Repeated hour: the first 02:30 (still CEST).
      {"Europe/Berlin", "2024-10-27T02:30", 9, 1729989000},
      {"America/New_York", "2024-03-10T02:30", 9, 1710055800},
      {"America/New_York", "2024-11-03T01:30", 9, 1730611800},
      {"Asia/Kolkata", "2024-03-05", 0, 1709577000},
      {"Pacific/Auckland", "2024-04-07T02:30", 9, 1712410200},
      {"Europe/Berlin", "2024-02-30", 9, none},
      {"Europe/Berlin", "\u0662\u0660\u0662\u0664-\u0660\u0663-\u0660\u0665", 9, none},
      {"Europe/Berlin", "2024-03-05T24:00", 9, 1709625600},
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.tz);
    auto got = parseStoredDateTime(c.text, c.default_hour, 0);
    if (std::isnan(c.expected_utc_seconds)) {
      EXPECT_EQ(got, std::nullopt) << c.tz << " " << c.text;
    } else {
      ASSERT_TRUE(got) << c.tz << " " << c.text;
      EXPECT_EQ(*got, c.expected_utc_seconds * 1000) << c.tz << " " << c.text;
    }
  }
}

TEST(DayStrings, LocalWritersFollowTheZone) {
  const double instant = 1711846800000.0;  // 2024-03-31 01:00 UTC
  {
    ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(localDayString(instant), "2024-03-31");
    EXPECT_EQ(timeOfDayString(instant), "03:00");
  }
  {
    ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(localDayString(instant), "2024-03-30");
    EXPECT_EQ(timeOfDayString(instant), "21:00");
  }
  {
    ScopedTimeZone zone("UTC");
    EXPECT_EQ(localDayString(-1.0), "1969-12-31");
    EXPECT_EQ(timeOfDayString(-1.0), "23:59");
    EXPECT_EQ(localDayString(std::nan("")), "");
  }
}

TEST(DayStrings, RelativeDayLabels) {
  KeyLocalizer en(AppLanguage::en);
  KeyLocalizer de(AppLanguage::de);
  EXPECT_EQ(relativeDayLabel("2024-03-04", "2024-03-05", en), "model.date.yesterday");
  EXPECT_EQ(relativeDayLabel("2024-03-06T08:00", "2024-03-05", en), "model.date.tomorrow");
  EXPECT_EQ(relativeDayLabel("2024-03-05T23:59", "2024-03-05", en), "common.today");
  EXPECT_EQ(relativeDayLabel("2024-01-15", "2024-03-05", en), "15. January");
  EXPECT_EQ(relativeDayLabel("2024-01-15", "2024-03-05", de), "15. Januar");
  EXPECT_EQ(relativeDayLabel("2023-12-31", "2024-03-05", en), "31. December 2023");
  EXPECT_EQ(relativeDayLabel(std::nullopt, "2024-03-05", en), "\u2014");
  EXPECT_EQ(relativeDayLabel("", "2024-03-05", en), "\u2014");
  EXPECT_EQ(relativeDayLabel("2024-01-15", "garbage", en), "common.today");
  for (const char* tz : {"Pacific/Auckland", "America/New_York"}) {
    ScopedTimeZone zone(tz);
    EXPECT_EQ(relativeDayLabel("2024-01-15", "2024-03-05", en), "15. January") << tz;
  }
}

TEST(DayStrings, RelativeTimeLabels) {
  ScopedTimeZone zone("Europe/Berlin");
  KeyLocalizer en;
  const double now = 1709668800000.0;  // 2024-03-05 20:00 UTC, 21:00 in Berlin
  const std::vector<std::pair<double, std::string>> cases = {
      {89, "model.date.justNow"},
      {90, "model.date.minutesAgo(1)"},
      {3599, "model.date.minutesAgo(59)"},
      {3600, "model.date.hoursAgo(1)"},
      {64799, "model.date.hoursAgo(17)"},
      {64800, "common.today"},
      {86400, "model.date.yesterday"},
      {-5, "model.date.justNow"},
  };
  for (const auto& [age, want] : cases) EXPECT_EQ(relativeTimeLabel(now - age * 1000, now, en), want) << age;
  EXPECT_EQ(relativeTimeLabel(std::nan(""), now, en), "model.date.justNow");
}

TEST(DayStrings, CombineDayAndTime) {
  const std::vector<std::tuple<Opt, Opt, Opt>> cases = {
      {"2024-03-05", "09:30", "2024-03-05T09:30"},
      {"2024-03-05T11:00", "09:30", "2024-03-05T09:30"},
      {"2024-03-05", "9:30", "2024-03-05"},
      {"2024-03-05", "25:00", "2024-03-05"},
      {"2024-03-05", "09:30:15", "2024-03-05T09:30"},
      {"2024-03-05", std::nullopt, "2024-03-05"},
      {std::nullopt, "09:30", std::nullopt},
  };
  for (const auto& [day, time, want] : cases) EXPECT_EQ(combineDayAndTime(day, time), want);
}

TEST(DayStrings, FormatterCacheFollowsTheLanguageAcrossThreads) {
  const double jan15 = *parseUTCDay("2024-01-15");
  std::vector<std::thread> threads;
  std::vector<std::string> out(8);
  for (size_t i = 0; i < out.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 50; ++k) out[i] = formatUTCDate(jan15, "d. MMMM", i % 2 ? AppLanguage::de : AppLanguage::fr);
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i % 2 ? "15. Januar" : "15. janvier");
}

}  // namespace
}  // namespace morva::app::model
