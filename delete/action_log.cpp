// The action log: one line per copy acted on, written as the run goes and
// flushed to the disk when it ends.
#include "delete/action_log.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "app/globals.h"
#include "app/host.h"
#include "base/datetime.h"
#include "base/text.h"
#include "fs/owned_files.h"
#include "fs/platform.h"

namespace ds {
namespace {

// The length of the valid UTF-8 sequence at s[i], 0 when the byte starts none.
std::size_t utf8_length(std::string_view s, std::size_t i) {
    // Going through unsigned char keeps bytes from 0x80 up positive where char is signed; the
    // range tests below rely on that.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint32_t cp;
    // C0 and C1 could only begin overlong forms, and bytes above F4 only code points past 10FFFF,
    // so neither counts as a start.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this test also keeps the loop
    // below within s.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as
        // 0x20AC.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The shape alone is not enough: longer forms of smaller code points, values past 10FFFF and
    // surrogates are refused as well.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Makes a text fit for one field of a log line: the result holds no raw tab, line feed or carriage
// return, so lines and fields can be split without looking at escapes. The backslash is doubled so
// that unescaped can tell an escape from a plain character.
std::string escaped(std::u16string_view text) {
    const std::string bytes = to_utf8(text);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const char c = bytes[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            default:
                break;
        }
        // A byte that starts no valid sequence is written as \x and its hex value, so the log
        // stays valid UTF-8. Only that one byte is passed over, and a valid character right after
        // it is kept whole.
        const std::size_t n = utf8_length(bytes, i);
        if (n == 0) {
            const auto v = static_cast<unsigned char>(c);
            out += "\\x";
            append_hex(out, v, true);
            ++i;
        } else {
            out.append(bytes, i, n);
            i += n;
        }
    }
    return out;
}

// Reverses escaped. A backslash at the end, an unknown escape or bad hex digits give nullopt
// instead of a guess at the text.
std::optional<std::u16string> unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out.push_back(field[i]);
            continue;
        }
        if (++i == field.size()) return std::nullopt;
        switch (field[i]) {
            case '\\':
                out.push_back('\\');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'x': {
                // i stands on the x, so both digits must lie at i + 1 and i + 2. In a field of
                // just \x41, i is 1, the size is 4, and the byte becomes 4 * 16 + 1 = 65.
                if (i + 2 >= field.size()) return std::nullopt;
                const int hi = hex_value(field[i + 1]), lo = hex_value(field[i + 2]);
                if (hi < 0 || lo < 0) return std::nullopt;
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    // Decoding waits until all bytes are gathered, since a character may be made of several of
    // them.
    return from_utf8(out);
}

template <class T>
std::optional<T> number(std::string_view s, int base = 10) {
    T v{};
    // The whole field has to be the number: an empty field, trailing characters or a value too
    // large for T give nullopt.
    if (s.empty()) return std::nullopt;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// "2024-05-01_12-00-00" in local time, for the log's name.
std::u16string stamp_now() {
    return from_utf8(local_time_text(static_cast<std::int64_t>(std::time(nullptr)), '_', '-'));
}

}  // namespace

std::string utc_text(std::int64_t unix_ns) {
    // Division rounds toward zero, so times before 1970 leave negative remainders, which are moved
    // up by borrowing one second and then one day. For -1 ns, frac becomes 999999999 and secs -1,
    // then rest 86399 and days -1, which gives 1969-12-31T23:59:59.999999999Z.
    std::int64_t secs = unix_ns / 1000000000;
    std::int64_t frac = unix_ns % 1000000000;
    if (frac < 0) {
        frac += 1000000000;
        --secs;
    }
    std::int64_t days = secs / 86400;
    std::int64_t rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const civil_date c = civil_from_days(days);
    char buf[48];
    // The fixed widths make 30 characters, the exact length parse_utc_text asks for.
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d.%09lldZ",
                  static_cast<long long>(c.year), c.month, c.day, static_cast<int>(rest / 3600),
                  static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60),
                  static_cast<long long>(frac));
    return buf;
}

