/*
 * Turns dates, whole numbers, doubles and byte sizes into UTF-16 text, and reads the date text
 * back. Numbers are first written as plain characters into a small stack buffer, then widened. The
 * export form of a date starts from the minutes form and adds to it, and the two size forms share
 * one digit-grouping routine. Parsing walks a single index through the text and gives up at the
 * first mismatch. No state is kept between calls.
 */
#include "grid/format.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace ds {
namespace {

// Each char becomes one UTF-16 unit by its value, so this suits ASCII text, not UTF-8.
std::u16string widen(const char* b, const char* e) { return std::u16string(b, e); }

// Pads on the left and does not cut: 7 at width 2 gives "07", 12345 at width 4 stays "12345". The
// zeros go in before the digits, so value must not be negative.
void put_digits(std::u16string& out, int value, int width) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    for (int n = static_cast<int>(r.ptr - buf); n < width; ++n) out.push_back(u'0');
    out.append(buf, r.ptr);
}

// Reads exactly `width` digits at text[*i].
bool take_digits(std::u16string_view text, std::size_t* i, std::size_t width, int* out) {
    // Checked before any read. On failure neither *i nor *out has changed.
    if (*i + width > text.size()) return false;
    int v = 0;
    for (std::size_t k = 0; k < width; ++k) {
        const char16_t c = text[*i + k];
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
    }
    *i += width;
    *out = v;
    return true;
}

}  // namespace

std::u16string format_datetime_minutes(datetime t) {
    const date_fields f = t.fields();
    std::u16string out;
    out.reserve(16);
    put_digits(out, f.year, 4);
    out.push_back(u'-');
    put_digits(out, f.month, 2);
    out.push_back(u'-');
    put_digits(out, f.day, 2);
    out.push_back(u' ');
    put_digits(out, f.hour, 2);
    out.push_back(u':');
    put_digits(out, f.minute, 2);
    return out;
}

std::u16string format_datetime_export(datetime t) {
    std::u16string out = format_datetime_minutes(t);
    const date_fields f = t.fields();
    out.push_back(u':');
    put_digits(out, f.second, 2);
    if (f.millisecond != 0) {
        out.push_back(u'.');
        put_digits(out, f.millisecond, 3);
    }
    return out;
}

std::optional<datetime> parse_datetime(std::u16string_view text) {
    date_fields f;
    std::size_t i = 0;
    // Steps over c only when it is there, so the same call can demand a separator or test for an
    // optional part.
    auto sep = [&](char16_t c) {
        if (i < text.size() && text[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    // Four-digit years, and five for those past 9999.
    const bool five = text.size() > 4 && text[4] >= u'0' && text[4] <= u'9';
    // In "2024-01-05" text[4] is '-', so four digits are read; in "12024-01-05" it is '4', so five
    // are.
    if (!take_digits(text, &i, five ? 5 : 4, &f.year) || !sep(u'-') ||
        !take_digits(text, &i, 2, &f.month) || !sep(u'-') || !take_digits(text, &i, 2, &f.day) ||
        !sep(u' ') || !take_digits(text, &i, 2, &f.hour) || !sep(u':') ||
        !take_digits(text, &i, 2, &f.minute))
        return std::nullopt;
    if (sep(u':')) {
        if (!take_digits(text, &i, 2, &f.second)) return std::nullopt;
        if (sep(u'.')) {
            // One to three digits of a second's fraction.
            std::size_t b = i;
            int ms = 0, n = 0;
            while (i < text.size() && n < 3 && text[i] >= u'0' && text[i] <= u'9') {
                ms = ms * 10 + (text[i] - u'0');
                ++i;
                ++n;
            }
            if (i == b) return std::nullopt;
            // A short fraction is scaled to milliseconds: ".5" leaves ms at 5 with n at 1, and two
            // turns make it 500.
            for (; n < 3; ++n) ms *= 10;
            f.millisecond = ms;
        }
    }
    // Leftover text is refused, which includes a fourth fraction digit, as the loop above stops
    // after three.
    if (i != text.size()) return std::nullopt;
    datetime t;
    // Up to here month 13 would pass, since take_digits looks at digits alone; from_fields decides
    // whether they form a date.
    if (!datetime::from_fields(f, &t)) return std::nullopt;
    return t;
}

namespace {

std::u16string group_digits(std::uint64_t mag, bool negative, char16_t separator) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, mag);
    const int n = static_cast<int>(r.ptr - buf);
    std::u16string out;
    out.reserve(static_cast<std::size_t>(n + n / 3 + 1));
    if (negative) out.push_back(u'-');
    for (int i = 0; i < n; ++i) {
        // Counts the digits still to come: with 1234567, i = 1 leaves 6 and i = 4 leaves 3, giving
        // "1,234,567". The i > 0 test keeps a separator from leading.
        if (i > 0 && (n - i) % 3 == 0) out.push_back(separator);
        out.push_back(static_cast<char16_t>(buf[i]));
    }
    return out;
}

}  // namespace

std::u16string format_thousands(std::int64_t value, char16_t separator) {
    // Work on the magnitude as unsigned so the most negative value has one.
    const std::uint64_t mag =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    return group_digits(mag, value < 0, separator);
}

std::u16string format_size(std::uint64_t bytes) {
    const std::u16string exact = group_digits(bytes, false, u',') + u" 字节";
    if (bytes < 1024) return exact;
    return format_size_brief(bytes) + u" (" + exact + u")";
}

std::u16string format_size_brief(std::uint64_t bytes) {
    if (bytes < 1024) return group_digits(bytes, false, u',') + u" 字节";
    // The loop below stops at the last unit, so the largest 64-bit size reads 16384.0 PB.
    const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double v = static_cast<double>(bytes) / 1024;
    std::size_t u = 0;
    // Rounded to one decimal, 1023.96 KB reads 1.0 MB, not 1024.0 KB.
    while (v >= 1023.95 && u + 1 < std::size(units)) {
        v /= 1024;
        ++u;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return widen(buf, buf + std::strlen(buf));
}

std::u16string format_general(double value) {
    char buf[64];
    // With no precision given, to_chars writes the shortest form that reads back the same, at most
    // 24 characters for a double, so the buffer suffices.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return widen(buf, r.ptr);
}

std::u16string format_group(std::int64_t group) {
    if (group == 0) return {};
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, group);
    return widen(buf, r.ptr);
}

bool name_is_red(std::optional<std::int64_t> repeat) { return repeat.has_value() && *repeat == 1; }

}  // namespace ds
