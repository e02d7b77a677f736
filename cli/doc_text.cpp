/*
 * Both functions build a new string in one pass: wrapped() refills words into lines greedily,
 * roff() escapes hyphens only.
 */
#include "cli/doc_text.h"

namespace ds::cli {

std::string wrapped(std::string_view text, std::size_t width) {
    std::string out, line;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t blank = rest.find_first_of(" \n");
        const std::string_view word = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
        if (word.empty()) continue;
        // The 1 is the blank before the word: at width 10, "abcd" and "efghi" just fit. A longer
        // word gets its own line, uncut.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
    }
    return out + line;
}

std::string roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '-') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace ds::cli