std::optional<std::int64_t> parse_utc_text(std::string_view s) {
    // YYYY-MM-DDThh:mm:ss.nnnnnnnnnZ
    if (s.size() != 30 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
        s[16] != ':' || s[19] != '.' || s[29] != 'Z')
        return std::nullopt;
    const auto y = number<std::int64_t>(s.substr(0, 4));
    const auto mo = number<unsigned>(s.substr(5, 2));
    const auto d = number<unsigned>(s.substr(8, 2));
    const auto h = number<int>(s.substr(11, 2));
    const auto mi = number<int>(s.substr(14, 2));
    const auto se = number<int>(s.substr(17, 2));
    const auto ns = number<std::int64_t>(s.substr(20, 9));
    // A second of 60 is let through, as in a leap second; the sum below carries it into the next
    // minute.
    if (!y || !mo || !d || !h || !mi || !se || !ns || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 ||
        *h > 23 || *mi > 59 || *se > 60)
        return std::nullopt;
    const std::int64_t secs =
        days_from_civil(*y, static_cast<int>(*mo), static_cast<int>(*d)) * 86400 + *h * 3600 +
        *mi * 60 + *se;
    return secs * 1000000000 + *ns;
}

// Writes the ten fields that parse_action_line reads back by position, so the two must change
// together. The texts that may hold any character go through escaped; the mode is octal.
std::string action_line(const action_record& r) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(r.meta.mode));
    std::string out(word_of(r.action));
    out += '\t' + escaped(r.copy) + '\t' + escaped(r.kept) + '\t' + std::to_string(r.size) + '\t' +
           mode + '\t';
    // Without a known owner the field stays empty but keeps its tab, so the fields after it do not
    // shift.
    if (r.meta.has_owner) out += std::to_string(r.meta.uid) + ':' + std::to_string(r.meta.gid);
    out += '\t' + utc_text(r.meta.mtime_ns) + '\t' + utc_text(r.meta.atime_ns) + '\t' + r.hash +
           '\t' + escaped(r.trashed) + '\n';
    return out;
}

// Reads one line back, with or without its line feed. Any field that does not parse refuses the
// whole line, so a caller never gets a half-filled record.
std::optional<action_record> parse_action_line(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    const auto f = tab_fields(line);
    if (f.size() != 10) return std::nullopt;
    action_record r;
    const auto action = action_of_word(f[0]);
    auto copy = unescaped(f[1]), kept = unescaped(f[2]), trashed = unescaped(f[9]);
    const auto size = number<std::uint64_t>(f[3]);
    // Base 8 matches the %04o of action_line: 0644 is read as 420.
    const auto mode = number<std::uint32_t>(f[4], 8);
    const auto mtime = parse_utc_text(f[6]), atime = parse_utc_text(f[7]);
    // Both copy and kept must name something, while trashed may be empty. rfind from position 0
    // tests only whether the field begins with the prefix.
    if (!action || !copy || !kept || !trashed || !size || !mode || !mtime || !atime ||
        f[8].rfind("xxh128:", 0) != 0 || copy->empty() || kept->empty())
        return std::nullopt;
    if (!f[5].empty()) {
        // Without a colon the first substr takes the whole field as the uid, and the missing gid
        // then refuses the line.
        const std::size_t colon = f[5].find(':');
        const auto uid = number<std::uint32_t>(f[5].substr(0, colon));
        const auto gid =
            colon == f[5].npos ? std::nullopt : number<std::uint32_t>(f[5].substr(colon + 1));
        if (!uid || !gid) return std::nullopt;
        r.meta.uid = *uid;
        r.meta.gid = *gid;
        r.meta.has_owner = true;
    }
    r.action = *action;
    r.copy = std::move(*copy);
    r.kept = std::move(*kept);
    r.trashed = std::move(*trashed);
    r.size = *size;
    r.meta.mode = *mode;
    r.meta.mtime_ns = *mtime;
    r.meta.atime_ns = *atime;
    r.hash = std::string(f[8]);
    return r;
}

