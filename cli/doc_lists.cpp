/*
 * Each function makes one pass over a table and keeps its order, so a list changes only when the
 * table does. Labels, tips and folders pass through to_utf8().
 */
#include "cli/doc_lists.h"

#include "base/text.h"
#include "cli/doc_text.h"
#include "dedup/keep.h"
#include "delete/protection.h"

namespace ds::cli {

std::string keep_orders_markdown() {
    std::string out;
    for (const keep_order_entry& e : keep_orders) {
        out += "- `" + std::string(e.word) + "`";
        if (!e.label.empty()) out += ", in the window \"" + to_utf8(e.label) + "\"";
        out += ": " + std::string(e.help) + "\n";
    }
    return out;
}

std::string keep_menu_markdown() {
    std::string out;
    for (const keep_order_entry& e : keep_orders)
        if (!e.label.empty())
            out += "- \"" + to_utf8(e.label) + "\" (`" + std::string(e.word) +
                   "`): " + to_utf8(e.tip) + "\n";
    return out;
}

std::string protected_folders_markdown(std::size_t width) {
    std::string words;
    // The comma comes before the blank because wrapped() breaks at blanks, which leaves it at the
    // end of the line.
    for (const std::u16string_view f : protected_folders)
        words += (words.empty() ? "`" : ", `") + to_utf8(f) + "`";
    return wrapped(words, width) + "\n";
}

}  // namespace ds::cli
