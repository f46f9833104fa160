/*
 * Turns the DOS date into day counts and into text for the screen. StartCalendar has to run first,
 * since it places Today and then fills it through ReadToday. DaysBetween rests on DayOfYear and
 * the two tables of lengths, while DateToText prepares what WriteDateAt shows and TextToDate reads
 * such text back, leaving the check of the date to DayOfYear.
 */
#include "scheduler/calendar.h"

#include "dos/kernel/calls.h"
#include "screen/screen.h"

Global<DateStamp> Today;

namespace {

int LeapRow(uint16_t year) { return IsLeapYear(year) ? 1 : 0; }

int32_t YearLength(uint16_t year) { return DaysBeforeMonth[LeapRow(year)][13]; }

// The lengths of the years strictly between two years.
int32_t DaysOfYearsBetween(uint16_t lower, uint16_t upper) {
  int32_t days = 0;
  for (uint32_t year = uint32_t(lower) + 1; year < upper; ++year)
    days += YearLength(uint16_t(year));
  return days;
}

template <size_t N>
CountedString<N> NumberText(uint16_t number) {
  CountedString<N> text;
  text.Assign(NumberToText(number));
  return text;
}

uint16_t NumberOrZero(std::span<const uint8_t> text) {
  int16_t number = 0;
  return TextToNumber(text, number) ? uint16_t(number) : 0;
}

}  // namespace

void StartCalendar() {
  PlaceGlobal(Today);
  ReadToday();
}

void ReadToday() {
  const DosDate date = DosGetDate();
  *Today = DateStamp{date.Year, date.Month, date.Day, date.DayOfWeek};
}

bool IsLeapYear(uint16_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

uint16_t DayOfYear(DateStamp date) {
  const int row = LeapRow(date.Year);
  const uint16_t month = date.Month, day = date.Day;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth[row][month]) return 0;
  return uint16_t(DaysBeforeMonth[row][month] + day);
}

// Adds the rest of the earlier year, the full years between and the day within the later year:
// 1999-12-30 to 2001-01-02 gives (365 - 364) + 366 + 2 = 369. An invalid date has day 0 and so
// counts as the day before January 1 of its year.
int32_t DaysBetween(DateStamp from, DateStamp to) {
  const int32_t a = DayOfYear(from), b = DayOfYear(to);
  const uint16_t fromYear = from.Year, toYear = to.Year;
  if (fromYear == toYear) return b - a;
  if (fromYear < toYear)
    return (YearLength(fromYear) - a) + DaysOfYearsBetween(fromYear, toYear) + b;
  return -((YearLength(toYear) - b) + DaysOfYearsBetween(toYear, fromYear) + a);
}

DateText DateToText(DateStamp date) {
  DateText text;
  text.Year = NumberText<4>(date.Year);
  text.Month = NumberText<2>(date.Month);
  text.Day = NumberText<2>(date.Day);
  PadLeft(text.Day, 2, '0');
  PadLeft(text.Month, 2, '0');
  // A year of two digits gets its century, so 93 becomes 1993; both digits are taken out before
  // Assign overwrites them.
  if (text.Year.Length() == 2) {
    const uint8_t tens = text.Year.At(1), ones = text.Year.At(2);
    text.Year.Assign("19");
    text.Year.Append(tens);
    text.Year.Append(ones);
  }
  return text;
}

void WriteDateAt(const DateText& text, uint8_t column, uint8_t row) {
  CountedString<10> shown;
  shown.Assign(text.Day);
  shown.Append('.');
  shown.Append(text.Month.Text());
  shown.Append('.');
  shown.Append(text.Year.Text());
  WriteAt(column, row, CurrentColor(), shown);
}

void TextToDate(const DateText& text, DateStamp& date) {
  date.Year = NumberOrZero(text.Year.Text());
  date.Month = NumberOrZero(text.Month.Text());
  date.Day = NumberOrZero(text.Day.Text());
}