// Holds the state folder first and opens the actions folder inside it. make is handed to both
// steps, and why to whichever of them fails.
std::optional<plat::held_folder> actions_folder(bool make, std::error_code* why) {
    const auto state = plat::hold_state_folder(make, why);
    if (!state) return std::nullopt;
    return plat::hold_private_folder_in(*state, u"actions", make, why);
}

// Keeps the first error, as later ones may only follow from it.
void action_log::fail(const std::error_code& e) {
    if (!failed_) error_ = e;
    failed_ = true;
}

// Creates the log when it is first needed; add calls this for every record. Once creating it has
// failed, failed_ makes later calls return false without trying again.
bool action_log::open() {
    if (file_) return true;
    if (failed_) return false;
    // Starts as a refusal, so that there is an error to report even if no call below sets one.
    std::error_code why = plat::refused();
    if (const auto folder = actions_folder(true, &why)) {
        const std::u16string stem = stamp_now();
        // Two logs may start within one second, so further names are tried: the plain stamp, then
        // -2, -3 and so on up to -99.
        for (int k = 1; k < 100 && !file_; ++k) {
            const std::u16string name = stem + (k == 1 ? u"" : u"-" + to_u16(k)) + u".tsv";
            file_ = plat::locked_file::create_new(*folder, name, &why);
            if (file_) path_ = folder->path_of(name);
        }
    }
    if (file_) {
        // If the header cannot be written, the new file is removed again and its path cleared, so
        // no log without a header stays behind.
        if (const plat::result head = file_->append(action_log_header, false); !head) {
            why = head.error();
            (void)file_->remove();
            file_.reset();
            path_.clear();
        }
    }
    if (!file_) fail(why);
    return file_.has_value();
}

bool action_log::add(const action_record& r) {
    if (!open()) return false;
    if (const plat::result line = file_->append(action_line(r), false); !line) {
        fail(line.error());
        return false;
    }
    // Counts only lines that were written; close uses the count to tell whether the log is worth
    // keeping.
    ++lines_;
    return true;
}

void action_log::close() {
    if (!file_) return;
    // A log of nothing done would only be in the way of the undo of the last run.
    if (lines_ == 0 && !failed_) {
        (void)file_->remove();
        path_.clear();
    } else if (const plat::result flushed = file_->append({}, true); !flushed) {
        // A failed flush is recorded too, so the error can still be seen after the log is closed.
        fail(flushed.error());
    }
    file_.reset();
}

namespace {

// Why a log given by path is not read, for the command line.
std::string distrust_text(plat::trust_error e, const std::error_code& cause) {
    // These sentences follow the path in a message. The last three cases share the general text
    // after the switch, which adds the system's cause when there is one.
    switch (e) {
        case plat::trust_error::link:
            return "it is a symbolic link";
        case plat::trust_error::not_regular:
            return "it is not a regular file";
        case plat::trust_error::not_own:
            return "another user owns it (only your own logs are undone)";
        case plat::trust_error::others_may_write:
            return "others may write it (only logs no one else may change are undone)";
        case plat::trust_error::none:
        case plat::trust_error::cannot_open:
        case plat::trust_error::too_large:  // a log is read a line at a time
            break;
    }
    const std::string os = plat::cause_english(cause);
    return os.empty() ? "it cannot be read" : "it cannot be read: " + os;
}

}  // namespace

