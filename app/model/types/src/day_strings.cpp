#include "morva/app/model/types/day_strings.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "morva/app/model/types/text.h"

namespace morva::app::model {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (any year).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t y;
  int m;
  int d;
};

Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {y + (m <= 2), m, d};
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads characters [b, e) of the text as a decimal integer of ASCII digits.
std::optional<int> read_ascii_int(const CodePoints& cp, size_t b, size_t e) {
  int v = 0;
  for (size_t i = b; i < e; ++i) {
    char32_t c = cp.chars[i];
    if (c < U'0' || c > U'9') return std::nullopt;
    v = v * 10 + static_cast<int>(c - U'0');
  }
  return v;
}

struct DayFields {
  std::optional<int> year, month, day;
};

DayFields read_day_fields(std::string_view day_part) {
  CodePoints cp = leading_code_points(day_part, 10);
  return {read_ascii_int(cp, 0, 4), read_ascii_int(cp, 5, 7), read_ascii_int(cp, 8, 10)};
}

bool real_date(int64_t y, int m, int d) { return m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m); }

std::string write_day(int64_t y, int m, int d) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(y), m, d);
  return buf;
}

std::string write_time(int h, int m) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", h, m);
  return buf;
}

std::optional<std::tm> local_tm(int64_t seconds) {
  std::tm tm{};
  auto t = static_cast<std::time_t>(seconds);
  if (!localtime_r(&t, &tm)) return std::nullopt;
  return tm;
}

int64_t floor_seconds(double millis) { return static_cast<int64_t>(std::floor(millis / 1000.0)); }

// Instants past this many days from 1970 are refused before any arithmetic.
constexpr double kMaxAbsMillis = 8.64e15;

}  // namespace

std::optional<std::string> dayPart(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  CodePoints cp = leading_code_points(*text, 10);
  if (cp.chars.size() < 10) return std::nullopt;
  for (size_t i = 0; i < 10; ++i) {
    bool ok = (i == 4 || i == 7) ? cp.chars[i] == U'-' : is_numeric_char(cp.chars[i]);
    if (!ok) return std::nullopt;
  }
  return std::string(text->substr(0, cp.starts[10]));
}

std::optional<std::string> timePart(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  CodePoints cp = leading_code_points(*text, 16);
  if (cp.chars.size() < 16) return std::nullopt;
  if (cp.chars[10] != U'T' || cp.chars[13] != U':') return std::nullopt;
  for (size_t i : {11, 12, 14, 15}) {
    if (!is_numeric_char(cp.chars[i])) return std::nullopt;
  }
  auto hour = read_ascii_int(cp, 11, 13);
  auto minute = read_ascii_int(cp, 14, 16);
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  return std::string(text->substr(cp.starts[11], cp.starts[16] - cp.starts[11]));
}

std::optional<double> parseStoredDateTime(std::optional<std::string_view> text, int defaultHour,
                                          int defaultMinute) {
  auto day = dayPart(text);
  if (!day) return std::nullopt;
  DayFields f = read_day_fields(*day);
  if (!f.year || !f.month || !f.day || !real_date(*f.year, *f.month, *f.day)) return std::nullopt;
  int hour = defaultHour;
  int minute = defaultMinute;
  if (auto time = timePart(text)) {
    hour = (*time)[0] * 10 + (*time)[1] - '0' * 11;
    minute = (*time)[3] * 10 + (*time)[4] - '0' * 11;
  }
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;

  // The wall-clock reading as if it were UTC; the zone offsets in force a day
  // before and a day after are the only candidates (no zone moves by more
  // than once a day).
  const int64_t wall = days_from_civil(*f.year, *f.month, *f.day) * 86400 + hour * 3600 + minute * 60;
  auto before = local_tm(wall - 86400);
  auto after = local_tm(wall + 86400);
  if (!before || !after) return std::nullopt;
  std::optional<int64_t> best;
  for (long off : {before->tm_gmtoff, after->tm_gmtoff}) {
    int64_t t = wall - off;
    auto tm = local_tm(t);
    if (!tm) continue;
    bool same = tm->tm_year + 1900LL == *f.year && tm->tm_mon + 1 == *f.month && tm->tm_mday == *f.day &&
                tm->tm_hour == hour && tm->tm_min == minute;
    if (same && (!best || t < *best)) best = t;
  }
  // In a skipped hour the offset before the change moves the clock forward.
  int64_t t = best ? *best : wall - before->tm_gmtoff;
  return static_cast<double>(t) * 1000.0;
}

