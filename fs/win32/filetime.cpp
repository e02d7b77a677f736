// The four time-stamp conversions on Windows: kernel32 itself, with the records
// copied to and from the system's own structures.
#include <cstring>

#include "fs/platform.h"
#include "fs/win32/windows_api.h"

namespace ds::plat {
namespace {

// The conversions copy whole records byte for byte, so a difference in size must stop the build.
static_assert(sizeof(FILETIME) == sizeof(filetime));
static_assert(sizeof(SYSTEMTIME) == sizeof(systemtime));

// Copies the bytes instead of casting the pointer, which would read an object through an unrelated
// type. It serves both directions.
template <class To, class From>
To as(const From& f) {
    static_assert(sizeof(To) == sizeof(From));
    To t;
    std::memcpy(static_cast<void*>(&t), &f, sizeof t);
    return t;
}

}  // namespace

// The result goes through a local record, so the output keeps its old value on failure, and both
// pointers may name the same record.
bool FileTimeToLocalFileTime(const filetime* lpfiletime, filetime* lplocalfiletime) {
    if (!lpfiletime || !lplocalfiletime) return false;
    const FILETIME in = as<FILETIME>(*lpfiletime);
    FILETIME out;
    if (!::FileTimeToLocalFileTime(&in, &out)) return false;
    *lplocalfiletime = as<filetime>(out);
    return true;
}

bool FileTimeToSystemTime(const filetime* lpfiletime, systemtime* lpsystemtime) {
    if (!lpfiletime || !lpsystemtime) return false;
    const FILETIME in = as<FILETIME>(*lpfiletime);
    SYSTEMTIME out;
    // Windows refuses stamps of 0x8000000000000000 and above. The result is in UTC; no time zone
    // is applied.
    if (!::FileTimeToSystemTime(&in, &out)) return false;
    *lpsystemtime = as<systemtime>(out);
    return true;
}

bool SystemTimeToFileTime(const systemtime* lpsystemtime, filetime* lpfiletime) {
    if (!lpsystemtime || !lpfiletime) return false;
    const SYSTEMTIME in = as<SYSTEMTIME>(*lpsystemtime);
    FILETIME out;
    // An impossible date such as 30 February fails. The day of the week is ignored.
    if (!::SystemTimeToFileTime(&in, &out)) return false;
    *lpfiletime = as<filetime>(out);
    return true;
}

bool LocalFileTimeToFileTime(const filetime* lplocalfiletime, filetime* lpfiletime) {
    if (!lplocalfiletime || !lpfiletime) return false;
    const FILETIME in = as<FILETIME>(*lplocalfiletime);
    FILETIME out;
    // Windows applies the daylight-saving setting in force now, not that of the stamp's date, so a
    // January stamp converted in July can be an hour off.
    if (!::LocalFileTimeToFileTime(&in, &out)) return false;
    *lpfiletime = as<filetime>(out);
    return true;
}

}  // namespace ds::plat
