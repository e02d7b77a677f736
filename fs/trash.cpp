// The trash's info files, alike on every platform.
#include "fs/trash.h"

#include "base/datetime.h"

namespace ds::plat {
namespace {

bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' ||
           c == ')' || c == '/';
}

}  // namespace

std::string trash_escape(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string trash_info_text(std::string_view path_bytes, std::int64_t unix_seconds) {
    return "[Trash Info]\nPath=" + trash_escape(path_bytes) +
           "\nDeletionDate=" + local_time_text(unix_seconds, 'T', ':') + "\n";
}

std::error_code recycle_refused() { return {2, refused().category()}; }

bool not_recyclable(const std::error_code& e) { return e == recycle_refused(); }

std::u16string trash_info_of(std::u16string_view trashed_path) {
#ifdef _WIN32
    // The Recycle Bin's "$R..." file and its "$I..." record, side by side.
    const std::size_t cut = trashed_path.rfind(u'\\');
    if (cut != std::u16string_view::npos && trashed_path.substr(cut + 1, 2) == u"$R")
        return std::u16string(trashed_path.substr(0, cut + 1)) + u"$I" +
               std::u16string(trashed_path.substr(cut + 3));
    constexpr std::u16string_view files = u"\\files\\";
    constexpr std::u16string_view info = u"\\info\\";
#else
    constexpr std::u16string_view files = u"/files/";
    constexpr std::u16string_view info = u"/info/";
#endif
    const std::size_t at = trashed_path.rfind(files);
    if (at == std::u16string_view::npos) return {};
    const std::u16string_view name = trashed_path.substr(at + files.size());
    if (name.empty() || name.find_first_of(u"/\\") != std::u16string_view::npos) return {};
    return std::u16string(trashed_path.substr(0, at)) + std::u16string(info) +
           std::u16string(name) + u".trashinfo";
}

}  // namespace ds::plat
