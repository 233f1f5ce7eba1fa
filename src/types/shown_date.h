// What a serial number shows through a date or time format, as the fields of the date, date with a
// time of day, or time of day it stands for: the one reading of a cell's number as a date that the
// Python values and the .ods cells share.
#pragma once

#include "types/number_format.h"
#include "types/serial_date.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace vorpane {

struct ShownDate {
  enum class Form : uint8_t { Date, DateTime, Time } form = Form::Date;
  CalendarDate date;  // of Date and DateTime
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
};

// A date format shows a whole day as a Date and a day with a time of day (which is never dropped)
// as a DateTime; a date-and-time format shows a DateTime; a time format shows a number under one day
// as a Time and a larger one as a DateTime. The time of day is rounded to the millisecond, the
// precision Excel keeps, so 14:30 stored a hair below (45366.60416666666) reads as 14:30:00 and a
// time of day that rounds up to midnight moves to the next day. Nothing
// for None and for a number no calendar date stands for: a negative one, one past 9999-12-31, and in
// the 1900 system serials 0 (1900-01-00) and 60 (the 29 February 1900 the serials count) with any
// time of day. `date1904`: the number counts in the 1904 system.
inline std::optional<ShownDate> shown_date(double x, DateFormatKind kind, bool date1904) {
  constexpr int64_t kMillisPerDay = 86'400'000;
  constexpr int64_t kLastSerial = 2'958'465;  // 9999-12-31
  constexpr int64_t kLeapDay1900 = 60;
  if (kind == DateFormatKind::None || !(x >= 0) || x > static_cast<double>(kLastSerial) + 1) return std::nullopt;
  int64_t day = static_cast<int64_t>(std::floor(x));
  int64_t millis = std::llround((x - static_cast<double>(day)) * static_cast<double>(kMillisPerDay));
  if (millis >= kMillisPerDay) {
    ++day;
    millis -= kMillisPerDay;
  }
  ShownDate shown;
  shown.hour = static_cast<int>(millis / 3'600'000);
  shown.minute = static_cast<int>(millis / 60'000 % 60);
  shown.second = static_cast<int>(millis / 1'000 % 60);
  shown.microsecond = static_cast<int>(millis % 1'000 * 1'000);
  if (kind == DateFormatKind::Time && day == 0) {
    shown.form = ShownDate::Form::Time;
    return shown;
  }
  const int64_t serial = day + (date1904 ? kDays1900To1904 : 0);
  if (serial < 1 || serial > kLastSerial || (!date1904 && serial == kLeapDay1900)) return std::nullopt;
  shown.date = serial_to_calendar(serial);
  shown.form = kind == DateFormatKind::Date && millis == 0 ? ShownDate::Form::Date : ShownDate::Form::DateTime;
  return shown;
}

}  // namespace vorpane