std::optional<double> parseUTCDay(std::optional<std::string_view> text) {
  auto day = dayPart(text);
  if (!day) return std::nullopt;
  DayFields f = read_day_fields(*day);
  int64_t y = f.year.value_or(0);
  int m = f.month.value_or(1);
  int d = f.day.value_or(1);
  if (!real_date(y, m, d)) return std::nullopt;
  return static_cast<double>(days_from_civil(y, m, d)) * kMillisPerDay;
}

std::string utcDayString(std::string_view text, int64_t days) {
  auto start = parseUTCDay(text);
  if (!start) return std::string(text);
  // Bounded so the day count never overflows; the result stays a valid date.
  if (days > 100'000'000 || days < -100'000'000) return std::string(text);
  Civil c = civil_from_days(static_cast<int64_t>(*start / kMillisPerDay) + days);
  return write_day(c.y, c.m, c.d);
}

std::string localDayString(double millis) {
  if (!std::isfinite(millis) || std::fabs(millis) > kMaxAbsMillis) return {};
  auto tm = local_tm(floor_seconds(millis));
  if (!tm) return {};
  return write_day(tm->tm_year + 1900LL, tm->tm_mon + 1, tm->tm_mday);
}

std::string timeOfDayString(double millis) {
  if (!std::isfinite(millis) || std::fabs(millis) > kMaxAbsMillis) return {};
  auto tm = local_tm(floor_seconds(millis));
  if (!tm) return {};
  return write_time(tm->tm_hour, tm->tm_min);
}

int64_t daysBetween(std::optional<std::string_view> from, std::optional<std::string_view> to) {
  auto a = parseUTCDay(from);
  auto b = parseUTCDay(to);
  if (!a || !b) return 0;
  return static_cast<int64_t>(std::round((*b - *a) / kMillisPerDay));
}

int weekdayIndex(std::optional<std::string_view> text) {
  auto t = parseUTCDay(text);
  if (!t) return 0;
  int64_t days = static_cast<int64_t>(*t / kMillisPerDay);
  // 1970-01-01 was a Thursday (index 4).
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

std::string formatUTCDate(double millis, std::string_view pattern, AppLanguage language) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> cache;
  std::string key = std::string(localeIdentifier(language)) + "|" + std::string(pattern);
  std::lock_guard lock(mu);
  auto it = cache.find(key);
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    auto fmt = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        icu::Locale(std::string(localeIdentifier(language)).c_str()), status);
    if (U_FAILURE(status)) return {};
    fmt->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    it = cache.emplace(key, std::move(fmt)).first;
  }
  icu::UnicodeString out;
  it->second->format(static_cast<UDate>(millis), out);
  std::string s;
  out.toUTF8String(s);
  return s;
}

std::string relativeDayLabel(std::optional<std::string_view> day, std::string_view today,
                             const Localizer& l10n) {
  auto part = dayPart(day);
  if (!part) return "\u2014";
  int64_t n = daysBetween(today, *part);
  if (n == -1) return l10n.string("model.date.yesterday");
  if (n == 1) return l10n.string("model.date.tomorrow");
  if (n == 0) return l10n.string("common.today");
  auto instant = parseUTCDay(*part);
  if (!instant) return *part;
  CodePoints mine = leading_code_points(*part, 4);
  CodePoints theirs = leading_code_points(today, 4);
  bool same_year = part->substr(0, mine.starts.back()) == today.substr(0, theirs.starts.back());
  return formatUTCDate(*instant, same_year ? "d. MMMM" : "d. MMMM yyyy", l10n.language());
}

std::string relativeTimeLabel(double millis, double nowMillis, const Localizer& l10n) {
  double d = nowMillis - millis;
  if (!(d >= 0)) return l10n.string("model.date.justNow");
  double s = d / 1000.0;
  if (s < 90) return l10n.string("model.date.justNow");
  if (s < 3600) return l10n.format("model.date.minutesAgo", static_cast<int64_t>(s / 60));
  if (s < 64800) return l10n.format("model.date.hoursAgo", static_cast<int64_t>(s / 3600));
  return relativeDayLabel(localDayString(millis), localDayString(nowMillis), l10n);
}

std::optional<std::string> combineDayAndTime(std::optional<std::string_view> day,
                                             std::optional<std::string_view> time) {
  auto part = dayPart(day);
  if (!part) return std::nullopt;
  if (!time) return part;
  std::string joined = *part + "T" + std::string(*time);
  if (auto t = timePart(joined)) return *part + "T" + *t;
  return part;
}

}  // namespace morva::app::model