// Returns every record of the log or none: one bad line, an overlong line or a failed read drops
// what was read before it and explains itself in why.
std::optional<std::vector<action_record>> read_action_log(const std::u16string& path,
                                                          std::string* why) {
    // Stands in for a null why, so the code below can write its message without testing. It is
    // declared out here because it must outlive the if.
    std::string ignored;
    if (!why) why = &ignored;
    plat::trust_error distrust;
    std::error_code cause;
    const std::int32_t in = plat::open_own_file(path, &distrust, &cause);
    if (in < 1) {
        *why = distrust_text(distrust, cause);
        return std::nullopt;
    }
    std::vector<action_record> out;
    std::string line;
    long line_no = 0;
    bool ok = true;
    // One line at a time, none longer than a log line can be: a file that is no
    // log is refused at its first line, whatever its size.
    const auto take = [&]() {
        ++line_no;
        // line has lost its line feed while action_log_header still counts one, hence the + 1. The
        // header is skipped only as the first line; empty lines are skipped anywhere.
        const bool header = line_no == 1 && line.size() + 1 == action_log_header.size() &&
                            action_log_header.substr(0, line.size()) == line;
        if (header || line.empty()) return true;
        auto r = parse_action_line(line);
        if (!r) {
            *why = "line " + std::to_string(line_no) + " is not a line of an action log";
            return false;
        }
        out.push_back(std::move(*r));
        return true;
    };
    std::vector<char> buf(1 << 16);
    for (bool more = true; ok && more;) {
        const std::int64_t n = plat::read_file(in, buf.data(), buf.size());
        if (n < 0) {
            *why = "it cannot be read to its end";
            ok = false;
            break;
        }
        // A read that does not fill the buffer is taken as the end. A file of exactly 65536 bytes
        // needs a second read, which returns 0.
        more = static_cast<std::size_t>(n) == buf.size();
        for (std::int64_t i = 0; ok && i < n; ++i) {
            if (buf[static_cast<std::size_t>(i)] != '\n') {
                line.push_back(buf[static_cast<std::size_t>(i)]);
                // Checked at each byte, so line cannot grow without bound on a file that has no
                // line feeds. take has not counted this line yet, hence line_no + 1 in the
                // message.
                if (line.size() > max_log_line) {
                    *why = "line " + std::to_string(line_no + 1) + " is longer than 64 KB";
                    ok = false;
                }
                continue;
            }
            ok = take();
            // Cleared only after a line feed, so a line that spans two reads is put together from
            // both.
            line.clear();
        }
    }
    // A last line without a line feed is parsed like the others; if it was cut off and does not
    // parse, the log is refused.
    if (ok && !line.empty()) ok = take();
    (void)plat::close_read(in);
    if (!ok) return std::nullopt;
    return out;
}

content_hash::content_hash() : state_(XXH3_createState()) {
    (void)XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_));
}

content_hash::~content_hash() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }

// The pieces may be cut anywhere: the digest depends only on the bytes in their order, not on the
// sizes of the calls.
void content_hash::add(const void* bytes, std::size_t n) {
    (void)XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), bytes, n);
}

std::string content_hash::text() const {
    // Taking the digest leaves the state as it was, so more bytes may be added afterwards.
    const XXH128_hash_t h = XXH3_128bits_digest(static_cast<const XXH3_state_t*>(state_));
    char buf[48];
    // Both halves are padded to 16 digits, the high one first, so the text is always 7 + 32 = 39
    // characters. parse_action_line looks for this same prefix.
    std::snprintf(buf, sizeof buf, "xxh128:%016llx%016llx",
                  static_cast<unsigned long long>(h.high64),
                  static_cast<unsigned long long>(h.low64));
    return buf;
}

// Hashes a file of a held folder in reads of 1 MiB. nullopt stands for a failed open, a failed
// read and a Stop alike; an empty file still gets a hash, that of no bytes.
std::optional<std::string> hash_in(const plat::held_folder& dir, std::u16string_view name,
                                   std::uint64_t* size, host* h) {
    const std::int32_t f = plat::open_in(dir, name, nullptr, false, nullptr);
    if (f < 1) return std::nullopt;
    content_hash hash;
    std::vector<char> buf(std::size_t{1} << 20);
    std::uint64_t total = 0;
    bool ok = true;
    for (;;) {
        const std::int64_t n = plat::read_file(f, buf.data(), buf.size());
        if (n < 0) {
            ok = false;
            break;
        }
        hash.add(buf.data(), static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
        // A short read ends the file here, before the yield, so Stop is asked about only after a
        // full block.
        if (static_cast<std::size_t>(n) < buf.size()) break;
        if (h) {
            h->yield();
            if (h->ib_stop()) {
                ok = false;
                break;
            }
        }
    }
    (void)plat::close_read(f);
    // After a failed read or a Stop, size holds the bytes read so far; when the open failed it was
    // not touched.
    if (size) *size = total;
    if (!ok) return std::nullopt;
    return hash.text();
}

}  // namespace ds
