#pragma once
// Stored dates of the model records: a day "yyyy-MM-dd" and a day with a
// wall-clock time "yyyy-MM-ddTHH:mm". Two readings never mix:
//  - the UTC reading (day arithmetic, weekdays, day labels): the day starts
//    at 00:00 UTC, so results do not depend on the user's zone or DST;
//  - the local reading (due times, reminders, today): a wall-clock moment in
//    the process's time zone (TZ).
// Instants are milliseconds since 1970-01-01 UTC as doubles, like every
// record time of the model.
//
// The texts come from peers; every reader checks the shape and the date
// (ASCII digits where a number is read, a real month and day) and answers
// none rather than guessing.
#include <optional>
#include <string>
#include <string_view>

#include "morva/app/model/types/localizer.h"

namespace morva::app::model {

inline constexpr double kMillisPerDay = 86'400'000.0;

// The first ten characters when they have the day shape ("-" at the 5th and
// 8th character, numeric characters elsewhere), else none.
std::optional<std::string> dayPart(std::optional<std::string_view> text);
// Characters 12 to 16 when the text carries a valid "THH:mm" after its day.
std::optional<std::string> timePart(std::optional<std::string_view> text);

// The local instant of the text's day and time (the defaults when it has no
// time). In a skipped hour the wall clock moves forward by the gap; in a
// repeated hour the first occurrence is taken.
std::optional<double> parseStoredDateTime(std::optional<std::string_view> text, int defaultHour,
                                          int defaultMinute);
// 00:00 UTC of the text's day.
std::optional<double> parseUTCDay(std::optional<std::string_view> text);

// The day `days` later (earlier when negative); the input unchanged when it
// has no readable day.
std::string utcDayString(std::string_view text, int64_t days);
// The local day and the local time of day of an instant.
std::string localDayString(double millis);
std::string timeOfDayString(double millis);

// Whole days from `from` to `to` (0 when either has no readable day).
int64_t daysBetween(std::optional<std::string_view> from, std::optional<std::string_view> to);
// 0 for Sunday to 6 for Saturday (0 when unreadable).
int weekdayIndex(std::optional<std::string_view> text);

// "Yesterday", "Today", "Tomorrow" or "d. MMMM" (with " yyyy" in another
// year) in the interface language; "—" without a day.
std::string relativeDayLabel(std::optional<std::string_view> day, std::string_view today,
                             const Localizer& l10n);
// A timestamp relative to `nowMillis`: just now, minutes or hours ago, or
// its day label.
std::string relativeTimeLabel(double millis, double nowMillis, const Localizer& l10n);

// A UTC instant written with an ICU date pattern in the language's locale.
// One formatter per (language, pattern) is created per process and reused;
// formatting happens under the cache's lock because ICU formatters are not
// safe to share between threads.
std::string formatUTCDate(double millis, std::string_view pattern, AppLanguage language);

// The day part of `day` with `time` (when `time` is a valid "HH:mm", extra
// characters dropped), or the day alone, or none without a day.
std::optional<std::string> combineDayAndTime(std::optional<std::string_view> day,
                                             std::optional<std::string_view> time);

}  // namespace morva::app::model
