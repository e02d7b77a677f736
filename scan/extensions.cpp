/*
 * Splits a filter text at its commas, checks each item and collects the good ones as lowercase
 * extensions with their dot. An item that means every file only raises a flag during the loop, and
 * the list is emptied once all items have passed. The cell version runs the same parser on one
 * item and turns the outcome into a single text or nullopt.
 */
#include "scan/extensions.h"

#include <algorithm>

#include "base/text.h"
#include "scan/n_filetouch.h"

namespace ds {

namespace {

std::u16string_view trimmed(std::u16string_view s) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool means_every_file(std::u16string_view item) {
    return item == u"*" || item == u"*.*" || item == u".*";
}

// Why the text after an extension's dot cannot be one; empty when it can.
std::string not_an_extension(std::u16string_view rest) {
    if (rest.empty()) return "no extension given";
    for (const char16_t c : rest) {
        // The first dot is already cut off, so tar.gz stops here at its second dot and the message
        // suggests .gz.
        if (c == u'.')
            return "an extension is what follows the last dot of a name, e.g. ." +
                   to_utf8(rest.substr(rest.rfind(u'.') + 1));
        if (c == u'/' || c == u'\\') return "an extension holds no folder separator";
        if (c == u'*' || c == u'?') return "the only wildcard is a leading *. as in *.mp3";
        if (c < 0x20 || c == 0x7F) return "an extension holds no control characters";
    }
    return {};
}

}  // namespace

std::optional<extension_error> add_extensions(std::u16string_view text,
                                              std::vector<std::u16string>& out, bool& all_files) {
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = text.find(u',', from);
        const std::u16string_view item = trimmed(text.substr(
            from, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - from));
        if (means_every_file(item)) {
            all_files = true;
        } else {
            std::u16string ext(item);
            // Only the star goes: *.MP3 becomes .MP3, while a bare mp3 gets its dot from the next
            // line.
            if (ext.starts_with(u"*.")) ext.erase(0, 1);
            if (ext.empty() || ext[0] != u'.') ext.insert(ext.begin(), u'.');
            if (std::string why = not_an_extension(std::u16string_view(ext).substr(1));
                !why.empty())
                return extension_error{std::u16string(item), std::move(why)};
            lower_in_place(ext);
            if (std::find(out.begin(), out.end(), ext) == out.end()) out.push_back(std::move(ext));
        }
        if (comma == std::u16string_view::npos) break;
        from = comma + 1;
    }
    // The flag is never reset here, so one set by an earlier call empties out again.
    if (all_files) out.clear();
    return std::nullopt;
}

std::optional<std::u16string> extension_cell_text(std::u16string_view typed) {
    typed = trimmed(typed);
    if (typed.empty()) return u".*";
    std::vector<std::u16string> exts;
    bool all_files = false;
    // A returned error counts as true. With commas ruled out first, exactly one item was parsed,
    // so exts has a front unless all_files is set.
    if (typed.find(u',') != std::u16string_view::npos || add_extensions(typed, exts, all_files))
        return std::nullopt;
    if (all_files) return u".*";
    return exts.front();
}

}  // namespace ds
