/*
 * Checks the date arithmetic, the conversion between dates and text, and the date output on the
 * screen. The arithmetic and text tests run over tables of cases and need no machine, while the
 * CalendarMachine tests do, for the DOS date and for video memory. Dates that do not exist are
 * part of the contract: DayOfYear gives 0 for them, and DaysBetween builds on the same value.
 */
#include "scheduler/calendar.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/runtime/crt.h"
#include "screen/library.h"
#include "screen/screen.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

// The day of the week stays 0 whatever the date; the tests that use this helper look at year,
// month and day.
DateStamp Date(uint16_t year, uint16_t month, uint16_t day) { return {year, month, day, 0}; }

std::string Show(DateStamp d) {
  return std::to_string(d.Year) + "-" + std::to_string(d.Month) + "-" + std::to_string(d.Day);
}

// The result is signed and counts from the first date to the second. For 1980-01-01 to 1995-06-15,
// 15 years of 365 days and 4 leap days make 5479, and the step from day 1 to day 166 adds 165,
// which gives 5644.
TEST(Calendar, DaysBetween) {
  struct Case {
    DateStamp from, to;
    int32_t days;
  };
  const Case cases[] = {
      {Date(1995, 12, 31), Date(1996, 1, 1), 1},
      {Date(1996, 2, 28), Date(1996, 3, 1), 2},
      {Date(1900, 2, 28), Date(1900, 3, 1), 1},
      {Date(2000, 2, 28), Date(2000, 3, 1), 2},
      {Date(1980, 1, 1), Date(1995, 6, 15), 5644},
      {Date(1995, 6, 15), Date(1980, 1, 1), -5644},
      {Date(1995, 6, 15), Date(1995, 6, 15), 0},
      {Date(1995, 6, 16), Date(1995, 6, 15), -1},
      {Date(1999, 12, 31), Date(2000, 1, 1), 1},
      {Date(2000, 1, 1), Date(1999, 12, 31), -1},
      {Date(1980, 1, 1), Date(2099, 12, 31), 43829},
      // Invalid dates count as day 0 of their year.
      {Date(1995, 4, 31), Date(1995, 5, 1), 121},
      {Date(1995, 13, 1), Date(1995, 1, 1), 1},
      {Date(1995, 0, 5), Date(1995, 1, 1), 1},
      {Date(1995, 3, 0), Date(1995, 1, 1), 1},
      {Date(1995, 2, 29), Date(1996, 1, 1), 366},
      {Date(1996, 1, 1), Date(1995, 2, 29), -366},
      // The extremes of the year field stay within 32 bits.
      {Date(0, 1, 1), Date(65535, 12, 31), 23936531},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DaysBetween(c.from, c.to), c.days) << Show(c.from) << " to " << Show(c.to);
}

