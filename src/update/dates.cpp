/*
 * Converts between Date values and the day-month-year text, using a fixed English month table and
 * hand-written digit reading. Calendar arithmetic goes through std::chrono's year_month_day and
 * sys_days.
 */
#include "update/dates.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace valdane::update {
namespace {

constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::chrono::year_month_day toCalendar(const Date& date) {
    return std::chrono::year_month_day{std::chrono::year{date.year}, std::chrono::month{date.month},
                                       std::chrono::day{date.day}};
}

// Lowers ASCII letters only, independent of the locale, so that month names compare in any case.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly the digits of `text`, which has between 1 and `maxDigits` of them.
std::optional<int> readNumber(std::string_view text, std::size_t maxDigits) {
    // At most four digits are ever asked for, so the int cannot overflow.
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

Date today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return Date{local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday)};
}

Date addDays(const Date& date, int days) {
    // Going through sys_days carries over the ends of months and years: 30 days after 5 March is 4
    // April.
    const std::chrono::year_month_day moved{std::chrono::sys_days{toCalendar(date)} + std::chrono::days{days}};
    return Date{static_cast<int>(moved.year()), static_cast<unsigned>(moved.month()),
                static_cast<unsigned>(moved.day())};
}

std::string formatDate(const Date& date) {
    char text[32];
    // A month outside 1 to 12 prints as Jan rather than indexing past the table.
    const unsigned month = date.month >= 1 && date.month <= 12 ? date.month : 1;
    std::snprintf(text, sizeof text, "%02u-%s-%04d", date.day, MONTHS[month - 1], date.year);
    return text;
}

std::optional<Date> parseDate(std::string_view text) {
    const std::size_t firstDash = text.find('-');
    if (firstDash == std::string_view::npos) return std::nullopt;
    const std::size_t secondDash = text.find('-', firstDash + 1);
    if (secondDash == std::string_view::npos) return std::nullopt;

    const std::string_view yearText = text.substr(secondDash + 1);
    // The year must be exactly four characters, so "5-Mar-26" is refused.
    if (yearText.size() != 4) return std::nullopt;
    const std::optional<int> day = readNumber(text.substr(0, firstDash), 2);
    const std::optional<int> year = readNumber(yearText, 4);
    const std::string_view monthText = text.substr(firstDash + 1, secondDash - firstDash - 1);
    unsigned month = 0;
    if (monthText.size() == 3) {
        for (unsigned m = 0; m < 12; ++m) {
            bool same = true;
            for (std::size_t i = 0; i < 3; ++i) same = same && lower(monthText[i]) == lower(MONTHS[m][i]);
            if (same) month = m + 1;
        }
    }
    if (!day.has_value() || !year.has_value() || month == 0 || year.value() < 1) return std::nullopt;
    const Date date{year.value(), month, static_cast<unsigned>(day.value())};
    // ok() rejects a day the month lacks, such as 31 February, or 29 February outside a leap year.
    if (!toCalendar(date).ok()) return std::nullopt;
    return date;
}

// The defaulted comparison orders by year, then month, then day, which is calendar order, so a
// check is due from the 30th day after the last one.
bool checkDue(const Date& lastCheck, const Date& today) { return addDays(lastCheck, 30) <= today; }

}  // namespace valdane::update
