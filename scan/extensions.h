// Extension filters as people type them ("mp3", ".MP3", "*.mp3") turned into the
// form the walker stores and compares (".mp3"), for the command line's --ext and
// the extension cell of a scan-folder row.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ds {

// Why one item of a filter text is no extension.
struct extension_error {
    std::u16string item;  // the item as typed, blanks trimmed
    std::string reason;   // one line, e.g. "an extension holds no folder separator"
};

// Adds the extensions of a filter text to `out` in the stored form: "mp3", ".MP3"
// and "*.mp3" give ".mp3"; commas separate several; blanks around an item are
// dropped; ".*", "*" and "*.*" mean every file (out is then cleared and all_files
// set). An extension already in out is not added twice. On an item that cannot be
// an extension (no letters after the dot, a dot, a folder separator, a wildcard or
// a control character inside) returns it with the reason; out keeps what came
// before it.
std::optional<extension_error> add_extensions(std::u16string_view text,
                                              std::vector<std::u16string>& out, bool& all_files);

// The stored form of what was typed into the extension cell of a scan-folder row:
// one extension as above, ".*" for every file and for a blank text. nullopt for
// anything else (several extensions, or an item that is none).
std::optional<std::u16string> extension_cell_text(std::u16string_view typed);

}  // namespace ds
