// n_filetouch: the bindings, file-time conversions, attribute test, file-time
// setting and path helpers (the directory walker lives in walker.cpp).
#include "scan/n_filetouch.h"

#include <string>

#include "app/globals.h"
#include "app/host.h"
#include "base/text.h"
#include "fs/platform.h"

namespace ds {
namespace {

// Closes a search on every path out of the function that started it.
class search_guard {
  public:
    // Takes the handle as findfirstfile returned it. A value below 1 means no search was opened,
    // and the destructor then closes nothing. ft is held by reference and must outlive the guard.
    search_guard(n_filetouch& ft, std::int32_t handle) : ft_(ft), handle_(handle) {}
    ~search_guard() {
        if (handle_ >= 1) (void)ft_.findclose(static_cast<std::uint32_t>(handle_));
    }
    search_guard(const search_guard&) = delete;
    search_guard& operator=(const search_guard&) = delete;

  private:
    n_filetouch& ft_;
    std::int32_t handle_;
};

// Copies the name up to its first zero, or the whole array when there is none, so the read never
// runs past the field.
std::u16string name_of(const win32_find_data& fd) {
    std::size_t n = 0;
    while (n < std::size(fd.cfilename) && fd.cfilename[n] != 0) ++n;
    return std::u16string(fd.cfilename, n);
}

// The decimal number in text[from, from + len); -1 when it is not one.
int number_at(std::u16string_view text, std::size_t from, std::size_t len) {
    // An empty run is refused like one that reaches past the end. No sign is accepted, so -1 can't
    // be mistaken for a parsed value.
    if (from + len > text.size() || len == 0) return -1;
    int v = 0;
    for (std::size_t i = from; i < from + len; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return -1;
        v = v * 10 + (text[i] - u'0');
    }
    return v;
}

// Pads to at least two digits. of_pbdatetimetofile reads its time text at fixed positions and
// depends on this width.
std::u16string two_digits(int v) {
    std::u16string s = to_u16(v);
    return s.size() < 2 ? u"0" + s : s;
}

}  // namespace

// ---- Bindings ----

std::int32_t n_filetouch::findfirstfile(std::u16string& filename, win32_find_data& findfiledata) {
    return plat::FindFirstFileW(filename.c_str(), &findfiledata);
}
bool n_filetouch::findnextfile(std::uint32_t handle, win32_find_data& findfiledata) {
    return plat::FindNextFileW(handle, &findfiledata);
}
bool n_filetouch::findclose(std::uint32_t handle) { return plat::FindClose(handle); }
bool n_filetouch::filetimetolocalfiletime(const filetime& lpfiletime, filetime& lplocalfiletime) {
    return plat::FileTimeToLocalFileTime(&lpfiletime, &lplocalfiletime);
}
bool n_filetouch::filetimetosystemtime(const filetime& lpfiletime, systemtime& lpsystemtime) {
    return plat::FileTimeToSystemTime(&lpfiletime, &lpsystemtime);
}
bool n_filetouch::systemtimetofiletime(const systemtime& lpsystemtime, filetime& lpfiletime) {
    return plat::SystemTimeToFileTime(&lpsystemtime, &lpfiletime);
}
bool n_filetouch::localfiletimetofiletime(filetime& lplocalfiletime, filetime& lpfiletime) {
    return plat::LocalFileTimeToFileTime(&lplocalfiletime, &lpfiletime);
}
bool n_filetouch::setfiletime(std::uint32_t hfile, const filetime& lpcreationtime,
                              const filetime& lplastaccesstime, const filetime& lplastwritetime) {
    return plat::SetFileTime(hfile, &lpcreationtime, &lplastaccesstime, &lplastwritetime);
}
std::uint32_t n_filetouch::createfile(const std::u16string& lpfilename,
                                      std::uint32_t dwdesiredaccess, std::uint32_t dwsharemode,
                                      std::uint32_t lpsecurityattributes,
                                      std::uint32_t dwcreationdisposition,
                                      std::uint32_t dwflagsandattributes,
                                      std::uint32_t htemplatefile) {
    return plat::CreateFileW(lpfilename.c_str(), dwdesiredaccess, dwsharemode, lpsecurityattributes,
                             dwcreationdisposition, dwflagsandattributes, htemplatefile);
}
bool n_filetouch::closehandle(std::uint32_t hobject) { return plat::CloseHandle(hobject); }

// ---- File times ----

std::int16_t n_filetouch::of_filedatetimetopb(filetime astr_filetime,
                                              std::optional<datetime>& adt_filetime) {
    filetime lstr_localtime;
    systemtime lstr_systime;
    // Cleared before the first conversion, so every return of -1 leaves the caller with no value
    // rather than an old one.
    adt_filetime.reset();
    if (!filetimetolocalfiletime(astr_filetime, lstr_localtime)) return -1;
    if (!filetimetosystemtime(lstr_localtime, lstr_systime)) return -1;

    // The time of day goes through its text form, numbers without leading zeros;
    // built in place, as the walker converts one time per file.
    char16_t text[4 * 6];
    // Four numbers of up to five digits and three colons need at most 4 * 5 + 3 = 23 of the 24
    // places.
    std::size_t len = 0;
    for (const unsigned v :
         {unsigned{lstr_systime.whour}, unsigned{lstr_systime.wminute},
          unsigned{lstr_systime.wsecond}, unsigned{lstr_systime.wmilliseconds}}) {
        if (len > 0) text[len++] = u':';
        char16_t digits[5];
        std::size_t d = 0;
        unsigned x = v;
        do {
            // Digits come out last first: 45 is stored as 5, 4 and then copied backwards into
            // text. The do loop runs at least once, so 0 is written as one digit instead of
            // nothing.
            digits[d++] = static_cast<char16_t>(u'0' + x % 10);
            x /= 10;
        } while (x > 0);
        while (d > 0) text[len++] = digits[--d];
    }
    const std::u16string_view ls_time(text, len);
    int parts[4] = {0, 0, 0, 0};
    std::size_t pos = 0;
    // Splits at the colons because the numbers have no fixed width: 9:5:0:45 gives 9, 5, 0 and 45.
    // The last number has no colon after it and ends with the text.
    for (int k = 0; k < 4; ++k) {
        std::size_t end = ls_time.find(u':', pos);
        if (end == std::u16string_view::npos) end = ls_time.size();
        parts[k] = number_at(ls_time, pos, end - pos);
        if (parts[k] < 0) return -1;
        pos = end + 1;
    }
    // The fourth number is the milliseconds it was written from.
    date_fields f;
    f.year = lstr_systime.wyear;
    f.month = lstr_systime.wmonth;
    f.day = lstr_systime.wday;
    f.hour = parts[0];
    f.minute = parts[1];
    f.second = parts[2];
    f.millisecond = parts[3];
    datetime dt;
    // Fields that make no valid datetime end in -1, with adt_filetime still empty.
    if (!datetime::from_fields(f, &dt)) return -1;
    adt_filetime = dt;
    return 1;
}

// The reverse of of_filedatetimetopb: the fields are taken as local time, made into a local file
// time and then shifted to the file's own time base. Returns 1, or -1 when a step fails.
std::int16_t n_filetouch::of_pbdatetimetofile(datetime adt_filetime, filetime& astr_filetime) {
    filetime lstr_localtime;
    systemtime lstr_systime;
    const date_fields f = adt_filetime.fields();
    // A year that does not fit the field must not wrap into a valid one.
    lstr_systime.wyear = (f.year < 0 || f.year > 65535) ? 0 : static_cast<std::uint16_t>(f.year);
    lstr_systime.wmonth = static_cast<std::uint16_t>(f.month);
    lstr_systime.wday = static_cast<std::uint16_t>(f.day);

    // Three digits are needed because the milliseconds are read back as the last three characters:
    // 45 becomes 045, as in 09:05:00:045.
    std::u16string ms = to_u16(f.millisecond);
    while (ms.size() < 3) ms.insert(ms.begin(), u'0');
    const std::u16string ls_time =
        two_digits(f.hour) + u":" + two_digits(f.minute) + u":" + two_digits(f.second) + u":" + ms;
    // Positions 0, 3 and 6 are right only while each part before them is exactly two digits wide.
    const int hour = number_at(ls_time, 0, 2);
    const int minute = number_at(ls_time, 3, 2);
    const int second = number_at(ls_time, 6, 2);
    const int millis = ls_time.size() >= 3 ? number_at(ls_time, ls_time.size() - 3, 3) : -1;
    if (hour < 0 || minute < 0 || second < 0 || millis < 0) return -1;
    lstr_systime.whour = static_cast<std::uint16_t>(hour);
    lstr_systime.wminute = static_cast<std::uint16_t>(minute);
    lstr_systime.wsecond = static_cast<std::uint16_t>(second);
    lstr_systime.wmilliseconds = static_cast<std::uint16_t>(millis);

    // astr_filetime is written only by the second conversion, so a failure in the first leaves it
    // as the caller passed it.
    if (!systemtimetofiletime(lstr_systime, lstr_localtime)) return -1;
    if (!localfiletimetofiletime(lstr_localtime, astr_filetime)) return -1;
    return 1;
}

// ---- Attribute bit ----

bool n_filetouch::of_checkbit(std::int32_t al_number, std::uint16_t aui_bit) const {
    // Bit numbers outside 1..31 would divide by zero; they are never set.
    if (aui_bit < 1 || aui_bit > 31) return false;
    // The test is defined as the whole part of (al_number / 2^(bit-1)) mod 2 in
    // floating point, the remainder taking the sign of the quotient: the bit
    // itself for a number of 0 or more, false for every negative one. Computed
    // on integers, three times for every entry a scan reads.
    return al_number >= 0 && ((al_number >> (aui_bit - 1)) & 1) != 0;
}

// ---- Setting file times ----

std::int16_t n_filetouch::of_setfiletime(const std::u16string& as_filename, datetime adt_createtime,
                                         datetime adt_accesstime, datetime adt_writetime) {
    filetime lstr_create, lstr_access, lstr_write;
    std::int16_t li_rtn = 1;
    // All three times are converted before the file is opened, so a time that can't be converted
    // returns -1 without touching the file.
    if (of_pbdatetimetofile(adt_createtime, lstr_create) == -1) return -1;
    if (of_pbdatetimetofile(adt_accesstime, lstr_access) == -1) return -1;
    if (of_pbdatetimetofile(adt_writetime, lstr_write) == -1) return -1;

    // open_existing makes a missing file a failure instead of creating an empty one. Other
    // programs may read the file while it is open here, but not write to it.
    const std::uint32_t lul_file = createfile(as_filename, generic_write, file_share_read, 0,
                                              open_existing, file_attribute_normal, 0);
    if (lul_file == invalid_handle_value) return -1;
    // The failure is kept in li_rtn rather than returned at once, so that the handle is still
    // closed below.
    if (!setfiletime(lul_file, lstr_create, lstr_access, lstr_write)) li_rtn = -1;
    (void)closehandle(lul_file);
    return li_rtn;
}

// Sets the three times on the files directly inside one folder, without going into subfolders.
// Returns -1 for an empty path or when the search can't start, otherwise 1, even if some files
// could not be changed.
std::int16_t n_filetouch::of_touchdirectory(std::u16string as_filespec, datetime adt_createtime,
                                            datetime adt_accesstime, datetime adt_writetime,
                                            host& h) {
    // An empty path would search the root folder; it names no folder.
    if (as_filespec.empty()) return -1;
    std::u16string ls_directory, pattern;
    if (as_filespec.back() == path_sep) {
        ls_directory = as_filespec;
        pattern = as_filespec + u"*.*";
    } else {
        ls_directory = as_filespec + path_sep;
        pattern = as_filespec + path_sep + u"*.*";
    }

    win32_find_data lstr_fd;
    const std::int32_t ll_handle = findfirstfile(pattern, lstr_fd);
    if (ll_handle < 1) return -1;
    // Created only once the handle is known to be good. From here on the search is closed however
    // the function ends, including by an exception.
    search_guard guard(*this, ll_handle);

    bool lb_found = true;
    // findfirstfile has already filled lstr_fd with the first entry, so the body handles an entry
    // before asking for the next one.
    while (lb_found) {
        h.yield();
        std::u16string ls_filename = name_of(lstr_fd);
        if (ls_filename != u"." && ls_filename != u"..") {
            const auto attrs = static_cast<std::int32_t>(lstr_fd.dwfileattributes);
            // Bits count from 1, so bit n has the weight 2^(n-1): 2 is hidden (2), 3 is system (4)
            // and 5 is a directory (16).
            const bool lb_hidden = of_checkbit(attrs, 2);
            const bool lb_system = of_checkbit(attrs, 3);
            const bool lb_subdir = of_checkbit(attrs, 5);
            if (!lb_hidden && !lb_system && !lb_subdir) {
                // The search gives bare names, so the folder has to be put in front before the
                // file can be opened.
                ls_filename = ls_directory + ls_filename;
                (void)of_setfiletime(ls_filename, adt_createtime, adt_accesstime, adt_writetime);
            }
        }
        lb_found = findnextfile(static_cast<std::uint32_t>(ll_handle), lstr_fd);
    }
    return 1;
}

// ---- Path helpers ----

std::u16string n_filetouch::of_get_parentsub(std::u16string_view as_dir) const {
    std::size_t b = 0, e = as_dir.size();
    while (b < e && as_dir[b] == u' ') ++b;
    while (e > b && as_dir[e - 1] == u' ') --e;
    std::u16string_view s_temp = as_dir.substr(b, e - b);
    // Without this a path ending in a separator would give just that separator. Only one is
    // removed.
    if (!s_temp.empty() && s_temp.back() == path_sep) s_temp.remove_suffix(1);
    // The last separator and what follows it: the last folder name.
    const std::size_t pos = s_temp.rfind(path_sep);
    if (pos == std::u16string_view::npos) return {};
    return std::u16string(s_temp.substr(pos));
}

// Fills the disk and up to four folder levels of one entry from its ls_path. arrar_index counts
// from 1, and an index outside the list changes nothing.
void n_filetouch::of_set_filelayer(std::vector<strc_file_base_info>& strc_filebase,
                                   std::int32_t arrar_index) const {
    if (arrar_index < 1 || static_cast<std::size_t>(arrar_index) > strc_filebase.size()) return;
    strc_file_base_info& info = strc_filebase[static_cast<std::size_t>(arrar_index) - 1];
    const std::u16string s = info.ls_path;
    // Positions from 1, 0 for not found, as the levels are counted.
    auto find_from = [&](std::size_t from1) -> std::size_t {
        const std::size_t p = s.find(path_sep, from1 - 1);
        return p == std::u16string::npos ? 0 : p + 1;
    };
    std::size_t li_pos = find_from(1);
    // Covers both no separator at all and one in first place, where the disk part would be empty.
    // The entry is then left as it was.
    if (li_pos < 2) return;
    info.ls_path_disk = s.substr(0, li_pos - 1);
    std::size_t li_last_pos = li_pos;
    std::u16string* levels[] = {&info.ls_layer1, &info.ls_layer2, &info.ls_layer3, &info.ls_layer4};
    for (std::u16string* level : levels) {
        // For C:\a\b\f.txt the separators are at 3, 5 and 7, so the disk is C:, the first level a
        // and the second b.
        li_pos = find_from(li_last_pos + 1);
        // A level counts only when a separator follows it, so the file name at the end is never
        // taken as one. Levels not reached keep their earlier contents.
        if (li_pos < 2) return;
        *level = s.substr(li_last_pos, li_pos - 1 - li_last_pos);
        li_last_pos = li_pos;
    }
}

// Looks for an exact match, case included, among the first li_upperbound elements. Elements
// without a value never match.
bool n_filetouch::of_str_in_array(std::u16string_view ls_str,
                                  const std::vector<std::optional<std::u16string>>& ls_array,
                                  std::int16_t li_upperbound) const {
    if (li_upperbound < 1) return false;
    std::size_t n = static_cast<std::size_t>(li_upperbound);
    // The caller's bound may be larger than the list, so it is cut to the real size before
    // indexing.
    if (n > ls_array.size()) n = ls_array.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (ls_array[i] && *ls_array[i] == ls_str) return true;
    }
    return false;
}

// Splits at the last dot: a.tar.gz returns a.tar and sets as_fileext to .gz, dot included.
std::u16string n_filetouch::of_get_filename_part(std::u16string_view as_filenamefull,
                                                 std::u16string& as_fileext) const {
    const std::size_t li_pos = as_filenamefull.rfind(u'.');
    if (li_pos == std::u16string_view::npos) {
        // A name without a dot gets this fixed text, so as_fileext is never left empty.
        as_fileext = u".无";
        return std::u16string(as_filenamefull);
    }
    // as_fileext is written before the name part is copied, so as_filenamefull must not be a view
    // of that same string.
    as_fileext = std::u16string(as_filenamefull.substr(li_pos));
    return std::u16string(as_filenamefull.substr(0, li_pos));
}

}  // namespace ds
