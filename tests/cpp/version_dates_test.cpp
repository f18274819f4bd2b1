// Dates of the `Version` file, version triples, and when the check is due.
#include <gtest/gtest.h>

#include "update/dates.h"
#include "update/version_triple.h"

namespace valdane::update {
namespace {

// Each case is checked both ways. formatDate must give exactly the text, and parseDate of that
// text must give back the same date. 29-Feb-2024 shows that a leap day is accepted in a leap year.
TEST(VersionDates, WrittenWithTwoDigitDayAndEnglishMonth) {
    const struct {
        Date date;
        const char* text;
    } cases[] = {
        {{2026, 3, 5}, "05-Mar-2026"}, {{2026, 1, 31}, "31-Jan-2026"}, {{2024, 2, 29}, "29-Feb-2024"},
        {{2026, 5, 1}, "01-May-2026"}, {{2026, 9, 9}, "09-Sep-2026"},  {{1999, 12, 31}, "31-Dec-1999"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDate(c.date), c.text);
        EXPECT_EQ(parseDate(c.text), c.date) << c.text;
    }
}

TEST(VersionDates, ReadsAnyCaseAndOneDigitDaysAndRefusesTheRest) {
    EXPECT_EQ(parseDate("5-mar-2026"), (Date{2026, 3, 5}));
    EXPECT_EQ(parseDate("14-APR-2026"), (Date{2026, 4, 14}));
    EXPECT_EQ(parseDate("01-jUn-2020"), (Date{2020, 6, 1}));
    // The refused texts cover wrong field widths, a spelled-out or numeric month, days outside
    // their month, blanks around or inside the text, signs, year 0000 and a doubled dash. Each
    // must give std::nullopt rather than throw.
    for (const char* bad : {"", "x", "05-Mar", "05-Mar-26", "05-Mar-20260", "005-Mar-2026", "05-March-2026",
                            "05-03-2026", "00-Mar-2026", "32-Jan-2026", "29-Feb-2026", "31-Apr-2026",
                            " 5-Mar-2026", "05-Mar-2026 ", "05 Mar 2026", "+5-Mar-2026", "05-Mar-+026",
                            "05-Mar-0000", "05--Mar-2026"}) {
        EXPECT_EQ(parseDate(bad), std::nullopt) << bad;
    }
}

TEST(VersionDates, DaysAddedAcrossMonthsYearsAndLeapDays) {
    // 10 Mar plus 35 is 21 days to 31 Mar, then 14 more, giving 14 Apr. Going back 25 days is 9
    // days to 1 Mar, then 16 into a 28-day February, giving 13 Feb.
    EXPECT_EQ(addDays({2026, 3, 10}, 35), (Date{2026, 4, 14}));
    EXPECT_EQ(addDays({2026, 3, 10}, -25), (Date{2026, 2, 13}));
    EXPECT_EQ(addDays({2025, 12, 20}, 35), (Date{2026, 1, 24}));
    EXPECT_EQ(addDays({2024, 3, 1}, -1), (Date{2024, 2, 29}));
}

TEST(VersionDates, CheckIsDueFromThe30thDayOn) {
    // LASTCHECK 01-Mar-2026 lets the check run from 31-Mar-2026 00:00 on.
    EXPECT_FALSE(checkDue({2026, 3, 1}, {2026, 3, 30}));
    // 30 Mar is only 29 days after 1 Mar and is refused; 31 Mar is 30 days after it, so the check
    // is due once today minus LASTCHECK reaches 30.
    EXPECT_TRUE(checkDue({2026, 3, 1}, {2026, 3, 31}));
    EXPECT_TRUE(checkDue({2020, 1, 1}, {2026, 3, 31}));
    // The first-start default lies in the future: no offer until 30 days after it.
    EXPECT_FALSE(checkDue({2026, 4, 14}, {2026, 5, 13}));
    // 14 Apr to 14 May is 16 days left in April plus 14, exactly 30.
    EXPECT_TRUE(checkDue({2026, 4, 14}, {2026, 5, 14}));
    // After "versions differ" (today minus 25 days) the offer comes back on the fifth day.
    EXPECT_FALSE(checkDue(addDays({2026, 3, 10}, -25), {2026, 3, 14}));
    EXPECT_TRUE(checkDue(addDays({2026, 3, 10}, -25), {2026, 3, 15}));
}

TEST(VersionTriples, ThreeWholeNumbersOrAFailure) {
    const struct {
        const char* text;
        VersionTriple triple;
    } valid[] = {
        {"3.2.15", {3, 2, 15}}, {" 3 . 2 .15 ", {3, 2, 15}}, {"0.0.0", {0, 0, 0}},
        {"10.0.1\n", {10, 0, 1}}, {"+1.-2.03", {1, -2, 3}},
    };
    // Blanks around each number, a trailing line end, explicit signs and leading zeros are all
    // accepted, so a part may even be negative.
    for (const auto& c : valid) EXPECT_EQ(splitversion(c.text), c.triple) << c.text;
    // Each of these must throw VersionFormatError: a wrong count of parts, an empty part, letters,
    // hex or exponent notation, a lone or doubled sign, a blank inside a number, a number with
    // more digits than fit, and leading bytes outside ASCII.
    for (const char* bad : {"3.2", "3", "", "3.2.15.1", "3.2.x", "a.b.c", "3..15", "3.2.", ".2.15", "3.2.1 5",
                            "3.2.0x1", "3.2.1e3", "3.2.-", "3.2.+-1", "3.2.99999999999999999999", "\xe2\x80\x98" "3.2.1"}) {
        EXPECT_THROW(splitversion(bad), VersionFormatError) << bad;
    }
    // The parts are written in brackets, separated by a comma and a blank, with any minus sign
    // kept.
    EXPECT_EQ(formatTriple({3, 2, 15}), "[3, 2, 15]");
    EXPECT_EQ(formatTriple({0, -1, 100}), "[0, -1, 100]");
    // Parts are compared as numbers, left to right, so 2 sorts below 10 even though "10" sorts
    // first as text.
    EXPECT_LT((VersionTriple{3, 2, 15}), (VersionTriple{3, 10, 0}));
}

}  // namespace
}  // namespace valdane::update
