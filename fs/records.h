// The records exchanged with the file API, laid out exactly as FILETIME,
// SYSTEMTIME and WIN32_FIND_DATAW, and the API constants.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds {

// Gives the Windows file records a fixed layout on every platform, using fixed-width integers and
// char16_t, whose sizes do not vary as those of long and wchar_t do. The static assertions stop
// the build if a field moves. Times travel as filetime halves and are joined by to_u64 for
// arithmetic, then split again by to_filetime.
struct filetime {
    std::uint32_t dwlowdatetime = 0;
    std::uint32_t dwhighdatetime = 0;
};

struct systemtime {
    std::uint16_t wyear = 0;
    std::uint16_t wmonth = 0;
    std::uint16_t wdayofweek = 0;
    std::uint16_t wday = 0;
    std::uint16_t whour = 0;
    std::uint16_t wminute = 0;
    std::uint16_t wsecond = 0;
    std::uint16_t wmilliseconds = 0;
};

struct win32_find_data {
    std::uint32_t dwfileattributes = 0;
    filetime ftcreationtime;
    filetime ftlastaccesstime;
    filetime ftlastwritetime;
    std::uint32_t nfilesizehigh = 0;
    std::uint32_t nfilesizelow = 0;
    std::uint32_t dwreserved0 = 0;
    std::uint32_t dwreserved1 = 0;
    char16_t cfilename[260] = {};
    char16_t calternatefilename[14] = {};
};

static_assert(sizeof(filetime) == 8);
static_assert(sizeof(systemtime) == 16);
static_assert(sizeof(win32_find_data) == 592);
// A filetime of two 32-bit halves needs only 4-byte alignment; a single 64-bit field would move to
// offset 8.
static_assert(offsetof(win32_find_data, ftcreationtime) == 4);
static_assert(offsetof(win32_find_data, nfilesizehigh) == 28);
// The high half of the size comes first, the reverse of filetime, so the two cannot be read as one
// little-endian 64-bit number.
static_assert(offsetof(win32_find_data, nfilesizelow) == 32);
static_assert(offsetof(win32_find_data, cfilename) == 44);
// The name takes 260 units of 2 bytes: 44 + 520 = 564, and 28 bytes for the short name end the
// record at 592.
static_assert(offsetof(win32_find_data, calternatefilename) == 564);

// 100-ns intervals from 1601-01-01, where filetime counts from, to 1970-01-01,
// where Unix time counts from: the one place this epoch is written.
inline constexpr std::int64_t filetime_unix_epoch = 116444736000000000;
// One second after the Unix epoch is therefore 116444736010000000.
inline constexpr std::int64_t filetime_per_second = 10000000;

// Widened before the shift, which would otherwise lose the high half: high 1 and low 5 give
// 4294967301.
inline std::uint64_t to_u64(filetime t) {
    return (std::uint64_t{t.dwhighdatetime} << 32) | t.dwlowdatetime;
}
inline filetime to_filetime(std::uint64_t v) {
    return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
}

// Windows API values.
inline constexpr std::uint32_t invalid_handle_value = 4294967295u;
inline constexpr std::uint32_t generic_read = 2147483648u;
inline constexpr std::uint32_t generic_write = 1073741824u;
inline constexpr std::uint32_t file_share_read = 1;
inline constexpr std::uint32_t file_share_write = 2;
// The values from create_new to truncate_existing are alternatives, not bits to be combined.
inline constexpr std::uint32_t create_new = 1;
inline constexpr std::uint32_t create_always = 2;
inline constexpr std::uint32_t open_existing = 3;
inline constexpr std::uint32_t open_always = 4;
inline constexpr std::uint32_t truncate_existing = 5;
inline constexpr std::uint32_t file_attribute_normal = 128;

// Attribute bits of dwfileattributes.
inline constexpr std::uint32_t file_attribute_readonly = 1;
// Each attribute is one bit, so a hidden directory has 2 + 16 = 18.
inline constexpr std::uint32_t file_attribute_hidden = 2;
inline constexpr std::uint32_t file_attribute_system = 4;
inline constexpr std::uint32_t file_attribute_directory = 16;
inline constexpr std::uint32_t file_attribute_archive = 32;

}  // namespace ds
