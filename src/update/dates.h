#pragma once
// Calendar dates of the `Version` file: the text form "%d-%b-%Y" (05-Mar-2026) with English month
// abbreviations, produced and read here so that the process locale is never touched.
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace valdane::update {

struct Date {
    int year = 1970;
    unsigned month = 1;  // 1..12
    unsigned day = 1;    // 1..31
    auto operator<=>(const Date&) const = default;
};

// Today in local time.
Date today();

// The date `days` days after `date` (before it when negative).
Date addDays(const Date& date, int days);

// "05-Mar-2026": two-digit day, English month abbreviation, four-digit year.
std::string formatDate(const Date& date);

// Reads the text form; the day may have one digit and the month any letter case. Nothing when
// the text is not a valid date in that form.
std::optional<Date> parseDate(std::string_view text);

// Whether a check last made on `lastCheck` is due again on `today`: from 00:00 of the day 30 days
// after it.
bool checkDue(const Date& lastCheck, const Date& today);

}  // namespace valdane::update
