// Calendar arithmetic in whole days of the DOS clock: today's date, the
// days between two dates, and dates as text for the screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/core/types.h"
#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"

// A date as the command table stores it; 1980-01-01 marks "never".
struct DateStamp {
  Word Year;
  Word Month;
  Word Day;
  Word DayOfWeek;  // 0 = Sunday; stored and copied, never computed
};
static_assert(sizeof(DateStamp) == 8);
static_assert(offsetof(DateStamp, Month) == 2 && offsetof(DateStamp, Day) == 4 &&
              offsetof(DateStamp, DayOfWeek) == 6);

inline constexpr DateStamp NeverRun{1980, 1, 1, 0};

// The date at program start; never read again during the run.
extern Global<DateStamp> Today;

struct DateText {
  CountedString<4> Year;
  CountedString<2> Month;
  CountedString<2> Day;
};
static_assert(sizeof(DateText) == 11);

// Row 0: normal years, row 1: leap years. Month 13 of DaysBeforeMonth is
// the length of the year; index 0 is unused.
inline constexpr uint16_t DaysBeforeMonth[2][14] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};
inline constexpr uint8_t DaysInMonth[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Places Today in the data segment and reads it.
void StartCalendar();
void ReadToday();

bool IsLeapYear(uint16_t year);
// 1 to 366, or 0 for a date that is not valid.
uint16_t DayOfYear(DateStamp date);
// Days from the first date to the second; negative when the second is earlier.
int32_t DaysBetween(DateStamp from, DateStamp to);

DateText DateToText(DateStamp date);
// Writes day.month.year in the current colour.
void WriteDateAt(const DateText& text, uint8_t column, uint8_t row);
// Year, month and day from the texts (0 where a text is no number); the
// day of week stays.
void TextToDate(const DateText& text, DateStamp& date);