// 1 March is day 31 + 28 + 1 = 60, or 61 in a leap year. A month such as 65535 has to be refused
// before it is used as a table index.
TEST(Calendar, DayOfYear) {
  struct Case {
    DateStamp date;
    uint16_t day;
  };
  const Case cases[] = {
      {Date(1995, 1, 1), 1},  {Date(1995, 12, 31), 365}, {Date(1996, 12, 31), 366},
      {Date(1995, 3, 1), 60}, {Date(1996, 3, 1), 61},    {Date(1996, 2, 29), 60},
      {Date(1995, 2, 29), 0}, {Date(1900, 2, 29), 0},    {Date(2000, 2, 29), 60},
      {Date(1995, 4, 31), 0}, {Date(1995, 0, 1), 0},     {Date(1995, 13, 1), 0},
      {Date(1995, 1, 0), 0},  {Date(1995, 1, 32), 0},    {Date(1995, 65535, 1), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DayOfYear(c.date), c.day) << Show(c.date);
}

// Century years are leap years only when 400 divides them, and year 0 counts as one.
TEST(Calendar, IsLeapYear) {
  struct Case {
    uint16_t year;
    bool leap;
  };
  constexpr Case cases[] = {{1995, false}, {1996, true}, {1900, false}, {2000, true},
                            {2100, false}, {2400, true}, {0, true},     {65535, false}};
  for (const Case& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

// December reads column 13 of DaysBeforeMonth, so that column has to exist and hold the sum
// through the last month.
TEST(Calendar, TablesAgreeWithEachOther) {
  for (int row = 0; row < 2; ++row)
    for (int month = 1; month <= 12; ++month)
      EXPECT_EQ(DaysBeforeMonth[row][month + 1],
                DaysBeforeMonth[row][month] + DaysInMonth[row][month])
          << "row " << row << " month " << month;
}

// A year of two digits gets 19 in front, so 95 becomes 1995 and 10 becomes 1910, while 5 and 123
// stay as they are. Text too long for its field loses its end: 12345 gives 1234 and month 123
// gives 12.
TEST(Calendar, DateToText) {
  struct Case {
    DateStamp date;
    std::string_view year, month, day;
  };
  const Case cases[] = {
      {Date(1995, 3, 2), "1995", "03", "02"},     {Date(95, 3, 2), "1995", "03", "02"},
      {Date(5, 12, 31), "5", "12", "31"},         {Date(123, 1, 1), "123", "01", "01"},
      {Date(12345, 1, 1), "1234", "01", "01"},    {Date(10, 0, 0), "1910", "00", "00"},
      {Date(2000, 123, 456), "2000", "12", "45"},
  };
  for (const Case& c : cases) {
    const DateText text = DateToText(c.date);
    EXPECT_EQ(text.Year, c.year) << Show(c.date);
    EXPECT_EQ(text.Month, c.month) << Show(c.date);
    EXPECT_EQ(text.Day, c.day) << Show(c.date);
  }
}

TEST(Calendar, TextToDateKeepsTheDayOfWeek) {
  struct Case {
    std::string_view year, month, day;
    uint16_t y, m, d;
  };
  constexpr Case cases[] = {
      {"1995", "03", "02", 1995, 3, 2},
      {"abc", "x", "", 0, 0, 0},
      {"2000", "1", "9", 2000, 1, 9},
  };
  for (const Case& c : cases) {
    DateText text;
    text.Year.Assign(c.year);
    text.Month.Assign(c.month);
    text.Day.Assign(c.day);
    // Starts with non-zero values so that the zeros expected for unreadable text must have been
    // written, and with a weekday that has to survive.
    DateStamp date{1, 2, 3, 6};
    TextToDate(text, date);
    EXPECT_EQ(date.Year, c.y) << c.year;
    EXPECT_EQ(date.Month, c.m) << c.month;
    EXPECT_EQ(date.Day, c.d) << c.day;
    EXPECT_EQ(date.DayOfWeek, 6);
  }
}

class CalendarMachine : public MachineTest {};

TEST_F(CalendarMachine, ReadTodayTakesTheDosDate) {
  // Fills Today from the DOS date, which the machine has at 15 June 1995.
  StartCalendar();
  EXPECT_EQ(Today->Year, 1995);
  EXPECT_EQ(Today->Month, 6);
  EXPECT_EQ(Today->Day, 15);
  EXPECT_EQ(Today->DayOfWeek, 4);  // a Thursday
}

TEST_F(CalendarMachine, WriteDateAtShowsDayMonthYearInTheCurrentColour) {
  StartCrt();
  StartScreenLibrary();
  SetColor(0x1E);
  WriteDateAt(DateToText(Date(1995, 3, 2)), 10, 4);
  WriteDateAt(DateToText(Date(5, 1, 1)), 10, 5);
  // Reads n cells from video memory as characters and attributes. A cell is two bytes, the
  // character first, and a row has 80 cells: column 10 of row 4 lies at (4 * 80 + 10) * 2 = 660.
  const auto cells = [](uint8_t x, uint8_t y, size_t n) {
    std::string text, colors;
    for (size_t i = 0; i < n; ++i) {
      const FarPtr cell{Screen->VideoSegment, uint16_t((y * 80 + x + i) * 2)};
      text += char(PeekByte(cell));
      colors += char(PeekByte(cell + 1));
    }
    return std::pair{text, colors};
  };
  // One cell more than the text is read, to show that nothing follows the date.
  EXPECT_EQ(cells(10, 4, 11).first, "02.03.1995 ");
  EXPECT_EQ(cells(10, 4, 10).second, std::string(10, '\x1E'));
  EXPECT_EQ(cells(10, 5, 8).first, "01.01.5 ");
}

}  // namespace
